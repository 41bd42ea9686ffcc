/*
 * Table tests for the header-block helpers used to build a request. Blocks are header lines joined
 * by "\r\n". AppendDefaultHeaders adds the browser-like defaults a block lacks.
 * TitleCaseHeaderNames normalises the names, and HeaderName and HeaderValue split a single line.
 * ApplyHeaders turns a block into SetRequestHeader calls on a RecordingRequestObject.
 * BasicProxyAuthorization builds the proxy credential value.
 */
#include "http/headers.h"

#include <gtest/gtest.h>

#include "recording_request_object.h"

namespace vantrel {
namespace {

// The exact User-Agent line AppendDefaultHeaders appends; the expected blocks below are built from
// it.
constexpr char kUserAgent[] = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

TEST(AppendDefaultHeaders, AddsOnlyTheMissingDefaults) {
  const Text url = "http://h/a.m3u8";
  // The defaults come in a fixed order: Accept, Referer with the request URL, Accept-Language,
  // User-Agent. Each is added with a leading "\r\n", so appending to an empty block leaves an
  // empty first line.
  const Text allDefaults =
      ConcatText("\r\nAccept: */*\r\nReferer: ", url, "\r\nAccept-Language: zh-cn\r\n", kUserAgent);
  struct Case {
    const char* name;
    Text block;
    int method;
    Text expected;
  };
  // A default is skipped when its name followed by a colon appears anywhere in the block, in any
  // letter case. That is why "X-Referer: a" suppresses Referer, while "Accept-Language: de" does
  // not suppress Accept, since it never contains "accept:". Only method 1 also gets the form
  // Content-Type, and only if none is present.
  const Case cases[] = {
      {"empty GET gets all four", "", 0, allDefaults},
      {"POST also gets a form content type", "", 1,
       allDefaults + "\r\nContent-Type: application/x-www-form-urlencoded"},
      {"HEAD gets no content type", "", 2, allDefaults},
      {"the probe ignores case", "accept: text/plain", 0,
       ConcatText("accept: text/plain\r\nReferer: ", url, "\r\nAccept-Language: zh-cn\r\n",
                  kUserAgent)},
      {"the probe is found inside another header", "X-Referer: a", 0,
       ConcatText("X-Referer: a\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n", kUserAgent)},
      {"a POST content type is kept",
       ConcatText("content-type: text/plain\r\nAccept: a\r\nReferer: r\r\n",
                  "Accept-Language: en\r\n", kUserAgent),
       1,
       ConcatText("content-type: text/plain\r\nAccept: a\r\nReferer: r\r\n",
                  "Accept-Language: en\r\n", kUserAgent)},
      {"a caller's header comes first", "Accept-Language: de", 0,
       ConcatText("Accept-Language: de\r\nAccept: */*\r\nReferer: ", url, "\r\n", kUserAgent)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AppendDefaultHeaders(c.block, c.method, url), c.expected);
  }
}

TEST(TitleCaseHeaderNames, CapitalisesEachWordOfTheName) {
  struct Case {
    const char* name;
    Text block;
    Text expected;
  };
  // The first byte of a name and each byte after a dash are upper-cased, and other bytes are left
  // alone: "x-API-key" becomes "X-API-Key". Lines without a colon and empty lines are dropped, and
  // the rest are rejoined with "\r\n".
  const Case cases[] = {
      {"two words", "content-type: text/html", "Content-Type: text/html"},
      {"later letters kept", "x-API-key: 1", "X-API-Key: 1"},
      {"one word", "accept: a-b-c", "Accept: a-b-c"},
      {"leading dash", "-x: 1", "-X: 1"},
      {"trailing dash", "x-: 1", "X-: 1"},
      {"double dash", "a--b: 1", "A--B: 1"},
      {"line without a colon dropped", "garbage\r\nhost: h", "Host: h"},
      {"leading empty line dropped", "\r\naccept: */*\r\nreferer: r", "Accept: */*\r\nReferer: r"},
      {"space before the colon kept", "x-y : 1", "X-Y : 1"},
      {"non-letter first byte unchanged", "\xD3\xC3-a: 1", "\xD3\xC3-A: 1"},
      {"empty name", ": v", ": v"},
      {"empty block", "", ""},
      {"nothing left", "garbage", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TitleCaseHeaderNames(c.block), c.expected);
  }
}

TEST(HeaderNameAndValue, SplitAtTheFirstColon) {
  struct Case {
    const char* name;
    Text line;
    Text headerName;
    Text headerValue;
  };
  // Only the first colon splits, so a URL's port stays in the value. Both parts are trimmed, and a
  // line with no colon gives two empty strings.
  const Case cases[] = {
      {"plain", "Accept: */*", "Accept", "*/*"},
      {"blanks trimmed", "  Host  :  h  ", "Host", "h"},
      {"value with colons", "Referer: http://h:8/x", "Referer", "http://h:8/x"},
      {"no colon", "garbage", "", ""},
      {"empty name", ":v", "", "v"},
      {"empty value", "X-Empty:", "X-Empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HeaderName(c.line), c.headerName);
    EXPECT_EQ(HeaderValue(c.line), c.headerValue);
  }
}

TEST(ApplyHeaders, SetsEachLineInOrder) {
  struct Case {
    const char* name;
    Text block;
    std::vector<std::string> expected;
  };
  // Every line with a colon becomes one SetRequestHeader call, in order. "Connection: keep-alive",
  // spelt exactly, is skipped in a block of several lines, but a block that is only that line
  // still sends it.
  const Case cases[] = {
      {"lines in order, keep-alive skipped",
       "\r\nA: 1\r\nConnection: keep-alive\r\nB: 2",
       {"SetRequestHeader(A, 1)", "SetRequestHeader(B, 2)"}},
      {"keep-alive compared case-sensitively",
       "Connection: Keep-Alive\r\nconnection: keep-alive",
       {"SetRequestHeader(Connection, Keep-Alive)", "SetRequestHeader(connection, keep-alive)"}},
      {"a single line is sent as it is",
       "Connection: keep-alive",
       {"SetRequestHeader(Connection, keep-alive)"}},
      {"lines without a colon set nothing", "garbage\r\nA: 1\r\n", {"SetRequestHeader(A, 1)"}},
      {"a single line without a colon sets nothing", "garbage", {}},
      {"an empty block sets nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RecordingRequestObject object;
    ApplyHeaders(c.block, object);
    EXPECT_EQ(object.calls, c.expected);
  }
}

TEST(BasicProxyAuthorization, EncodesTheGbkBytesInBase64) {
  struct Case {
    const char* name;
    Text user;
    Text password;
    Text expected;
  };
  // The value is "Basic " followed by base64 of user, colon and password. The colon is encoded
  // even when the password or both parts are empty.
  const Case cases[] = {
      {"user and password", "user", "pass", "Basic dXNlcjpwYXNz"},
      {"empty password keeps the colon", "user", "", "Basic dXNlcjo="},
      {"both empty", "", "", "Basic Og=="},
      {"GBK bytes", "\xD3\xC3\xBB\xA7", "\xC3\xDC", "Basic 08O7pzrD3A=="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BasicProxyAuthorization(c.user, c.password), c.expected);
  }
}

}  // namespace
}  // namespace vantrel
