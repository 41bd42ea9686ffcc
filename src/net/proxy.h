#pragma once

// The proxy setting, checked once when a task starts rather than on every request, and shown
// without its password. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::net {

// Why a proxy setting cannot be used: a scheme other than http, https, socks5 or socks5h (any
// letter case), no host, or a blank or control byte. Nothing for an empty setting or a usable
// one. The reason (UTF-8, for the log) shows the proxy as WithoutPassword gives it.
std::optional<std::string> CheckProxy(std::string_view proxy);

// The proxy address with the password of its user information replaced by "***"
// ("socks5://me:***@host:1080"); the address unchanged when it has none.
std::string WithoutPassword(std::string_view proxy);

// A text (a message of libcurl's, say) with the password of every "scheme://user:password@"
// in it replaced by "***".
std::string WithoutPasswords(std::string_view text);

}  // namespace vantrel::net
