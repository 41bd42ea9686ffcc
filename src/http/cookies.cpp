/*
 * Merges and cleans cookie jars held as "; "-joined "name=value" texts. Each public function
 * splits a jar into items, works on the list and joins it back with JoinItems. Items are matched
 * through CookieName.
 */
#include "http/cookies.h"

#include <algorithm>

namespace vantrel {
namespace {

constexpr char kItemSeparator[] = "; ";

Text CookieName(const Text& item) {
  const int equals = FindText(item, "=");
  // FindText gives -1 when there is no "=", and then the whole item is the name.
  return TrimBlanks(equals == -1 ? item : LeftText(item, equals - 1));
}

Text JoinItems(const TextList& items) {
  Text joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // No separator before the first item or after the last; an empty list gives an empty text.
    joined += i == 0 ? items[i] : kItemSeparator + items[i];
  }
  return joined;
}

// Trimmed, and a jar ending in ";" gets the space that makes it split cleanly.
Text NormaliseJar(const Text& jar) {
  Text trimmed = TrimBlanks(jar);
  if (!trimmed.empty() && trimmed.back() == ';') {
    trimmed += ' ';
  }
  return trimmed;
}

}  // namespace

Text CleanCookieJar(const Text& jar) {
  // The jar comes back untouched when it is empty or holds no "Cookie:".
  if (jar.empty() || FindText(jar, "Cookie:", {}, kIgnoreCase) == -1) {
    return jar;
  }
  return ReplaceText(jar, "Cookie:", "", kIgnoreCase);
}

Text CollectResponseCookies(const Text& responseHeaders) {
  TextList cookies;
  for (const Text& line : SplitText(responseHeaders, "\r\n")) {
    if (TextBeforeMarker(line, ": ", 0) != "Set-Cookie") {
      continue;
    }
    // Without ";" there are no attributes, so everything after "Set-Cookie:" is the cookie;
    // "Set-Cookie: sid=7; Path=/" gives "sid=7".
    if (FindText(line, ";") == -1) {
      cookies.push_back(TrimBlanks(ReplaceText(line, "Set-Cookie:", "", kIgnoreCase)));
    } else {
      cookies.push_back(TrimBlanks(TextBetween(line, "Set-Cookie:", ";")));
    }
  }
  return JoinItems(cookies);
}

Text MergeCookieJars(const Text& oldJar, const Text& responseCookies) {
  const TextList oldItems = SplitText(NormaliseJar(oldJar), kItemSeparator);
  TextList merged = SplitText(NormaliseJar(responseCookies), kItemSeparator);
  for (const Text& item : oldItems) {
    const Text name = CookieName(item);
    // A response item takes the place of an old one with the same name: old "a=1; b=2" and
    // response "a=3" give "a=3; b=2".
    const bool known = std::any_of(merged.begin(), merged.end(),
                                   [&](const Text& other) { return CookieName(other) == name; });
    if (!known) {
      merged.push_back(item);
    }
  }
  // This runs after the merge, so a response "x=deleted" also removes the old x it displaced.
  std::erase_if(merged, [](const Text& item) { return item.ends_with("=deleted"); });

  // Joined and split again, as a jar would be read back, before dropping repeats.
  TextList unique;
  for (const Text& item : SplitText(JoinItems(merged), kItemSeparator)) {
    if (std::find(unique.begin(), unique.end(), item) == unique.end()) {
      unique.push_back(item);
    }
  }
  return JoinItems(unique);
}

}  // namespace vantrel
