#pragma once

// What a task takes from a master playlist (the variant by quality, the audio rendition by
// language, the subtitle renditions) and whether a live playlist is recorded. Given by the
// command line's options or the window; never kept in config.ini.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

inline constexpr std::int64_t kBitsPerKilobit = 1000;

// --quality: the best or worst variant, or the highest not above a height or a bandwidth.
struct QualityWish {
  enum class Kind { kBest, kWorst, kHeight, kBandwidth } kind = Kind::kBest;
  std::int64_t value = 0;  // lines of height (kHeight), bits per second (kBandwidth)
  bool operator==(const QualityWish&) const = default;
};

// Reads "best", "worst", "720p" and "2500k" (any case); nothing for other text.
std::optional<QualityWish> ReadQualityWish(std::string_view text);

// Whether a LANGUAGE tag is of the wished language: the wish is the tag or a prefix of it
// that ends at a subtag ("zh" matches "zh-Hans", not "zho"), ignoring ASCII case, as RFC 4647
// section 3.3.1 filters language ranges.
bool LanguageMatches(std::string_view tag, std::string_view wish);

// What a live playlist (no #EXT-X-ENDLIST) leads to.
enum class LiveRecording {
  kRefuse,  // "这是直播流…无法下载", as always
  kAsk,     // the window asks "这是直播流，是否录制？"
  kRecord,  // recorded until it ends, the asked length, or a stop
};

struct StreamChoice {
  QualityWish quality{};
  std::string audioLanguage{};  // --audio-lang; "" takes the group's default rendition
  bool subtitles = true;        // --no-subs: none
  // --sub-lang zh,en: the renditions of those languages; empty: every one of the group.
  std::vector<std::string> subtitleLanguages{};
  LiveRecording live = LiveRecording::kRefuse;
  double liveSeconds = 0;          // --live-duration: stop after that much media; 0: no limit
  std::optional<int> liveStart{};  // --live-start N: N segments before the live edge
};

}  // namespace vantrel
