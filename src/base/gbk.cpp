#include "base/gbk.h"

#include "base/text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace vantrel {
namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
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
        const std::size_t skip =
            fromUtf8_ ? std::max<std::size_t>(1, Utf8SequenceLength(std::string_view(in, inLeft)))
                      : 1;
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

std::string FromGbk(std::string_view gbk) {
  if (IsAscii(gbk)) {
    return std::string(gbk);
  }
  thread_local Converter converter("UTF-8", "GB18030", "\xEF\xBF\xBD", kFromGb18030);
  return converter.Convert(gbk);
}

std::string ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) {
    return std::string(utf8);
  }
  thread_local Converter converter("GB18030", "UTF-8", "\x84\x31\xA4\x37", kFromUtf8);
  return converter.Convert(utf8);
}

}  // namespace vantrel
