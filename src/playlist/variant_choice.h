#pragma once

// Which variant of a master playlist a task takes for a quality wish, which audio rendition
// goes with it, and how a variant is shown (the log, the window's dialog, `vantrel list`).
//
// The order, best first: variants that give a RESOLUTION by height, then BANDWIDTH (the peak
// rate every variant must give; AVERAGE-BANDWIDTH is optional and not looked at), then
// FRAME-RATE, ties in the master's order. A variant without a usable RESOLUTION has no height
// to compare, so comparing it by bandwidth with some variants and by height with others would
// give no order at all; it stands instead just before the first variant with a resolution whose
// bandwidth is lower than its own (those without one by bandwidth, then frame rate, among
// themselves). A master without any resolution is so ordered by bandwidth alone.
//
// A variant without a resolution, in a master where others have one, is most often audio only
// (RFC 8216 4.3.4.2 asks for RESOLUTION on every variant with video), which makes no video: the
// height wishes and "worst" pass over such variants while any variant has a resolution.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/hls_playlist.h"
#include "playlist/stream_choice.h"

namespace vantrel {

// The height of a RESOLUTION ("1280x720" gives 720); none when absent, garbled or 0.
std::optional<std::int64_t> ResolutionHeight(std::string_view resolution);

// The indexes of master.variants, best first.
std::vector<std::size_t> VariantsBestFirst(const MasterPlaylist& master);

// The index into master.variants of the variant the wish takes (0 for a master without any):
//  best: the first of the order; worst: the last with a resolution (the last of all when none
//  has one);
//  <height>p: the highest with a height not above it, else the lowest with a height; the best
//  when no variant has a height;
//  <kbps>k: the highest BANDWIDTH not above it (the first in the order among equals), else the
//  lowest BANDWIDTH (the last in the order among equals).
std::size_t ChosenVariant(const MasterPlaylist& master, const QualityWish& wish);

// The AUDIO rendition, with a playlist of its own, taken with a variant.
struct AudioChoice {
  std::optional<std::size_t> rendition{};  // index into master.renditions; none: no such rendition
  // A language was asked for and no rendition of the group has it: the default was taken.
  bool languageMissing = false;
};

// Of the AUDIO renditions of the variant's group with a URI: with a language, the DEFAULT=YES
// one of those of that language, else the first of them; without a language (or none of it),
// the DEFAULT=YES one, else the first.
AudioChoice ChosenAudio(const MasterPlaylist& master, const Variant& variant,
                        std::string_view language);

// The log's line when the asked language is not there: "没有 fr 语言的音轨，使用默认音轨".
std::string MissingLanguageLine(std::string_view language);

// A variant as table cells: the resolution ("未知" when absent), the bandwidth in kbit/s
// ("2500 kbit/s"), the frame rate ("29.97"; "" when absent) and the codecs as written.
struct VariantCells {
  std::string resolution;
  std::string bandwidth;
  std::string frameRate;
  std::string codecs;
};
VariantCells CellsOf(const Variant& variant);

// A variant in one line: "1280x720，带宽 2500 kbit/s，帧率 30，编码 avc1.64001f"
// ("分辨率未知" for no resolution; no frame rate or codecs part when absent).
std::string VariantText(const Variant& variant);

}  // namespace vantrel
