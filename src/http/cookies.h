#pragma once

// Cookie jars: texts of "name=value" items separated by "; ". An item's name is its text
// before the first "=", trimmed (the whole trimmed item when it has none); names compare case
// sensitively. Pure functions over GBK texts, callable from any thread.

#include "runtime/text.h"

namespace vantrel {

// Removes every "Cookie:", in any letter case; nothing else changes, not even spaces.
Text CleanCookieJar(const Text& jar);

// The "name=value" part of every "Set-Cookie: " line of a response header block (the name
// matched exactly), attributes dropped, joined by "; " in line order.
Text CollectResponseCookies(const Text& responseHeaders);

// The response's cookies first, then the old items whose names they lack; items ending in
// "=deleted" are dropped, and so are repeats of an identical item.
Text MergeCookieJars(const Text& oldJar, const Text& responseCookies);

}  // namespace vantrel
