#include "playlist/url.h"

#include <curl/curl.h>

#include <memory>

#include "runtime/encoding.h"

namespace vantrel {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;

// RFC 3986 section 3.1: a scheme is a letter followed by letters, digits, "+", "-" and ".",
// ended by ":" before any "/", "?" or "#".
bool HasScheme(std::string_view reference) {
  const std::size_t colon = reference.find(':');
  if (colon == std::string_view::npos || colon == 0 || reference.find_first_of("/?#") < colon) {
    return false;
  }
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(reference[0])) {
    return false;
  }
  for (char c : reference.substr(1, colon - 1)) {
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

bool IsHttpScheme(std::string_view reference) {
  const std::string scheme(reference.substr(0, reference.find(':')));
  return curl_strequal(scheme.c_str(), "http") || curl_strequal(scheme.c_str(), "https");
}

}  // namespace

Text ResolveUrl(std::string_view base, std::string_view reference) {
  // An empty reference would name the playlist itself: nothing to fetch.
  if (reference.empty()) {
    return {};
  }
  const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) {
    return {};
  }
  const std::string nativeBase = ToUtf8(base);
  std::string nativeReference = ToUtf8(reference);
  // The program fetches only over HTTP: a base or a reference of another scheme (data:, skd:,
  // ...) names nothing to fetch.
  if (!HasScheme(nativeBase) || !IsHttpScheme(nativeBase) ||
      (HasScheme(nativeReference) && !IsHttpScheme(nativeReference))) {
    return {};
  }
  // A fragment alone keeps the whole base address (RFC 3986 section 5.2.2), where libcurl
  // would drop the last path segment.
  if (nativeReference.front() == '#') {
    nativeReference = nativeBase.substr(0, nativeBase.find('#')) + nativeReference;
  } else if (!HasScheme(nativeReference) &&
             nativeReference.find(':') < nativeReference.find_first_of("/?#")) {
    // A first segment holding ":" is a path, not a scheme (".:/s"); "./" keeps it one, as
    // RFC 3986 section 4.2 writes such references.
    nativeReference = "./" + nativeReference;
  }
  if (curl_url_set(url.get(), CURLUPART_URL, nativeBase.c_str(), kParseFlags) != CURLUE_OK) {
    return {};
  }
  // With a URL already set, libcurl takes a relative one as a reference against it.
  if (curl_url_set(url.get(), CURLUPART_URL, nativeReference.c_str(), kParseFlags) != CURLUE_OK) {
    return {};
  }
  char* joined = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &joined, 0) != CURLUE_OK) {
    return {};
  }
  const std::unique_ptr<char, CurlStringDeleter> owner(joined);
  // A percent-encoded control byte in the host comes back decoded: no address then.
  for (const char* c = joined; *c != '\0'; ++c) {
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) {
      return {};
    }
  }
  return FromUtf8(joined);
}

bool IsPlaylistAddress(std::string_view address) {
  return !TextBetween(address, "http", "m3u8", {}, kIgnoreCase).empty();
}

}  // namespace vantrel
