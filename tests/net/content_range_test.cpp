#include "net/content_range.h"

#include <gtest/gtest.h>

namespace vantrel::net {
namespace {

// RFC 9110 section 14.4: "bytes first-last/total", the unit compared ignoring case (section
// 14.1), the total "*" when unknown.
TEST(ContentRange, ReadsTheWholeValueOrNothing) {
  struct Case {
    const char* value;
    std::optional<ContentRange> expected;
  };
  const Case cases[] = {
      {"bytes 100-199/1000", ContentRange{100, 199, 1000}},
      {"BYTES 100-199/1000", ContentRange{100, 199, 1000}},
      {"  bytes 0-0/1 ", ContentRange{0, 0, 1}},
      {"bytes 5-9/*", ContentRange{5, 9, -1}},
      {"bytes 100-199/1000x", std::nullopt},
      {"bytes 100-199/1000 trailing", std::nullopt},
      {"bytes 100-99/1000", std::nullopt},
      {"bytes 100-199/150", std::nullopt},
      {"bytes */1000", std::nullopt},
      {"bytes -1-5/10", std::nullopt},
      {"items 1-2/3", std::nullopt},
      {"bytes 1-2", std::nullopt},
      {"bytes 99999999999999999999-1/2", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadContentRange(c.value), c.expected) << c.value;
  }
}

// A field of another name that ends in "Content-Range" is not it.
TEST(ContentRange, IsFoundByItsWholeName) {
  HeaderFields answer;
  answer.Append({"X-Content-Range", "bytes 0-9/10"});
  EXPECT_EQ(ContentRangeOf(answer), std::nullopt);
  answer.Append({"content-range", "bytes 100-199/1000"});
  EXPECT_EQ(ContentRangeOf(answer), (ContentRange{100, 199, 1000}));
}

}  // namespace
}  // namespace vantrel::net
