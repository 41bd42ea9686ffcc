#pragma once

// The encoding boundary. Texts inside the program are GBK bytes; the file system, libcurl and
// the window speak UTF-8. GB18030 (a superset of GBK with identical bytes for GBK text) is used
// for the conversion, so every Unicode character survives the round trip: one outside GBK
// becomes a four-byte GB18030 sequence, which the text functions see as two two-byte
// characters. Invalid input bytes become U+FFFD (or its GB18030 form) instead of failing.
// Where it is lost: the 24 Private Use Area characters U+E78D-E796, E816-E818, E81E, E826,
// E82B, E82C, E831, E832, E83B, E843, E854, E855 and E864 have no GB18030 form in this
// system's converter (their old two-byte codes now stand for standard characters); each
// becomes one U+FFFD, never one per byte.

#include <string>
#include <string_view>

#include "runtime/text.h"

namespace vantrel {

std::string ToUtf8(std::string_view gbk);
Text FromUtf8(std::string_view utf8);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF). Plain ASCII is.
bool IsUtf8(std::string_view bytes);

}  // namespace vantrel
