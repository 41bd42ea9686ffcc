#pragma once

// The origin of an address (RFC 6454): its scheme, host and port. Secrets go to one origin
// only. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::net {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::string port;    // the scheme's default when the address names none
  bool operator==(const Origin&) const = default;
};

// Nothing when the address is not an absolute address libcurl can read.
std::optional<Origin> OriginOf(std::string_view url);

// True when both addresses can be read and have one origin.
bool SameOrigin(std::string_view a, std::string_view b);

// The host of an address, for messages; empty when it has none.
std::string HostOf(std::string_view url);

}  // namespace vantrel::net
