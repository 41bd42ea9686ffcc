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

// iconv descriptors keep conversion state, so each thread keeps its own pair.
class Converter {
 public:
  Converter(const char* to, const char* from, std::string_view replacement)
      : handle_(iconv_open(to, from)), replacement_(replacement) {}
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
        // EILSEQ or EINVAL (a truncated sequence at the end): skip one byte and mark it.
        output.resize(written);
        output.append(replacement_);
        written = output.size();
        output.resize(written + inLeft * 2 + 8);
        ++in;
        --inLeft;
      }
    }
    output.resize(written);
    return output;
  }

 private:
  iconv_t handle_;
  std::string replacement_;
};

}  // namespace

std::string ToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) {
    return std::string(gbk);
  }
  thread_local Converter converter("UTF-8", "GB18030", "\xEF\xBF\xBD");
  return converter.Convert(gbk);
}

Text FromUtf8(std::string_view utf8) {
  if (IsAscii(utf8)) {
    return Text(utf8);
  }
  thread_local Converter converter("GB18030", "UTF-8", "\x84\x31\xA4\x37");
  return converter.Convert(utf8);
}

}  // namespace vantrel
