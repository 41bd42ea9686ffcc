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
  // A fragment alone keeps the whole base address (RFC 3986 section 5.2.2), where libcurl
  // would drop the last path segment.
  if (nativeReference.front() == '#') {
    nativeReference = nativeBase.substr(0, nativeBase.find('#')) + nativeReference;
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
  return FromUtf8(joined);
}

bool IsPlaylistAddress(std::string_view address) {
  return !TextBetween(address, "http", "m3u8", {}, kIgnoreCase).empty();
}

}  // namespace vantrel
