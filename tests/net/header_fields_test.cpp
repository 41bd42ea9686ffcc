#include "http/request_headers.h"

#include <gtest/gtest.h>

#include <optional>

namespace vantrel {
namespace {

TEST(RequestHeaders, ReadHeaderLine) {
  struct Case {
    const char* line;
    std::optional<HeaderField> expected;
  };
  const Case cases[] = {
      {"Referer: https://site.example/page", HeaderField{"Referer", "https://site.example/page"}},
      {"  cookie :  a=1; b=2  ", HeaderField{"cookie", "a=1; b=2"}},
      {"X-Empty:", HeaderField{"X-Empty", ""}},
      {"Authorization: Bearer a:b:c", HeaderField{"Authorization", "Bearer a:b:c"}},
      {"no colon here", std::nullopt},
      {": value", std::nullopt},
      {"Bad Name: value", std::nullopt},
      {"X-Split: a\r\nInjected: b", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadHeaderLine(c.line), c.expected) << c.line;
  }
}

TEST(RequestHeaders, LaterFieldsReplaceEarlierOnesAndCookiesJoin) {
  HeaderFields fields;
  SetHeaderField(fields, {"referer", "https://a.example/"});
  SetHeaderField(fields, {"Cookie", "a=1"});
  SetHeaderField(fields, {"Referer", "https://b.example/"});
  SetHeaderField(fields, {"cookie", "b=2"});
  const HeaderFields expected = {{"referer", "https://b.example/"}, {"Cookie", "a=1; b=2"}};
  EXPECT_EQ(fields, expected);
  EXPECT_EQ(HeaderNames(fields), "referer, Cookie");
}

// Cookies and credentials belong to the site the user copied them from; the CDN that serves
// the segments gets the page's Referer but not the session.
TEST(RequestHeaders, SecretsGoOnlyToTheHostAndPortOfTheTaskAddress) {
  const HeaderFields fields = {{"Referer", "https://site.example/"},
                               {"Cookie", "sid=s3cret"},
                               {"authorization", "Bearer t0ken"}};
  const std::string all =
      "Referer: https://site.example/\r\nCookie: sid=s3cret\r\nauthorization: Bearer t0ken";
  const std::string public_only = "Referer: https://site.example/";
  struct Case {
    const char* url;
    std::string expected;
  };
  const Case cases[] = {
      {"https://Site.Example/video/seg1.ts", all},
      {"https://site.example:443/key.bin", all},
      {"https://cdn.example/seg1.ts", public_only},
      {"https://site.example:8443/seg1.ts", public_only},
      {"http://site.example/seg1.ts", public_only},
      {"https://site.example.evil.test/seg1.ts", public_only},
      {"not an address", public_only},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeaderBlockFor(fields, "https://site.example/video/index.m3u8?t=1", c.url),
              c.expected)
        << c.url;
  }
  EXPECT_EQ(HeaderBlockFor({}, "https://site.example/", "https://site.example/a"), "");
}

}  // namespace
}  // namespace vantrel
