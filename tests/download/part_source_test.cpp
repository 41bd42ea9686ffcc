/*
 * Tests how a part's source is read from a response's header fields, and when a later range answer
 * may continue a part already stored. PartSourceOf picks a validator and a length, and PartLabelOf
 * and ReadPartLabel must round-trip that source. ContinuesPart then checks each answer against the
 * source.
 */
#include "download/part_source.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// RFC 9110 section 13.1.5: If-Range takes a strong entity tag or a date.
TEST(PartSource, TheValidatorIsAStrongTagElseTheDate) {
  const std::string date = "Sun, 13 Dec 2026 10:00:00 GMT";
  struct Case {
    const char* name;
    net::HeaderFields answer;
    std::optional<PartSource> expected;
  };
  // A weak tag gives way to the date, and a missing Content-Length becomes -1. A length alone
  // still makes a source; with none of the three there is none.
  const Case cases[] = {
      {"strong tag",
       {{"ETag", "\"v1\""}, {"Last-Modified", date}, {"Content-Length", "9"}},
       PartSource{"\"v1\"", 9}},
      {"weak tag", {{"ETag", "W/\"v1\""}, {"Last-Modified", date}}, PartSource{date, -1}},
      {"length only", {{"Content-Length", "100"}}, PartSource{"", 100}},
      {"nothing to tell versions by", {{"Content-Type", "video/mp2t"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<PartSource> source = PartSourceOf(c.answer);
    EXPECT_EQ(source, c.expected);
    if (source) {
      // Any source that was read must come back unchanged from its own label.
      EXPECT_EQ(ReadPartLabel(PartLabelOf(*source)), source);
    }
  }
  EXPECT_EQ(ReadPartLabel(""), std::nullopt);
  // One malformed length makes the whole label unreadable.
  EXPECT_EQ(ReadPartLabel("validator: x\nlength: 12x\n"), std::nullopt);
}

TEST(PartSource, OnlyTheRestOfTheSameVersionContinuesAPart) {
  const PartSource tagged{"\"v1\"", 1000};
  const PartSource dated{"Sun, 13 Dec 2026 10:00:00 GMT", -1};
  // Bytes 400 through 999 of 1000: exactly what is left once 400 bytes are stored.
  const net::ContentRange rest{400, 999, 1000};
  struct Case {
    const char* name;
    const PartSource& source;
    net::ContentRange range;
    net::HeaderFields answer;
    bool continues;
  };
  // The range must start where the part ends, reach the last byte, and have a known total equal to
  // the source's length. A missing validator is accepted; a different one is not.
  const Case cases[] = {
      {"the rest, same tag", tagged, rest, {{"ETag", "\"v1\""}}, true},
      {"the rest, no tag named", tagged, rest, {}, true},
      {"another tag", tagged, rest, {{"ETag", "\"v2\""}}, false},
      {"another length", tagged, {400, 1099, 1100}, {{"ETag", "\"v1\""}}, false},
      {"not from the end of the part", tagged, {300, 999, 1000}, {}, false},
      {"not to the end", tagged, {400, 899, 1000}, {}, false},
      {"unknown total", tagged, {400, 999, -1}, {}, false},
      {"same date", dated, rest, {{"Last-Modified", dated.validator}}, true},
      {"another date", dated, rest, {{"Last-Modified", "Mon, 14 Dec 2026 10:00:00 GMT"}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContinuesPart(c.source, 400, c.range, c.answer), c.continues) << c.name;
  }
}

}  // namespace
}  // namespace vantrel
