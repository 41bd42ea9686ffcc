#pragma once

// Language tags as an MP4 file can hold them. A HLS rendition's LANGUAGE is an RFC 5646 tag,
// mostly an ISO 639-1 code with a region or script ("en", "zh-Hans", "pt-BR"); the media
// header of an MP4 track holds three letters of ISO 639-2/T, and the MP4 writer leaves out a
// two-letter code as unknown.

#include <string_view>

#include "base/text.h"

namespace vantrel {

// The ISO 639-2/T code of a language tag's primary subtag: the three letters of an ISO 639-1
// code ("en" -> "eng", "zh-Hans" -> "zho"), a three-letter subtag as it is (lower case);
// "und" for anything else.
std::string Iso6392Code(std::string_view languageTag);

}  // namespace vantrel
