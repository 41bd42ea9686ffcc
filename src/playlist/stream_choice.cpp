/*
 * Turns the --quality text into a QualityWish and tests LANGUAGE tags against a wished language;
 * both functions are pure and share no state.
 */
#include "playlist/stream_choice.h"

#include <charconv>
#include <limits>

#include "base/text.h"

namespace vantrel {
namespace {

// Digits only, at least 1, within 64 bits.
std::optional<std::int64_t> PositiveWhole(std::string_view digits) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || digits.front() == '-' || error != std::errc() ||
      end != digits.data() + digits.size() || value < 1) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<QualityWish> ReadQualityWish(std::string_view text) {
  if (EqualsIgnoringCase(text, "best")) {
    return QualityWish{.kind = QualityWish::Kind::kBest};
  }
  if (EqualsIgnoringCase(text, "worst")) {
    return QualityWish{.kind = QualityWish::Kind::kWorst};
  }
  // Checked before the last character is taken, since an empty text has none.
  if (text.empty()) {
    return std::nullopt;
  }
  // "720P" gives unit 'p' and number 720, so kHeight 720; "2500k" gives kBandwidth 2,500,000 bits
  // per second.
  const char unit = static_cast<char>(ToLower(text.substr(text.size() - 1)).front());
  const std::optional<std::int64_t> number = PositiveWhole(text.substr(0, text.size() - 1));
  if (!number) {
    return std::nullopt;
  }
  if (unit == 'p') {
    return QualityWish{.kind = QualityWish::Kind::kHeight, .value = *number};
  }
  // Bounding the number first keeps the multiplication by 1000 within int64.
  if (unit == 'k' && *number <= std::numeric_limits<std::int64_t>::max() / kBitsPerKilobit) {
    return QualityWish{.kind = QualityWish::Kind::kBandwidth, .value = *number * kBitsPerKilobit};
  }
  return std::nullopt;
}

bool LanguageMatches(std::string_view tag, std::string_view wish) {
  wish = Trim(wish);
  if (wish.empty() || !StartsWithIgnoringCase(tag, wish)) {
    return false;
  }
  // The prefix test above means the tag is at least as long as the wish, so this index is in range
  // whenever the sizes differ.
  return tag.size() == wish.size() || tag[wish.size()] == '-';
}

}  // namespace vantrel
