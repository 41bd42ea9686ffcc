/*
 * Parses user-given header lines into fields, keeps them in a list whose names are unique ignoring
 * case, and renders that list as a CR LF block for each request. Secret fields reach a request
 * only when its host and port, as libcurl parses them, equal those of the task's address.
 */
#include "http/request_headers.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace vantrel {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return CompareTextCase(a, b, kIgnoreCase) == 0;
}

// RFC 9110 section 5.6.2.
bool IsToken(std::string_view text) {
  // An empty name fails, so a line such as ": x" is refused.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

// "host:port" of an absolute address, the scheme's port when none is written, the host in
// lower case; empty when curl cannot read the address.
std::string Authority(std::string_view url) {
  std::string authority;
  // The port is filled in from the scheme and the host is lowercased, so an https address without
  // a port and the same host written with :443 in other letter case give equal authorities.
  CURLU* parsed = curl_url();
  if (parsed == nullptr) {
    return authority;
  }
  char* host = nullptr;
  char* port = nullptr;
  // Any failure, including a relative address, leaves the result empty.
  if (curl_url_set(parsed, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    authority = host;
    std::transform(authority.begin(), authority.end(), authority.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    authority += ':';
    authority += port;
  }
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parsed);
  return authority;
}

}  // namespace

std::optional<HeaderField> ReadHeaderLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view name = TrimSpacesAndTabs(line.substr(0, colon));
  const std::string_view value = TrimSpacesAndTabs(line.substr(colon + 1));
  // The explicit length puts NUL in the set; an empty value passes.
  if (!IsToken(name) || value.find_first_of(std::string_view("\r\n\0", 3)) != value.npos) {
    return std::nullopt;
  }
  return HeaderField{Text(name), Text(value)};
}

bool IsSecretHeader(std::string_view name) {
  return EqualsIgnoringCase(name, "Cookie") || EqualsIgnoringCase(name, "Authorization");
}

void SetHeaderField(HeaderFields& fields, HeaderField field) {
  for (HeaderField& kept : fields) {
    if (!EqualsIgnoringCase(kept.name, field.name)) {
      continue;
    }
    // Two non-empty Cookie values are joined, so "a=1" then "b=2" gives "a=1; b=2"; when either
    // value is empty, the new one replaces the old. The kept field keeps its name's letter case
    // and its position.
    if (EqualsIgnoringCase(field.name, "Cookie") && !kept.value.empty() && !field.value.empty()) {
      kept.value += "; " + field.value;
    } else {
      kept.value = std::move(field.value);
    }
    return;
  }
  fields.push_back(std::move(field));
}

Text HeaderBlockFor(const HeaderFields& fields, std::string_view origin, std::string_view url) {
  // An address curl cannot read gives an empty authority, which never counts as the same, so the
  // secrets are withheld.
  const bool sameAuthority = [&] {
    const std::string own = Authority(origin);
    return !own.empty() && own == Authority(url);
  }();
  Text block;
  for (const HeaderField& field : fields) {
    if (IsSecretHeader(field.name) && !sameAuthority) {
      continue;
    }
    // Lines are separated, not terminated: there is no trailing CR LF, and no fields give an empty
    // block.
    if (!block.empty()) {
      block += "\r\n";
    }
    block += field.name + ": " + field.value;
  }
  return block;
}

Text HeaderNames(const HeaderFields& fields) {
  Text names;
  for (const HeaderField& field : fields) {
    if (!names.empty()) {
      names += ", ";
    }
    names += field.name;
  }
  return names;
}

}  // namespace vantrel
