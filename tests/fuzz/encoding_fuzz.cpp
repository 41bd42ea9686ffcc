// The encoding boundary: any bytes go through FromGbk, ToGbk and ValidUtf8 without a crash.
// FromGbk and ValidUtf8 always give well-formed UTF-8 (an invalid byte becomes U+FFFD), and
// ValidUtf8 keeps well-formed input as it is; well-formed UTF-8 comes back from ToGbk then
// FromGbk unchanged but for what gbk.h documents as lost: the 24 Private Use Area characters
// this system's GB18030 converter has no form for, each one U+FFFD.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "base/gbk.h"
#include "base/text.h"
#include "fuzz_support.h"

namespace {

// The characters gbk.h lists as having no GB18030 form here.
bool IsDocumentedAsLost(char32_t c) {
  static constexpr char32_t kSingles[] = {0xE816, 0xE817, 0xE818, 0xE81E, 0xE826, 0xE82B, 0xE82C,
                                          0xE831, 0xE832, 0xE83B, 0xE843, 0xE854, 0xE855, 0xE864};
  return (c >= 0xE78D && c <= 0xE796) ||
         std::find(std::begin(kSingles), std::end(kSingles), c) != std::end(kSingles);
}

// Well-formed UTF-8 with every documented lost character replaced by U+FFFD.
std::string WithLostCharactersReplaced(std::string_view utf8) {
  std::string result;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length == 3) {
      const char32_t c = ((lead & 0x0Fu) << 12) |
                         ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                         (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
      if (IsDocumentedAsLost(c)) {
        result += "\xEF\xBF\xBD";
        i += length;
        continue;
      }
    }
    result.append(utf8.substr(i, length));
    i += length;
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vantrel::fuzz::AsText(data, size);

  VANTREL_FUZZ_CHECK(vantrel::fuzz::IsValidUtf8(vantrel::FromGbk(input)));

  const std::string valid = vantrel::ValidUtf8(input);
  VANTREL_FUZZ_CHECK(vantrel::fuzz::IsValidUtf8(valid));
  VANTREL_FUZZ_CHECK(vantrel::IsUtf8(valid));
  VANTREL_FUZZ_CHECK((valid == input) == vantrel::fuzz::IsValidUtf8(input));

  const std::string back = vantrel::FromGbk(vantrel::ToGbk(input));
  VANTREL_FUZZ_CHECK(vantrel::fuzz::IsValidUtf8(back));
  if (vantrel::fuzz::IsValidUtf8(input)) {
    VANTREL_FUZZ_CHECK(back == WithLostCharactersReplaced(input));
  }
  return 0;
}
