#include "playlist/url.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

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

// The address as libcurl writes it after reading it once more. A percent-encoded host ("%31")
// comes back decoded without being read as the IPv4 number it has become; the second reading
// does, so the result resolves to itself.
std::optional<std::string> ReadAgain(const char* address) {
  const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  char* text = nullptr;
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address, kParseFlags) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  const std::unique_ptr<char, CurlStringDeleter> owner(text);
  return std::string(text);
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
  const std::optional<std::string> result = ReadAgain(joined);
  if (!result) {
    return {};
  }
  // A percent-encoded control byte in the host comes back decoded: no address then.
  for (const char c : *result) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return {};
    }
  }
  return FromUtf8(*result);
}

bool IsPlaylistAddress(std::string_view address) {
  return !TextBetween(address, "http", "m3u8", {}, kIgnoreCase).empty();
}

}  // namespace vantrel
