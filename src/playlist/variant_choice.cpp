/*
 * Ranks a master's variants best first, picks one for a quality wish, picks the audio rendition
 * that goes with a variant, and formats a variant for display. VariantsBestFirst sorts variants
 * with a usable height apart from those without, then merges the two lists by bandwidth.
 * ChosenVariant works only from that order, so every wish inherits its tie-breaking.
 */
#include "playlist/variant_choice.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "base/text.h"

namespace vantrel {
namespace {

bool HasHeight(const Variant& variant) {
  return ResolutionHeight(variant.resolution).has_value();
}

// Higher bandwidth first, then higher frame rate; false for equals, so a stable sort keeps
// the master's order among them.
bool BetterByBandwidth(const Variant& a, const Variant& b) {
  if (a.bandwidth != b.bandwidth) {
    return a.bandwidth > b.bandwidth;
  }
  return a.frameRate > b.frameRate;
}

bool BetterByHeight(const Variant& a, const Variant& b) {
  // A missing height counts as 0, though VariantsBestFirst hands this only variants that have one;
  // equal heights fall back to bandwidth, then frame rate.
  const std::int64_t heightA = ResolutionHeight(a.resolution).value_or(0);
  const std::int64_t heightB = ResolutionHeight(b.resolution).value_or(0);
  if (heightA != heightB) {
    return heightA > heightB;
  }
  return BetterByBandwidth(a, b);
}

// Of the indexes, the DEFAULT=YES rendition, else the first; none for none.
std::optional<std::size_t> DefaultOrFirst(const MasterPlaylist& master,
                                          const std::vector<std::size_t>& indexes) {
  for (const std::size_t index : indexes) {
    if (master.renditions[index].isDefault) {
      return index;
    }
  }
  return indexes.empty() ? std::nullopt : std::optional(indexes.front());
}

// Bits to kilobits, rounded half up, without overflow at the top of the range.
std::int64_t Kilobits(std::int64_t bits) {
  return bits / kBitsPerKilobit + (bits % kBitsPerKilobit >= kBitsPerKilobit / 2 ? 1 : 0);
}

// Up to three decimals, without trailing zeros: "30", "29.97", "23.976".
std::string FrameRateText(double frameRate) {
  char text[32];
  // "%.3f" rounds to three decimals first, so 29.97 prints "29.970" and loses one zero, while 30
  // prints "30.000" and loses all three zeros and then the dot.
  const int length = std::snprintf(text, sizeof text, "%.3f", frameRate);
  std::string written(text, static_cast<std::size_t>(std::max(length, 0)));
  while (written.ends_with('0')) {
    written.pop_back();
  }
  if (written.ends_with('.')) {
    written.pop_back();
  }
  return written;
}

}  // namespace

std::optional<std::int64_t> ResolutionHeight(std::string_view resolution) {
  // A decimal-resolution (RFC 8216 4.2): two decimal-integers with an "x" between them.
  const std::size_t x = resolution.find('x');
  // A leading "x" fails here; the loop below refuses an empty or non-digit side, such as "1280x"
  // or "1280x720p".
  if (x == std::string_view::npos || x == 0) {
    return std::nullopt;
  }
  for (const std::string_view part : {resolution.substr(0, x), resolution.substr(x + 1)}) {
    if (part.empty() ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
  }
  const std::string_view digits = resolution.substr(x + 1);
  std::int64_t height = 0;
  // The digits are already checked, so from_chars fails only on a height too large for int64; that
  // and a height of 0 both give none.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), height);
  if (error != std::errc() || height < 1) {
    return std::nullopt;
  }
  return height;
}

std::vector<std::size_t> VariantsBestFirst(const MasterPlaylist& master) {
  const std::vector<Variant>& variants = master.variants;
  std::vector<std::size_t> withHeight;
  std::vector<std::size_t> withoutHeight;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    (HasHeight(variants[i]) ? withHeight : withoutHeight).push_back(i);
  }
  std::stable_sort(withHeight.begin(), withHeight.end(), [&](std::size_t a, std::size_t b) {
    return BetterByHeight(variants[a], variants[b]);
  });
  std::stable_sort(withoutHeight.begin(), withoutHeight.end(), [&](std::size_t a, std::size_t b) {
    return BetterByBandwidth(variants[a], variants[b]);
  });
  // Each variant without a height goes before the first with one whose bandwidth is lower.
  std::vector<std::size_t> order;
  auto high = withHeight.begin();
  auto loose = withoutHeight.begin();
  while (high != withHeight.end() || loose != withoutHeight.end()) {
    // With 1080p at 5000 and 720p at 3000 in one list and a variant at 4000 in the other, 1080p
    // comes first, then the 4000 one since 4000 > 3000, then 720p. At equal bandwidth the variant
    // with a height goes first, as the test is strict.
    const bool takeLoose =
        loose != withoutHeight.end() &&
        (high == withHeight.end() || variants[*loose].bandwidth > variants[*high].bandwidth);
    order.push_back(takeLoose ? *loose++ : *high++);
  }
  return order;
}

std::size_t ChosenVariant(const MasterPlaylist& master, const QualityWish& wish) {
  const std::vector<std::size_t> order = VariantsBestFirst(master);
  // With no variants, 0 is returned though it indexes nothing, so the master must be checked for
  // variants before the index is used.
  if (order.empty()) {
    return 0;
  }
  const std::vector<Variant>& variants = master.variants;
  // The variants a height means anything for: those with one, when any has one.
  std::vector<std::size_t> sized;
  std::copy_if(order.begin(), order.end(), std::back_inserter(sized),
               [&](std::size_t i) { return HasHeight(variants[i]); });
  switch (wish.kind) {
    case QualityWish::Kind::kBest:
      return order.front();
    case QualityWish::Kind::kWorst:
      return sized.empty() ? order.back() : sized.back();
    case QualityWish::Kind::kHeight: {
      if (sized.empty()) {
        return order.front();
      }
      // sized runs from tallest down, so the first height not above the wish is the highest that
      // fits: heights 1080, 720, 480 with a wish of 720 take 720, and a wish of 360 takes the
      // last, 480.
      const auto fits = std::find_if(sized.begin(), sized.end(), [&](std::size_t i) {
        return *ResolutionHeight(variants[i].resolution) <= wish.value;
      });
      return fits == sized.end() ? sized.back() : *fits;
    }
    case QualityWish::Kind::kBandwidth: {
      std::optional<std::size_t> fitting;
      std::size_t lowest = order.front();
      // One pass over every variant, those without a height included. The strict ">" keeps the
      // first of equal fitting bandwidths, while "<=" lets the last of equal lowest ones win.
      // Bandwidths 5000, 3000, 1000 take 3000 for a wish of 4000, and 1000 for a wish of 500.
      for (const std::size_t i : order) {
        const std::int64_t bandwidth = variants[i].bandwidth;
        if (bandwidth <= wish.value && (!fitting || bandwidth > variants[*fitting].bandwidth)) {
          fitting = i;
        }
        if (bandwidth <= variants[lowest].bandwidth) {
          lowest = i;
        }
      }
      return fitting.value_or(lowest);
    }
  }
  return order.front();
}

AudioChoice ChosenAudio(const MasterPlaylist& master, const Variant& variant,
                        std::string_view language) {
  if (variant.audioGroup.empty()) {
    return {};
  }
  std::vector<std::size_t> ownPlaylist;
  std::vector<std::size_t> ofLanguage;
  for (std::size_t i = 0; i < master.renditions.size(); ++i) {
    const Rendition& rendition = master.renditions[i];
    if (rendition.type != "AUDIO" || rendition.group != variant.audioGroup) {
      continue;
    }
    if (!rendition.uri.empty()) {
      ownPlaylist.push_back(i);
    }
    if (LanguageMatches(rendition.language, language)) {
      ofLanguage.push_back(i);
    }
  }
  if (!ofLanguage.empty()) {
    // A rendition without a URI is carried in the variant itself: nothing more to fetch.
    const std::size_t taken = *DefaultOrFirst(master, ofLanguage);
    return {.rendition =
                master.renditions[taken].uri.empty() ? std::nullopt : std::optional(taken)};
  }
  const std::optional<std::size_t> taken = DefaultOrFirst(master, ownPlaylist);
  // languageMissing is set only when a language was asked for and a rendition with a URI was
  // taken; with none taken it stays false.
  return {.rendition = taken, .languageMissing = !language.empty() && taken.has_value()};
}

std::string MissingLanguageLine(std::string_view language) {
  return ConcatText("没有 ", language, " 语言的音轨，使用默认音轨");
}

// The master's own words are shown as they are, but never as control bytes a terminal or a
// log would act on.
VariantCells CellsOf(const Variant& variant) {
  return {.resolution = variant.resolution.empty() ? std::string("未知")
                                                   : ControlBytesEscaped(variant.resolution),
          .bandwidth = ConcatText(std::to_string(Kilobits(variant.bandwidth)), " kbit/s"),
          .frameRate = variant.frameRate > 0 ? FrameRateText(variant.frameRate) : std::string(),
          .codecs = ControlBytesEscaped(variant.codecs)};
}

std::string VariantText(const Variant& variant) {
  const VariantCells cells = CellsOf(variant);
  return ConcatText(
      variant.resolution.empty() ? "分辨率未知" : cells.resolution, "，带宽 ", cells.bandwidth,
      cells.frameRate.empty() ? std::string() : ConcatText("，帧率 ", cells.frameRate),
      cells.codecs.empty() ? std::string() : ConcatText("，编码 ", cells.codecs));
}

}  // namespace vantrel
