#include "http/curl_request_object.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "http/http_request.h"
#include "runtime/encoding.h"
#include "support/local_server.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::LocalServer;
using test::ScriptedResponse;

std::string AsString(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string PatternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  }
  return bytes;
}

struct Outcome {
  std::string body;
  int status = -1;
  Text headers = "unset";
  bool complete = true;
};

Outcome Fetch(const Text& url, HttpRequestOptions options = {}) {
  Outcome outcome;
  options.statusCode = &outcome.status;
  options.responseHeaders = &outcome.headers;
  options.bodyComplete = &outcome.complete;
  outcome.body = AsString(HttpRequest(url, options));
  return outcome;
}

// Fetches url `requests` times from `threads` threads at once; the number of answers that
// were not "segment".
int FetchInParallel(const Text& url, int requests, int threads) {
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      while (next.fetch_add(1) < requests) {
        if (AsString(HttpRequest(url)) != "segment") {
          ++failures;
        }
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  return failures.load();
}

class HttpExchange : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()); }

  test::TempDir root;
  LocalServer server{{.root = root.path()}};
};

TEST_F(HttpExchange, GetReturnsTheBodyStatusAndHeaderBlock) {
  const std::string content = PatternBytes(1000);
  test::WriteFileBytes(root.File("seg.ts"), content);
  const Outcome got = Fetch(server.Url("/seg.ts"));
  EXPECT_EQ(got.body, content);
  EXPECT_EQ(got.status, 200);
  EXPECT_TRUE(got.complete);
  EXPECT_FALSE(got.headers.starts_with("HTTP/"));
  EXPECT_NE(got.headers.find("Content-Length: 1000\r\n"), std::string::npos);
  EXPECT_FALSE(got.headers.ends_with("\r\n"));

  const std::string request = server.LastRequest("/seg.ts");
  EXPECT_TRUE(request.starts_with("GET /seg.ts HTTP/1.1\r\n")) << request;
  for (const std::string& line :
       {std::string("Accept: */*"), "Referer: " + server.Url("/seg.ts"),
        std::string("Accept-Language: zh-cn"),
        std::string("User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)")}) {
    EXPECT_NE(request.find("\r\n" + line + "\r\n"), std::string::npos) << line;
  }
}

TEST_F(HttpExchange, Redirects) {
  server.Script("/final", {{.body = "final"}});
  server.Script("/moved", {{.body = "moved", .redirectTo = "/final"}});
  server.Script("/hop1", {{.status = 301, .redirectTo = "/hop2"}});
  server.Script("/hop2", {{.status = 307, .redirectTo = server.Url("/final")}});
  server.Script("/loop", {{.redirectTo = "/loop"}});
  server.Script("/to-file", {{.redirectTo = "file:///etc/hostname"}});
  struct Case {
    const char* name;
    const char* path;
    bool noRedirect;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"followed by default", "/moved", false, "final", 200},
      {"not followed with noRedirect", "/moved", true, "moved", 302},
      {"a chain of relative and absolute targets", "/hop1", false, "final", 200},
      {"an endless loop gives up", "/loop", false, "", 0},
      {"a file address is never followed", "/to-file", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = Fetch(server.Url(c.path), {.noRedirect = c.noRedirect});
    EXPECT_EQ(got.body, c.body);
    EXPECT_EQ(got.status, c.status);
  }
  EXPECT_EQ(server.RequestCount("/final"), 2);
  EXPECT_LE(server.RequestCount("/loop"), 11);

  const Outcome notFollowed = Fetch(server.Url("/moved"), {.noRedirect = true});
  EXPECT_NE(notFollowed.headers.find("Location: /final"), std::string::npos);
}

TEST_F(HttpExchange, HeadGetsHeadersWithoutBody) {
  test::WriteFileBytes(root.File("seg.ts"), PatternBytes(4096));
  const Outcome got = Fetch(server.Url("/seg.ts"), {.method = 2});
  EXPECT_EQ(got.body, "");
  EXPECT_EQ(got.status, 200);
  EXPECT_TRUE(got.complete);
  EXPECT_NE(got.headers.find("Content-Length: 4096"), std::string::npos);
  EXPECT_TRUE(server.LastRequest("/seg.ts").starts_with("HEAD /seg.ts "));
}

TEST_F(HttpExchange, PostBodies) {
  server.Script("/post", {{.body = "thanks"}});
  const std::string binary("\x00\x01\xFF\r\n\x7F", 6);
  struct Case {
    const char* name;
    HttpRequestOptions options;
    std::string sent;
  };
  const Case cases[] = {
      {"bytes win over text, unchanged",
       {.method = 1, .postText = "ignored", .postBytes = Bytes(binary.begin(), binary.end())},
       binary},
      {"text goes out as UTF-8", {.method = 1, .postText = FromUtf8("a=视频")}, "a=视频"},
      {"empty POST", {.method = 1}, ""},
      {"PUT with a body", {.method = 3, .postText = "put"}, "put"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fetch(server.Url("/post"), c.options).body, "thanks");
    const std::string request = server.LastRequest("/post");
    EXPECT_TRUE(request.ends_with("\r\n\r\n" + c.sent));
    EXPECT_NE(request.find("Content-Length: " + std::to_string(c.sent.size()) + "\r\n"),
              std::string::npos);
  }
  const std::string request = server.LastRequest("/post");
  EXPECT_TRUE(request.starts_with("PUT /post "));
  EXPECT_EQ(request.find("Expect:"), std::string::npos);
}

TEST_F(HttpExchange, ErrorStatusKeepsItsBody) {
  server.Script("/gone", {{.status = 404, .body = "gone for good"}});
  const Outcome scripted = Fetch(server.Url("/gone"));
  EXPECT_EQ(scripted.body, "gone for good");
  EXPECT_EQ(scripted.status, 404);
  EXPECT_TRUE(scripted.complete);

  server.Script("/broken", {{.status = 500, .body = "oops"}});
  EXPECT_EQ(Fetch(server.Url("/broken")).status, 500);
}

TEST_F(HttpExchange, FailuresGiveNothing) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort());
  server.Script("/reset", {{.reset = true}});
  server.Script("/slow", {{.body = "late", .delaySeconds = 4}});
  struct Case {
    const char* name;
    Text url;
    int timeoutSeconds;
  };
  const Case cases[] = {
      {"refused connection", refused + "/x", 0},
      {"reset instead of an answer", server.Url("/reset"), 0},
      {"slow answer against a short timeout", server.Url("/slow"), 1},
      {"unknown scheme", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/x", 0},
      {"file scheme", "file:///etc/hostname", 0},
      {"no scheme", "127.0.0.1:" + std::to_string(server.port()) + "/noscheme", 0},
      {"not an address", "not an address", 0},
      {"scheme only", "http://", 0},
      {"broken IPv6 literal", "http://[::1/x", 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = Fetch(c.url, {.timeoutSeconds = c.timeoutSeconds});
    EXPECT_EQ(got.body, "");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.headers, "");
    EXPECT_FALSE(got.complete);
  }
  EXPECT_EQ(server.RequestCount("/noscheme"), 0);
}

TEST_F(HttpExchange, ABodyCutShortIsNeverPassedOffAsWhole) {
  const std::string content = PatternBytes(100);
  server.Script("/cut", {{.body = content, .truncateAt = 10}});
  server.Script("/nothing", {{.body = content, .truncateAt = 0}});
  server.Script("/stall", {{.body = content, .bodyDelaySeconds = 4}});
  server.Script("/unsized", {{.body = content, .noLength = true}});
  struct Case {
    const char* name;
    const char* path;
    std::string body;
    bool complete;
  };
  const Case cases[] = {
      {"10 of 100 bytes", "/cut", "", false},
      {"none of 100 bytes", "/nothing", "", false},
      {"a body that stalls past the timeout", "/stall", "", false},
      {"a body ended by closing, as HTTP/1.0 allows", "/unsized", content, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = Fetch(server.Url(c.path), {.timeoutSeconds = 1});
    EXPECT_EQ(got.body, c.body);
    EXPECT_EQ(got.complete, c.complete);
  }
  EXPECT_EQ(Fetch(server.Url("/cut")).status, 200);  // the status that did arrive
}

TEST_F(HttpExchange, BodySinkStreamsTheBody) {
  const std::string content = PatternBytes(3 << 20);
  test::WriteFileBytes(root.File("big.ts"), content);
  server.Script("/cut", {{.body = content.substr(0, 100000), .truncateAt = 50000}});

  std::string streamed;
  const auto collect = [&](const unsigned char* data, std::size_t size) {
    streamed.append(reinterpret_cast<const char*>(data), size);
    return true;
  };
  Outcome got = Fetch(server.Url("/big.ts"), {.bodySink = collect});
  EXPECT_EQ(got.body, "");
  EXPECT_TRUE(got.complete);
  EXPECT_EQ(got.status, 200);
  EXPECT_TRUE(streamed == content);

  streamed.clear();
  got = Fetch(server.Url("/cut"), {.bodySink = collect});
  EXPECT_FALSE(got.complete);

  got = Fetch(server.Url("/big.ts"),
              {.bodySink = [](const unsigned char*, std::size_t) { return false; }});
  EXPECT_FALSE(got.complete);

  // The same body kept in memory.
  got = Fetch(server.Url("/big.ts"));
  EXPECT_TRUE(got.body == content);
}

TEST_F(HttpExchange, AnAbortCheckEndsAnExchangeThatWaits) {
  // The server answers only after 10 s; the check gives up after a quarter of a second.
  server.Script("/slow", {{.body = "late", .delaySeconds = 10}});
  const auto start = std::chrono::steady_clock::now();
  const Outcome got =
      Fetch(server.Url("/slow"), {.abortCheck = [start] {
              return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(250);
            }});
  EXPECT_FALSE(got.complete);
  EXPECT_EQ(got.body, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(HttpExchange, CookiesTravelBothWays) {
  server.Script("/login", {{.headers = {{"Set-Cookie", "b=2; Path=/; HttpOnly"},
                                        {"Set-Cookie", "a=deleted; Max-Age=0"}}}});
  Text jar = "Cookie: a=1; c=3";
  Text responseCookies;
  Fetch(server.Url("/login"), {.cookies = &jar, .responseCookies = &responseCookies});
  EXPECT_NE(server.LastRequest("/login").find("\r\nCookie: a=1; c=3\r\n"), std::string::npos);
  EXPECT_EQ(jar, "b=2; c=3");
  EXPECT_EQ(responseCookies, "b=2; c=3");
}

TEST_F(HttpExchange, NothingCanBeSmuggledIntoTheRequest) {
  server.Script("/p", {{.body = "ok"}});
  Fetch(server.Url("/p"), {.headers = "X-Good: 1\r\nX-Bad: a\nInjected: yes\r\nX-Nul: a\rB: c"});
  std::string request = server.LastRequest("/p");
  EXPECT_NE(request.find("\r\nX-Good: 1\r\n"), std::string::npos);
  EXPECT_EQ(request.find("Injected"), std::string::npos) << request;
  EXPECT_EQ(request.find("X-Bad"), std::string::npos) << request;
  EXPECT_EQ(request.find("X-Nul"), std::string::npos) << request;

  const Outcome got = Fetch(server.Url("/p\r\nInjected: yes"));
  EXPECT_EQ(got.status, 404);
  request = server.LastRequest("/p%0D%0AInjected:%20yes");
  EXPECT_TRUE(request.starts_with("GET /p%0D%0AInjected:%20yes HTTP/1.1\r\n")) << request;
}

TEST_F(HttpExchange, AddressesWithSpacesAndChineseCharacters) {
  test::WriteFileBytes(root.File("视频 1.ts"), "video");
  const Outcome got = Fetch(FromUtf8(server.Url("/视频 1.ts")));
  EXPECT_EQ(got.body, "video");
  EXPECT_EQ(got.status, 200);
}

TEST_F(HttpExchange, ProxyGetsTheRequestAndItsCredentials) {
  // The local server plays the proxy: a proxied request names the whole address.
  const std::string target =
      "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/via-proxy";
  server.Script("/via-proxy", {{.body = "proxied"}});
  const Outcome got = Fetch(target, {.proxy = "127.0.0.1:" + std::to_string(server.port()),
                                     .proxyUser = "u",
                                     .proxyPassword = "p"});
  EXPECT_EQ(got.body, "proxied");
  const std::string request = server.LastRequest("/via-proxy");
  EXPECT_TRUE(request.starts_with("GET " + target + " HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("\r\nProxy-Authorization: Basic dTpw\r\n"), std::string::npos);
}

// Without a proxy of its own a request takes the environment's, as curl does, and no_proxy
// exempts hosts from it. The local server plays the proxy (a proxied request names the whole
// address, whose path it serves).
TEST_F(HttpExchange, EnvironmentProxiesAreHonouredWhenNoneIsGiven) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort());
  server.Script("/via-environment", {{.body = "proxied"}});
  ::setenv("http_proxy", proxy.c_str(), 1);
  const Outcome proxied = Fetch("http://stream.invalid/via-environment");
  ::setenv("no_proxy", "127.0.0.1", 1);
  ::setenv("http_proxy", nowhere.c_str(), 1);
  server.Script("/direct", {{.body = "direct"}});
  const Outcome direct = Fetch(server.Url("/direct"));
  ::unsetenv("http_proxy");
  ::unsetenv("no_proxy");
  EXPECT_EQ(proxied.body, "proxied");
  EXPECT_TRUE(server.LastRequest("/via-environment")
                  .starts_with("GET http://stream.invalid/via-environment HTTP/1.1\r\n"));
  EXPECT_EQ(direct.body, "direct");
}

// A Cookie or Authorization the user gave must not follow a redirect to another port or host
// name; the other headers do.
TEST_F(HttpExchange, SecretHeadersDoNotFollowARedirectElsewhere) {
  LocalServer other;
  ASSERT_TRUE(other.ok());
  const std::string otherPort = std::to_string(other.port());
  other.Script("/landing", {{.body = "elsewhere"}});
  const std::string targets[] = {"http://127.0.0.1:" + otherPort + "/landing",
                                 "http://localhost:" + otherPort + "/landing"};
  for (const std::string& target : targets) {
    server.Script("/away", {{.redirectTo = target}});
    const Outcome got = Fetch(server.Url("/away"), {.headers = "Cookie: sid=s3cret\r\n"
                                                               "Authorization: Bearer t0ken\r\n"
                                                               "Referer: https://site.example/"});
    EXPECT_EQ(got.body, "elsewhere") << target;
    const std::string first = server.LastRequest("/away");
    EXPECT_NE(first.find("Cookie: sid=s3cret"), std::string::npos);
    const std::string followed = other.LastRequest("/landing");
    EXPECT_EQ(followed.find("s3cret"), std::string::npos) << target << "\n" << followed;
    EXPECT_EQ(followed.find("t0ken"), std::string::npos) << target << "\n" << followed;
    EXPECT_NE(followed.find("Referer: https://site.example/"), std::string::npos) << followed;
  }
  server.Script("/here", {{.redirectTo = "/stay"}});
  server.Script("/stay", {{.body = "same"}});
  Fetch(server.Url("/here"), {.headers = "Cookie: sid=s3cret\r\nReferer: x"});
  EXPECT_NE(server.LastRequest("/stay").find("Cookie: sid=s3cret"), std::string::npos);
}

TEST_F(HttpExchange, ScriptedFailuresThenSuccess) {
  server.FailThenSucceed("/flaky", 2, {.status = 503, .body = "busy"}, {.body = "ok"});
  EXPECT_EQ(Fetch(server.Url("/flaky")).status, 503);
  EXPECT_EQ(Fetch(server.Url("/flaky")).status, 503);
  EXPECT_EQ(Fetch(server.Url("/flaky")).body, "ok");
  EXPECT_EQ(Fetch(server.Url("/flaky")).body, "ok");
  EXPECT_EQ(server.RequestCount("/flaky"), 4);
}

TEST_F(HttpExchange, SessionObjectServesSeveralExchanges) {
  server.Script("/a", {{.body = "first"}});
  server.Script("/b", {{.body = "second"}});
  SessionObject session = CreateCurlRequestObject();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(Fetch(server.Url("/a"), {.sessionObject = session}).body, "first");
  EXPECT_EQ(Fetch(server.Url("/b"), {.sessionObject = session}).body, "second");
  ReleaseAutomationObject(session);
  EXPECT_EQ(session, nullptr);
}

// Sequential and parallel requests to one server share a handful of connections.
TEST_F(HttpExchange, ConnectionsAreReused) {
  constexpr int kRequests = 1000;
  constexpr int kThreads = 20;
  server.Script("/seg", {{.body = "segment"}});

  int failures = 0;
  for (int i = 0; i < kRequests; ++i) {
    failures += Fetch(server.Url("/seg")).body == "segment" ? 0 : 1;
  }
  EXPECT_EQ(failures, 0);
  const int sequential = server.ConnectionCount();

  server.Reset();
  server.Script("/seg", {{.body = "segment"}});
  EXPECT_EQ(FetchInParallel(server.Url("/seg"), kRequests, kThreads), 0);
  EXPECT_EQ(server.RequestCount("/seg"), kRequests);
  const int parallel = server.ConnectionCount();

  std::cout << "connections for " << kRequests << " sequential requests: " << sequential << "\n"
            << "connections for " << kRequests << " requests over " << kThreads
            << " threads: " << parallel << std::endl;
  RecordProperty("sequential_connections", sequential);
  RecordProperty("parallel_connections", parallel);
  EXPECT_EQ(sequential, 1);
  EXPECT_LE(parallel, kThreads);
}

class HttpsExchange : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()); }

  LocalServer server{{.tls = true}};
};

TEST_F(HttpsExchange, SelfSignedCertificateIsAcceptedAsAsked) {
  server.Script("/secure", {{.body = "secret"}});
  const Outcome got = Fetch(server.Url("/secure"));
  EXPECT_EQ(got.body, "secret");
  EXPECT_EQ(got.status, 200);
}

// TLS sessions and connections shared between threads.
TEST_F(HttpsExchange, ParallelRequestsShareConnections) {
  constexpr int kRequests = 200;
  constexpr int kThreads = 20;
  server.Script("/seg", {{.body = "segment"}});
  EXPECT_EQ(FetchInParallel(server.Url("/seg"), kRequests, kThreads), 0);
  EXPECT_LE(server.ConnectionCount(), kThreads);
}

TEST_F(HttpsExchange, CertificateChecksFollowTheOption) {
  server.Script("/secure", {{.body = "secret"}});
  struct Case {
    const char* name;
    int ignored;  // -1: option not set
    bool accepted;
  };
  const Case cases[] = {
      {"checked when not asked", -1, false},
      {"unknown authority alone: the host name still fails", kIgnoreUnknownCa, false},
      {"unknown authority and host name", kIgnoreUnknownCa | kIgnoreWrongHostName, true},
      {"all four", kIgnoreAllCertificateErrors, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurlRequestObject object;
    object.Open("GET", server.Url("/secure"), false);
    if (c.ignored >= 0) {
      object.Option(kOptionIgnoreCertificateErrors, c.ignored);
    }
    object.Send(Text());
    EXPECT_EQ(AsString(object.ResponseBody()), c.accepted ? "secret" : "");
    EXPECT_EQ(object.Status(), c.accepted ? 200 : 0);
    EXPECT_EQ(object.Complete(), c.accepted);
  }
}

TEST(CurlRequestObject, RefusesMisuse) {
  LocalServer server;
  ASSERT_TRUE(server.ok());
  server.Script("/x", {{.body = "x"}});
  struct Case {
    const char* name;
    Text method;
    bool async;
  };
  const Case cases[] = {
      {"asynchronous open", "GET", true},
      {"method with a space", "GET /y", false},
      {"empty method", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurlRequestObject object;
    object.Open(c.method, server.Url("/x"), c.async);
    object.Send(Text());
    EXPECT_EQ(object.Status(), 0);
    EXPECT_TRUE(object.ResponseBody().empty());
  }
  CurlRequestObject notOpened;
  notOpened.SetRequestHeader("A", "1");
  notOpened.Send(Text());
  EXPECT_EQ(notOpened.Status(), 0);
  EXPECT_EQ(server.RequestCount("/x"), 0);
}

}  // namespace
}  // namespace vantrel
