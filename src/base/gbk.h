#pragma once

// The GBK edge. Text inside the program is UTF-8; GBK bytes exist only in the files that are
// GBK by contract (config.ini, queue.txt) and in imported text files that are not UTF-8.
// GB18030, a superset of GBK with identical bytes for GBK text, is used, so every Unicode
// character survives the round trip. Invalid input becomes U+FFFD (or its GB18030 form), one
// per character, instead of failing.
// What is lost: the 24 Private Use Area characters U+E78D-E796, E816-E818, E81E, E826, E82B,
// E82C, E831, E832, E83B, E843, E854, E855 and E864 have no GB18030 form in this system's
// converter (their old two-byte codes now stand for standard characters); each becomes one
// U+FFFD.

#include <string>
#include <string_view>

namespace vantrel {

std::string FromGbk(std::string_view gbk);
std::string ToGbk(std::string_view utf8);

}  // namespace vantrel
