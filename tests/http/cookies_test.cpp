/*
 * Table tests for three cookie-jar helpers. CleanCookieJar strips "Cookie:" prefixes from a stored
 * jar. CollectResponseCookies pulls the first name=value pair out of each Set-Cookie response
 * header. MergeCookieJars combines the two into the jar for the next request. Each case is named
 * through SCOPED_TRACE so a failing row can be identified.
 */
#include "http/cookies.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(CleanCookieJar, RemovesEveryCookiePrefix) {
  struct Case {
    const char* name;
    Text jar;
    Text expected;
  };
  // The prefix is matched in any letter case and only together with its colon, and every
  // occurrence is removed. Only the prefix text goes; a following space stays, so "Cookie: a=1"
  // becomes " a=1".
  const Case cases[] = {
      {"prefix removed, space kept", "Cookie: a=1", " a=1"},
      {"any letter case, every occurrence", "COOKIE:a=1; cookie:b=2", "a=1; b=2"},
      {"without a colon it stays", "Cookie a=1", "Cookie a=1"},
      {"plain jar unchanged", " a=1 ", " a=1 "},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CleanCookieJar(c.jar), c.expected);
  }
}

TEST(CollectResponseCookies, TakesTheFirstPairOfEachSetCookieLine) {
  struct Case {
    const char* name;
    Text headers;
    Text expected;
  };
  // Collection is strict: only "Set-Cookie: ", spelt exactly and followed by a space, is
  // recognised. From each such line the text before the first ';' is trimmed and kept, and pairs
  // are joined with "; ". For example "Set-Cookie: a=1; path=/" and "Set-Cookie: b=2" give "a=1;
  // b=2".
  const Case cases[] = {
      {"attributes dropped, order kept",
       "Content-Length: 0\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2", "a=1; b=2"},
      {"other letter case not collected", "set-cookie: x=1\r\nSet-Cookie: y=2", "y=2"},
      {"no space after the colon not collected", "Set-Cookie:x=1", ""},
      {"trailing semicolon", "Set-Cookie: a=1;", "a=1"},
      {"value with spaces trimmed", "Set-Cookie:   a=1   ", "a=1"},
      {"Set-Cookie2 is another header", "Set-Cookie2: a=1", ""},
      {"none", "Content-Type: text/plain", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CollectResponseCookies(c.headers), c.expected);
  }
}

TEST(MergeCookieJars, NewValuesFirstThenTheOldOnesTheyLack) {
  struct Case {
    const char* name;
    Text oldJar;
    Text responseCookies;
    Text expected;
  };
  // The response cookies come first, then each old item whose trimmed name is not among them.
  // "a=1; b=2" merged with "b=3; c=4" gives "b=3; c=4", and then a=1, because b is already
  // present. A value of "deleted" removes that name. Only items that repeat with identical text
  // are dropped, so x=1 and x=2 both stay.
  const Case cases[] = {
      {"new values replace old ones", "a=1; b=2", "b=3; c=4", "b=3; c=4; a=1"},
      {"deleted cookies disappear", "a=1; b=2", "a=deleted", "b=2"},
      {"a deleted old cookie disappears", "a=deleted; b=2", "", "b=2"},
      {"repeated old names keep the first", "a=1; a=2", "", "a=1"},
      {"identical repeats removed", "a=1; a=1", "", "a=1"},
      {"identical new repeats removed", "", "x=1; x=1", "x=1"},
      {"same new name, other value, both kept", "", "x=1; x=2", "x=1; x=2"},
      {"names compare case-sensitively", "A=1", "a=2", "a=2; A=1"},
      {"names are trimmed", "a=1", " a =2", "a =2"},
      {"item without equals named by itself", "flag; a=1", "flag", "flag; a=1"},
      {"trailing semicolon", "a=1;", "b=2;", "b=2; a=1"},
      {"blanks trimmed", "  a=1  ", "", "a=1"},
      {"both empty", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MergeCookieJars(c.oldJar, c.responseCookies), c.expected);
  }
}

}  // namespace
}  // namespace vantrel
