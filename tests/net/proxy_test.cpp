#include "net/proxy.h"

#include <gtest/gtest.h>

namespace vantrel::net {
namespace {

TEST(Proxy, UnusableSettingsAreNamedWithoutTheirPassword) {
  struct Case {
    const char* proxy;
    bool usable;
  };
  const Case cases[] = {
      {"", true},
      {"http://127.0.0.1:8080", true},
      {"HTTPS://proxy.example", true},
      {"socks5://user:pa55@127.0.0.1:1080", true},
      {"socks5h://127.0.0.1:1080", true},
      {"socks4://user:pa55@127.0.0.1:1080", false},
      {"ftp://proxy.example", false},
      {"127.0.0.1:8080", false},
      {"http://", false},
      {"http://user:pa55@", false},
      {"http://user:pa55@:8080", false},
      {"http://proxy example", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy);
    const std::optional<std::string> problem = CheckProxy(c.proxy);
    EXPECT_EQ(!problem.has_value(), c.usable);
    if (problem) {
      EXPECT_EQ(problem->find("pa55"), std::string::npos) << *problem;
      EXPECT_TRUE(problem->starts_with("代理设置无效：")) << *problem;
    }
  }
}

TEST(Proxy, WithoutPasswordHidesOnlyThePassword) {
  struct Case {
    const char* proxy;
    const char* shown;
  };
  const Case cases[] = {
      {"socks4://user:pa55@127.0.0.1:1080", "socks4://user:***@127.0.0.1:1080"},
      {"http://user:p@ss:w@rd@proxy.example:3128/", "http://user:***@proxy.example:3128/"},
      {"http://user@proxy.example", "http://user@proxy.example"},
      {"http://proxy.example:3128", "http://proxy.example:3128"},
      {"user:pa55@host:1080", "user:***@host:1080"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithoutPassword(c.proxy), c.shown) << c.proxy;
  }
  EXPECT_EQ(
      WithoutPasswords("Unsupported proxy scheme for 'socks4://u:pa55@h:1' and http://a:b@c/"),
      "Unsupported proxy scheme for 'socks4://u:***@h:1' and http://a:***@c/");
}

}  // namespace
}  // namespace vantrel::net
