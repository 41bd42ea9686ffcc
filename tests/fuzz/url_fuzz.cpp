// URL resolution: the input is a base address, LF, a reference. Nothing may crash. After
// RFC 3986 section 5.2.2 the target of a reference takes the reference's scheme when it has
// one (section 3.1: a letter, then letters, digits, "+", "-" or ".", then ":") and the base's
// otherwise, so a non-empty result starts with that scheme and ":", and with "http://" or
// "https://" when the base does and the reference has no scheme. A result holds no control
// byte, and being normalised, it resolves to itself. A base without a scheme gives "".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "playlist/url.h"

namespace {

using vantrel::fuzz::AsciiLower;
using vantrel::fuzz::StartsWithIgnoringCase;

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The scheme of an address or reference (lower-cased, without the ":"), none when it has none.
std::optional<std::string> SchemeOf(std::string_view text) {
  if (text.empty() || !IsAsciiLetter(text.front())) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') {
      return AsciiLower(text.substr(0, i));
    }
    if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vantrel::fuzz::AsText(data, size);
  const std::size_t lineFeed = input.find('\n');
  const std::string_view base = input.substr(0, lineFeed);
  const std::string_view reference =
      lineFeed == std::string_view::npos ? std::string_view() : input.substr(lineFeed + 1);

  const std::string result = vantrel::ResolveUrl(base, reference);
  if (result.empty()) {
    return 0;
  }
  VANTREL_FUZZ_CHECK(!vantrel::fuzz::HasControlByte(result));

  const std::optional<std::string> referenceScheme = SchemeOf(reference);
  const std::optional<std::string> baseScheme = SchemeOf(base);
  // Only an absolute base (one with a scheme) gives a result.
  VANTREL_FUZZ_CHECK(baseScheme.has_value());
  if (referenceScheme) {
    VANTREL_FUZZ_CHECK(StartsWithIgnoringCase(result, *referenceScheme + ":"));
  } else if (baseScheme) {
    VANTREL_FUZZ_CHECK(StartsWithIgnoringCase(result, *baseScheme + ":"));
    if (StartsWithIgnoringCase(base, "http://")) {
      VANTREL_FUZZ_CHECK(StartsWithIgnoringCase(result, "http://"));
    } else if (StartsWithIgnoringCase(base, "https://")) {
      VANTREL_FUZZ_CHECK(StartsWithIgnoringCase(result, "https://"));
    }
  }

  // An absolute reference without dot segments resolves to itself (section 5.2.2).
  VANTREL_FUZZ_CHECK(vantrel::ResolveUrl(result, result) == result);
  return 0;
}
