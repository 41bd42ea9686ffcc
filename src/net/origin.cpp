/*
 * Reduces an address to its lower-cased scheme and host and its port with libcurl's URL parser, so
 * that origins can be compared.
 */
#include "net/origin.h"

#include <curl/curl.h>

#include <memory>

#include "base/text.h"

namespace vantrel::net {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Any part libcurl cannot give, such as a missing host, yields nothing; the text libcurl allocates
// is copied, then freed with curl_free.
std::optional<std::string> Part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string result(text);
  curl_free(text);
  return result;
}

}  // namespace

std::optional<Origin> OriginOf(std::string_view url) {
  const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(),
                              CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  std::optional<std::string> scheme = Part(parsed.get(), CURLUPART_SCHEME);
  std::optional<std::string> host = Part(parsed.get(), CURLUPART_HOST);
  std::optional<std::string> port = Part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) {
    return std::nullopt;
  }
  return Origin{ToLower(*scheme), ToLower(*host), std::move(*port)};
}

bool SameOrigin(std::string_view a, std::string_view b) {
  const std::optional<Origin> first = OriginOf(a);
  // Checking first alone matters: two unreadable addresses would otherwise compare equal as two
  // empty optionals.
  return first && first == OriginOf(b);
}

std::string HostOf(std::string_view url) {
  const std::optional<Origin> origin = OriginOf(url);
  return origin ? origin->host : std::string();
}

}  // namespace vantrel::net
