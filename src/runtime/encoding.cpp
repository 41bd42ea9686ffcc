#include "runtime/encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace vantrel {
namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The length of the well-formed UTF-8 character the text starts with, else 1.
std::size_t Utf8CharacterLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > text.size()) {
    return 1;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      return 1;
    }
  }
  return length;
}

// What a lead byte allows (RFC 3629 section 4): the character's length (0: no lead) and the
// bounds of its second byte, narrower after E0, ED, F0 and F4; later bytes are 80-BF.
struct Utf8Form {
  std::size_t length = 0;
  unsigned int low = 0x80;
  unsigned int high = 0xBF;
};

Utf8Form Utf8FormOf(unsigned char lead) {
  if (lead < 0x80) {
    return {1};
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    return {2};
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return {3, lead == 0xE0 ? 0xA0u : 0x80u, lead == 0xED ? 0x9Fu : 0xBFu};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return {4, lead == 0xF0 ? 0x90u : 0x80u, lead == 0xF4 ? 0x8Fu : 0xBFu};
  }
  return {};
}

// iconv descriptors keep conversion state, so each thread keeps its own pair.
class Converter {
 public:
  // `fromUtf8`: the input is UTF-8, so a character the target cannot hold is skipped whole.
  Converter(const char* to, const char* from, std::string_view replacement, bool fromUtf8)
      : handle_(iconv_open(to, from)), replacement_(replacement), fromUtf8_(fromUtf8) {}
  ~Converter() {
    if (handle_ != reinterpret_cast<iconv_t>(-1)) {
      iconv_close(handle_);
    }
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::string Convert(std::string_view input) {
    std::string output;
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      return output;
    }
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    output.resize(input.size() * 2 + 8);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t written = 0;
    while (inLeft > 0) {
      char* out = output.data() + written;
      std::size_t outLeft = output.size() - written;
      const std::size_t rc = iconv(handle_, &in, &inLeft, &out, &outLeft);
      written = output.size() - outLeft;
      if (rc != static_cast<std::size_t>(-1)) {
        break;
      }
      if (errno == E2BIG) {
        output.resize(output.size() * 2);
      } else {
        // EILSEQ or EINVAL (a truncated sequence at the end): skip the character (or the
        // one byte that starts no character) and mark it once.
        output.resize(written);
        output.append(replacement_);
        written = output.size();
        output.resize(written + inLeft * 2 + 8);
        const std::size_t skip = fromUtf8_ ? Utf8CharacterLength(std::string_view(in, inLeft)) : 1;
        in += skip;
        inLeft -= skip;
      }
    }
    output.resize(written);
    return output;
  }

 private:
  iconv_t handle_;
  std::string replacement_;
  bool fromUtf8_;
};

constexpr bool kFromUtf8 = true;
constexpr bool kFromGb18030 = false;

}  // namespace

std::string ToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) {
    return std::string(gbk);
  }
  thread_local Converter converter("UTF-8", "GB18030", "\xEF\xBF\xBD", kFromGb18030);
  return converter.Convert(gbk);
}

Text FromUtf8(std::string_view utf8) {
  if (IsAscii(utf8)) {
    return Text(utf8);
  }
  thread_local Converter converter("GB18030", "UTF-8", "\x84\x31\xA4\x37", kFromUtf8);
  return converter.Convert(utf8);
}

bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.length();) {
    const Utf8Form form = Utf8FormOf(static_cast<unsigned char>(bytes[i]));
    if (form.length == 0 || i + form.length > bytes.length()) {
      return false;
    }
    for (std::size_t k = 1; k < form.length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if (next < (k == 1 ? form.low : 0x80) || next > (k == 1 ? form.high : 0xBF)) {
        return false;
      }
    }
    i += form.length;
  }
  return true;
}

}  // namespace vantrel
