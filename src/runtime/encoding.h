#pragma once

// The encoding boundary. Texts inside the program are GBK bytes; the file system, libcurl and
// the window speak UTF-8. GB18030 (a superset of GBK with identical bytes for GBK text) is used
// for the conversion, so every Unicode character survives the round trip: one outside GBK
// becomes a four-byte GB18030 sequence, which the text functions see as two two-byte
// characters. Invalid input bytes become U+FFFD (or its GB18030 form) instead of failing.

#include <string>
#include <string_view>

#include "runtime/text.h"

namespace vantrel {

std::string ToUtf8(std::string_view gbk);
Text FromUtf8(std::string_view utf8);

}  // namespace vantrel
