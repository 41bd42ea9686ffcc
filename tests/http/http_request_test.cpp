/*
 * Drives HttpRequest through a RecordingRequestObject, which the createObject or sessionObject
 * option hands in, and compares the recorded calls. The expected sequence sets timeouts, then the
 * proxy, then Open and its options, then credentials and headers, then the body sink and abort
 * check, then Send. After that come the reads of the body, the headers, the status and the
 * completion flag. The remaining cases check each option in isolation: method numbers, timeouts,
 * body choice, proxy credentials and header switches. They also cover the cookie jar, the output
 * pointers, and what happens when no object or an empty session object is supplied.
 */
#include "http/http_request.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "recording_request_object.h"

namespace vantrel {
namespace {

using test::RecordingRequestObject;
using Calls = std::vector<std::string>;

constexpr char kUrl[] = "http://h/x.m3u8";

// Runs HttpRequest against a new recording object and returns that object.
std::shared_ptr<RecordingRequestObject> Record(
    HttpRequestOptions options,
    std::shared_ptr<RecordingRequestObject> object = std::make_shared<RecordingRequestObject>()) {
  // The factory hands back the caller's object, so the test can still read its calls after
  // HttpRequest returns.
  options.createObject = [object] { return object; };
  HttpRequest(kUrl, options);
  return object;
}

// With no options the timeouts are 15 seconds, the four default headers are sent, and Send still
// runs with an empty text body.
TEST(HttpRequest, DefaultGetCallsInOrder) {
  const auto object = Record({});
  const Calls expected = {
      "SetTimeouts(15000, 15000, 15000, 15000)",
      "Open(GET, http://h/x.m3u8, false)",
      "Option(4, 13056)",
      "SetRequestHeader(Accept, */*)",
      "SetRequestHeader(Referer, http://h/x.m3u8)",
      "SetRequestHeader(Accept-Language, zh-cn)",
      "SetRequestHeader(User-Agent, Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1))",
      "Send(text: )",
      "ResponseBody",
      "GetAllResponseHeaders",
      "Status",
      "Complete",
  };
  EXPECT_EQ(object->calls, expected);
}

// This case fixes where each option lands. The proxy is set before Open, and the extra Option call
// follows Open directly. Proxy-Authorization precedes the cookie, which is sent cleaned as " a=1".
// The caller's header is title-cased to X-One before the defaults, and the POST content type comes
// last. The sink and abort check are installed just before Send.
TEST(HttpRequest, EveryOptionInItsPlace) {
  Text cookies = "Cookie: a=1";
  const auto object = Record({.method = 1,
                              .postText = "q=1",
                              .cookies = &cookies,
                              .headers = "x-one: 1",
                              .noRedirect = true,
                              .proxy = "127.0.0.1:3128",
                              .timeoutSeconds = 2,
                              .proxyUser = "u",
                              .proxyPassword = "p",
                              .bodySink = [](const unsigned char*, std::size_t) { return true; },
                              .abortCheck = [] { return false; }});
  const Calls expected = {
      "SetTimeouts(2000, 2000, 2000, 2000)",
      "SetProxy(2, 127.0.0.1:3128)",
      "Open(POST, http://h/x.m3u8, false)",
      "Option(6, 0)",
      "Option(4, 13056)",
      "SetCredentials(u, p, 1)",
      "SetRequestHeader(Proxy-Authorization, Basic dTpw)",
      "SetRequestHeader(Cookie,  a=1)",
      "SetRequestHeader(X-One, 1)",
      "SetRequestHeader(Accept, */*)",
      "SetRequestHeader(Referer, http://h/x.m3u8)",
      "SetRequestHeader(Accept-Language, zh-cn)",
      "SetRequestHeader(User-Agent, Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1))",
      "SetRequestHeader(Content-Type, application/x-www-form-urlencoded)",
      "SetBodySink",
      "SetAbortCheck",
      "Send(text: q=1)",
      "ResponseBody",
      "GetAllResponseHeaders",
      "Status",
      "Complete",
  };
  EXPECT_EQ(object->calls, expected);
}

TEST(HttpRequest, MethodNumbers) {
  struct Case {
    int method;
    const char* open;
  };
  // Numbers 0 to 7 choose a method; any other number, including 8, 9 and -1, falls back to GET.
  const Case cases[] = {
      {0, "Open(GET, http://h/x.m3u8, false)"},     {1, "Open(POST, http://h/x.m3u8, false)"},
      {2, "Open(HEAD, http://h/x.m3u8, false)"},    {3, "Open(PUT, http://h/x.m3u8, false)"},
      {4, "Open(OPTIONS, http://h/x.m3u8, false)"}, {5, "Open(DELETE, http://h/x.m3u8, false)"},
      {6, "Open(TRACE, http://h/x.m3u8, false)"},   {7, "Open(CONNECT, http://h/x.m3u8, false)"},
      {8, "Open(GET, http://h/x.m3u8, false)"},     {9, "Open(GET, http://h/x.m3u8, false)"},
      {-1, "Open(GET, http://h/x.m3u8, false)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const auto object = Record({.method = c.method});
    EXPECT_EQ(object->CallsStartingWith("Open"), Calls{c.open});
    // Only a real POST gets the default form content type.
    EXPECT_EQ(object->CallsStartingWith("SetRequestHeader(Content-Type").size(),
              c.method == 1 ? 1u : 0u);
  }
}

TEST(HttpRequest, Timeouts) {
  struct Case {
    const char* name;
    int timeoutSeconds;
    Calls expected;
  };
  // Seconds are turned into milliseconds, so 2 becomes 2000. Zero and negatives other than -1 mean
  // 15 seconds, and -1 skips SetTimeouts entirely.
  const Case cases[] = {
      {"0 means 15 s", 0, {"SetTimeouts(15000, 15000, 15000, 15000)"}},
      {"2 s", 2, {"SetTimeouts(2000, 2000, 2000, 2000)"}},
      {"-1 keeps the object's own", -1, {}},
      {"other negatives mean 15 s", -7, {"SetTimeouts(15000, 15000, 15000, 15000)"}},
      // Seconds times 1000 would overflow an int; the longest wait is kept instead.
      {"huge values are capped",
       INT_MAX,
       {"SetTimeouts(2147483647, 2147483647, 2147483647, 2147483647)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Record({.timeoutSeconds = c.timeoutSeconds})->CallsStartingWith("SetTimeouts"),
              c.expected);
  }
}

TEST(HttpRequest, BodyChoice) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    Text postText;
    Bytes postBytes;
    std::string expected;
  };
  // The "s" suffix keeps the embedded NUL in the expected string; a plain literal would stop at it
  // and give "Send(bytes: b".
  const Case cases[] = {
      {"bytes win over text", "text", Bytes{'b', 0, 'c'}, "Send(bytes: b\0c)"s},
      {"text when no bytes", "text", {}, "Send(text: text)"},
      {"empty text without a body", "", {}, "Send(text: )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto object = Record({.method = 1, .postText = c.postText, .postBytes = c.postBytes});
    EXPECT_EQ(object->CallsStartingWith("Send"), Calls{c.expected});
  }
}

TEST(HttpRequest, ProxyCredentials) {
  struct Case {
    const char* name;
    Text proxy;
    Text user;
    int target;
    Calls expected;
  };
  // Credentials are set only when both a proxy and a user are given. The Proxy-Authorization
  // header is added only for target 1. Default headers are turned off so the only header calls
  // left are the credential ones.
  const Case cases[] = {
      {"proxy and user",
       "p:1",
       "u",
       1,
       {"SetCredentials(u, pw, 1)", "SetRequestHeader(Proxy-Authorization, Basic dTpwdw==)"}},
      {"credentials for the server send no proxy header",
       "p:1",
       "u",
       0,
       {"SetCredentials(u, pw, 0)"}},
      {"no proxy, no credentials", "", "u", 1, {}},
      {"no user, no credentials", "p:1", "", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto object = Record({.proxy = c.proxy,
                                .proxyUser = c.user,
                                .proxyPassword = "pw",
                                .credentialTarget = c.target,
                                .addDefaultHeaders = false});
    Calls credentials = object->CallsStartingWith("SetCredentials");
    for (const std::string& call : object->CallsStartingWith("SetRequestHeader")) {
      credentials.push_back(call);
    }
    EXPECT_EQ(credentials, c.expected);
  }
}

TEST(HttpRequest, HeaderSwitches) {
  struct Case {
    const char* name;
    Text headers;
    bool addDefaults;
    bool normalize;
    Calls expected;
  };
  // With both switches off, the block is still split into lines: "b" has no colon and is dropped,
  // and keep-alive is skipped among several lines. With defaults on but no normalising, only
  // Accept-Language is added, because the lower-case accept, referer and user-agent names satisfy
  // the case-insensitive probe.
  const Case cases[] = {
      {"both off: the block as given",
       "x-a: 1\r\nConnection: keep-alive\r\nb",
       false,
       false,
       {"SetRequestHeader(x-a, 1)"}},
      {"a lone keep-alive line is sent",
       "Connection: keep-alive",
       false,
       false,
       {"SetRequestHeader(Connection, keep-alive)"}},
      {"names normalised without defaults",
       "x-a: 1\r\nreferer: r",
       false,
       true,
       {"SetRequestHeader(X-A, 1)", "SetRequestHeader(Referer, r)"}},
      {"defaults without normalising",
       "accept: a\r\nreferer: r\r\nuser-agent: u",
       true,
       false,
       {"SetRequestHeader(accept, a)", "SetRequestHeader(referer, r)",
        "SetRequestHeader(user-agent, u)", "SetRequestHeader(Accept-Language, zh-cn)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto object = Record({.headers = c.headers,
                                .addDefaultHeaders = c.addDefaults,
                                .normalizeHeaderNames = c.normalize});
    EXPECT_EQ(object->CallsStartingWith("SetRequestHeader"), c.expected);
  }
}

TEST(HttpRequest, ResponseOutputs) {
  auto object = std::make_shared<RecordingRequestObject>();
  object->body = {'o', 'k'};
  object->status = 404;
  object->complete = false;
  object->headers = "Content-Length: 2\r\nSet-Cookie: s=1; path=/\r\nSet-Cookie: t=2";
  // Every output starts with a value HttpRequest must overwrite. Status -5 and complete true are
  // replaced by the object's 404 and false, and the Set-Cookie lines give "s=1; t=2".
  Text responseHeaders = "old";
  Text responseCookies = "old";
  int status = -5;
  bool complete = true;
  const Bytes body = HttpRequest(kUrl, {.responseCookies = &responseCookies,
                                        .responseHeaders = &responseHeaders,
                                        .statusCode = &status,
                                        .bodyComplete = &complete,
                                        .createObject = [object] { return object; }});
  EXPECT_EQ(body, (Bytes{'o', 'k'}));
  EXPECT_EQ(responseHeaders, object->headers);
  EXPECT_EQ(responseCookies, "s=1; t=2");
  EXPECT_EQ(status, 404);
  EXPECT_FALSE(complete);
}

TEST(HttpRequest, CookieJar) {
  struct Case {
    const char* name;
    Text jar;
    Text setCookies;
    bool merge;
    const char* sent;
    Text jarAfter;
    Text responseCookies;
  };
  // The jar is cleaned before sending and an empty jar still sends an empty Cookie header. With
  // merging on, the jar becomes the merge result; with it off, the jar keeps only its cleaned
  // text, while the response cookies are reported either way.
  const Case cases[] = {
      {"cleaned, sent and merged", "Cookie: a=1; b=2", "Set-Cookie: b=3\r\nSet-Cookie: c=4", true,
       "SetRequestHeader(Cookie,  a=1; b=2)", "b=3; c=4; a=1", "b=3; c=4; a=1"},
      {"an empty jar is still sent", "", "Set-Cookie: c=4", true, "SetRequestHeader(Cookie, )",
       "c=4", "c=4"},
      {"deleted by the server", "a=1; b=2", "Set-Cookie: a=deleted; expires=0", true,
       "SetRequestHeader(Cookie, a=1; b=2)", "b=2", "b=2"},
      {"no merge: the cleaned jar stays", "cookie:a=1", "Set-Cookie: c=4", false,
       "SetRequestHeader(Cookie, a=1)", "a=1", "c=4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = std::make_shared<RecordingRequestObject>();
    object->headers = c.setCookies;
    Text jar = c.jar;
    Text responseCookies;
    Record({.cookies = &jar,
            .responseCookies = &responseCookies,
            .mergeCookies = c.merge,
            .addDefaultHeaders = false},
           object);
    EXPECT_EQ(object->CallsStartingWith("SetRequestHeader"), Calls{c.sent});
    EXPECT_EQ(jar, c.jarAfter);
    EXPECT_EQ(responseCookies, c.responseCookies);
  }
}

// A null cookies pointer sends no Cookie header at all, unlike an empty jar.
TEST(HttpRequest, NoCookieHeaderWithoutAJar) {
  const auto object = Record({.addDefaultHeaders = false});
  EXPECT_TRUE(object->CallsStartingWith("SetRequestHeader").empty());
}

TEST(HttpRequest, NoObjectLeavesTheOutputsAlone) {
  Text cookies = "Cookie: a=1";
  Text responseHeaders = "before";
  Text responseCookies = "before";
  int status = 7;
  bool complete = true;
  // The factory returns an empty object, so nothing is sent: the body is empty and every output,
  // even the uncleaned jar, keeps its old value.
  const Bytes body = HttpRequest(kUrl, {.cookies = &cookies,
                                        .responseCookies = &responseCookies,
                                        .responseHeaders = &responseHeaders,
                                        .statusCode = &status,
                                        .bodyComplete = &complete,
                                        .createObject = [] { return SessionObject(); }});
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(cookies, "Cookie: a=1");
  EXPECT_EQ(responseHeaders, "before");
  EXPECT_EQ(responseCookies, "before");
  EXPECT_EQ(status, 7);
  EXPECT_TRUE(complete);
}

TEST(HttpRequest, EmptySessionObjectFailsEveryCall) {
  bool created = false;
  Text responseHeaders = "before";
  int status = 7;
  SessionObject session;
  // An empty session object is taken in place of a created one, so the factory is never called.
  // Unlike the no-object case, this resets the headers to "" and the status to 0.
  const Bytes body = HttpRequest(kUrl, {.responseHeaders = &responseHeaders,
                                        .statusCode = &status,
                                        .sessionObject = session,
                                        .createObject = [&] {
                                          created = true;
                                          return SessionObject();
                                        }});
  EXPECT_TRUE(body.empty());
  EXPECT_FALSE(created);
  EXPECT_EQ(responseHeaders, "");
  EXPECT_EQ(status, 0);
}

TEST(HttpRequest, SessionObjectIsUsedAndKeptByTheCaller) {
  auto recording = std::make_shared<RecordingRequestObject>();
  recording->status = 200;
  SessionObject session = recording;
  int status = 0;
  HttpRequest(kUrl, {.statusCode = &status, .sessionObject = session, .createObject = [] {
                       return SessionObject();
                     }});
  EXPECT_EQ(status, 200);
  EXPECT_EQ(recording->CallsStartingWith("Open").size(), 1u);
  // HttpRequest does not keep the session object, so only the test's pointer and the caller's
  // variable hold it.
  EXPECT_EQ(recording.use_count(), 2);  // ours and the caller's variable, nothing kept

  ReleaseAutomationObject(session);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(recording.use_count(), 1);
  // Releasing an already null session leaves it null.
  ReleaseAutomationObject(session);
  EXPECT_EQ(session, nullptr);
}

}  // namespace
}  // namespace vantrel
