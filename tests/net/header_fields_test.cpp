#include "net/header_fields.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace vantrel::net {
namespace {

TEST(HeaderFields, ReadHeaderLine) {
  struct Case {
    const char* line;
    std::optional<HeaderField> expected;
  };
  const Case cases[] = {
      {"Referer: https://site.example/page", HeaderField{"Referer", "https://site.example/page"}},
      {"  cookie :  a=1; b=2  ", HeaderField{"cookie", "a=1; b=2"}},
      {"X-Empty:", HeaderField{"X-Empty", ""}},
      {"Authorization: Bearer a:b:c", HeaderField{"Authorization", "Bearer a:b:c"}},
      {"X-Tab: a\tb", HeaderField{"X-Tab", "a\tb"}},
      {"X-Title: \xe7\x89\x87", HeaderField{"X-Title", "\xe7\x89\x87"}},
      {"no colon here", std::nullopt},
      {": value", std::nullopt},
      {"Bad Name: value", std::nullopt},
      {"X-Split: a\r\nInjected: b", std::nullopt},
      // RFC 9110 section 5.5: no control byte but tab in a value, so what is read can be
      // stored in the queue file and sent unchanged.
      {"X-Token: a\x01"
       "b",
       std::nullopt},
      {"Cookie: sid=\x1bx", std::nullopt},
      {"X-Del: a\x7f", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadHeaderLine(c.line), c.expected) << c.line;
  }
}

TEST(HeaderFields, SettingReplacesByNameAndCookiesJoinOnlyWhenAsked) {
  HeaderFields pasted;
  pasted.SetJoiningCookies({"referer", "https://a.example/"});
  pasted.SetJoiningCookies({"Cookie", "a=1"});
  pasted.SetJoiningCookies({"Referer", "https://b.example/"});
  pasted.SetJoiningCookies({"cookie", "b=2"});
  EXPECT_EQ(pasted, (HeaderFields{{"referer", "https://b.example/"}, {"Cookie", "a=1; b=2"}}));
  EXPECT_EQ(FieldNames(pasted), "referer, Cookie");

  // Given on the command line over a pasted command: a field replaces the pasted one of its
  // name, the cookie too.
  const HeaderFields given = {{"COOKIE", "c=3"}, {"X-Extra", "1"}};
  EXPECT_EQ(Overlay(pasted, given),
            (HeaderFields{{"referer", "https://b.example/"}, {"Cookie", "c=3"}, {"X-Extra", "1"}}));
  HeaderFields removed = Overlay(pasted, given);
  removed.Remove("cookie");
  EXPECT_FALSE(removed.Has("Cookie"));
  EXPECT_TRUE(removed.Has("x-extra"));
}

// A pasted command may carry tens of thousands of fields; setting each must not scan the rest.
TEST(HeaderFields, SettingManyDistinctFieldsIsLinear) {
  const auto start = std::chrono::steady_clock::now();
  HeaderFields fields;
  for (int i = 0; i < 40000; ++i) {
    fields.SetJoiningCookies({"X-Field-" + std::to_string(i), "v"});
  }
  EXPECT_EQ(fields.size(), 40000u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Cookies and credentials belong to the site the user copied them from; the CDN that serves
// the segments gets the page's Referer but not the session.
TEST(HeaderFields, SecretsGoOnlyToTheSchemeHostAndPortOfTheTaskAddress) {
  const HeaderFields fields = {{"Referer", "https://site.example/"},
                               {"Cookie", "sid=s3cret"},
                               {"authorization", "Bearer t0ken"}};
  const HeaderFields publicOnly = {{"Referer", "https://site.example/"}};
  const std::string origin = "https://site.example:8443/video/index.m3u8?t=1";
  struct Case {
    const char* url;
    bool secrets;
  };
  const Case cases[] = {
      {"https://Site.Example:8443/video/seg1.ts", true},
      {"https://site.example:8443/key.bin", true},
      {"http://site.example:8443/seg1.ts", false},
      {"https://site.example/seg1.ts", false},
      {"https://cdn.example:8443/seg1.ts", false},
      {"https://site.example.evil.test:8443/seg1.ts", false},
      {"not an address", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldsFor(fields, origin, c.url), c.secrets ? fields : publicOnly) << c.url;
  }
  EXPECT_TRUE(FieldsFor({}, origin, "https://site.example/a").empty());
}

}  // namespace
}  // namespace vantrel::net
