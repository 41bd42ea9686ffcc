// The encoding boundary: any bytes go through ToUtf8 and FromUtf8 without a crash. ToUtf8
// always gives well-formed UTF-8 (an invalid byte becomes U+FFFD); well-formed UTF-8 comes
// back from FromUtf8 then ToUtf8 unchanged but for what encoding.h documents as lost: the 24
// Private Use Area characters this system's GB18030 converter has no form for, each one
// U+FFFD. Invalid input is lost too (U+FFFD), so it is only checked for being well-formed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "runtime/encoding.h"

namespace {

// The characters encoding.h lists as having no GB18030 form here.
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

  const std::string asUtf8 = vantrel::ToUtf8(input);
  VANTREL_FUZZ_CHECK(vantrel::fuzz::IsValidUtf8(asUtf8));

  const std::string asGbk = vantrel::FromUtf8(input);
  const std::string back = vantrel::ToUtf8(asGbk);
  VANTREL_FUZZ_CHECK(vantrel::fuzz::IsValidUtf8(back));
  if (vantrel::fuzz::IsValidUtf8(input)) {
    VANTREL_FUZZ_CHECK(back == WithLostCharactersReplaced(input));
  }
  return 0;
}
