/*
 * Checks a proxy setting before use and masks proxy passwords in texts for the log or the user.
 * CheckProxy gives a message naming the fault, with the password already masked by
 * WithoutPassword, or nothing when the setting can be used; WithoutPasswords applies the same mask
 * to every address inside free text.
 */
#include "net/proxy.h"

#include <algorithm>

#include "base/text.h"

namespace vantrel::net {
namespace {

constexpr std::string_view kSchemes[] = {"http://", "https://", "socks5://", "socks5h://"};

// The user information ends at the last "@" before the path, so a password may hold "@".
std::size_t UserInfoEnd(std::string_view proxy, std::size_t authorityStart) {
  const std::size_t pathStart = std::min(proxy.find_first_of("/?#", authorityStart), proxy.size());
  const std::size_t at = proxy.substr(0, pathStart).rfind('@');
  return at == std::string_view::npos || at < authorityStart ? std::string_view::npos : at;
}

}  // namespace

std::string WithoutPassword(std::string_view proxy) {
  const std::size_t schemeEnd = proxy.find("://");
  const std::size_t authorityStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
  const std::size_t at = UserInfoEnd(proxy, authorityStart);
  if (at == std::string_view::npos) {
    return std::string(proxy);
  }
  const std::size_t colon = proxy.substr(0, at).find(':', authorityStart);
  if (colon == std::string_view::npos) {
    return std::string(proxy);
  }
  return std::string(proxy.substr(0, colon + 1)) + "***" + std::string(proxy.substr(at));
}

std::string WithoutPasswords(std::string_view text) {
  std::string result;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t scheme = text.find("://", from);
    if (scheme == std::string_view::npos) {
      result += text.substr(from);
      break;
    }
    // The address runs to the next blank or quote.
    const std::size_t end = std::min(text.find_first_of(" \t\r\n'\"", scheme), text.size());
    result += text.substr(from, scheme - from);
    // The piece passed begins at "://" itself; the scheme letters before it were copied just
    // above, and the blank or quote at end is copied on the next pass.
    result += WithoutPassword(text.substr(scheme, end - scheme));
    from = end;
  }
  return result;
}

std::optional<std::string> CheckProxy(std::string_view proxy) {
  if (proxy.empty()) {
    return std::nullopt;
  }
  const auto scheme = std::ranges::find_if(
      kSchemes, [proxy](std::string_view s) { return StartsWithIgnoringCase(proxy, s); });
  const auto unusable = [&proxy](std::string_view why) {
    return "代理设置无效：" + WithoutPassword(proxy) + "（" + std::string(why) + "）";
  };
  if (scheme == std::end(kSchemes)) {
    return unusable("应以 http://、https://、socks5:// 或 socks5h:// 开头");
  }
  const bool blankOrControl = std::ranges::any_of(
      proxy, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
  if (blankOrControl) {
    return unusable("含有空白或控制字符");
  }
  const std::size_t authorityStart = scheme->size();
  const std::size_t at = UserInfoEnd(proxy, authorityStart);
  const std::size_t hostStart = at == std::string_view::npos ? authorityStart : at + 1;
  if (hostStart >= proxy.size() ||
      std::string_view(":/?#").find(proxy[hostStart]) != std::string_view::npos) {
    return unusable("缺少主机名");
  }
  return std::nullopt;
}

}  // namespace vantrel::net
