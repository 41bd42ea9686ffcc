/*
 * Tests Fetch against a LocalServer that serves files from a temporary directory or replays
 * scripted responses. Each test checks the Response it gets back (body, status, error, reason,
 * finalUrl, received) and the raw request text that the server recorded. The FetchTest fixture
 * declares root before server, so the directory exists when the server is built with its path.
 * SetUp stops a test whose server failed to start. The TLS tests and the redirect test build their
 * own servers, so they can choose certificates or a second origin.
 */
#include "net/fetch.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "support/certificates.h"
#include "support/local_server.h"
#include "support/temp_dir.h"

namespace vantrel::net {
namespace {

using test::LocalServer;
using test::ScriptedResponse;

// Copies a body into a std::string so it can be compared with string literals and with file
// contents in EXPECT_EQ.
std::string AsString(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string PatternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // Byte i is (i*131 + i/251) & 0xFF. For example, i=1 gives 131, i=2 gives 262&0xFF=6, and
    // i=251 gives 32882&0xFF=114. Neighbouring bytes differ, so a body that is shifted, truncated
    // or taken from the wrong range fails the comparison.
    bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  }
  return bytes;
}

std::string FieldValue(const Response& response, std::string_view name) {
  const HeaderField* field = response.fields.Find(name);
  // An absent field yields "(none)" instead of a null dereference, so a failed expectation prints
  // readable text.
  return field ? field->value : "(none)";
}

// Fetches url `requests` times from `threads` threads at once; the number of answers that
// were not "segment".
int FetchInParallel(const std::string& url, int requests, int threads) {
  // next works as a shared ticket counter. Each fetch_add hands out a distinct index, so across
  // all workers exactly `requests` fetches run, however the threads interleave.
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // The lambda captures next, failures, url and requests by reference. They stay alive because
    // every worker is joined below before the function returns.
    workers.emplace_back([&] {
      while (next.fetch_add(1) < requests) {
        if (AsString(Fetch({.url = url}).body) != "segment") {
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

class FetchTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE in SetUp ends the test before its body runs if the server could not start.
  void SetUp() override { ASSERT_TRUE(server.ok()); }

  test::TempDir root;
  // Built from root.path(), so root must stay declared above server: members are constructed in
  // declaration order.
  LocalServer server{{.root = root.path()}};
};

TEST_F(FetchTest, GetGivesTheBodyStatusFieldsAndSendsTheDefaults) {
  const std::string content = PatternBytes(1000);
  test::WriteFileBytes(root.File("seg.ts"), content);
  // The given User-Agent and X-Token are added on top of the defaults. The loop below checks both
  // the given fields and the default Accept, Referer and Accept-Language, with Referer equal to
  // the requested address itself.
  const Response got =
      Fetch({.url = server.Url("/seg.ts"), .fields = {{"User-Agent", "Mine/1"}, {"X-Token", "t"}}});
  EXPECT_TRUE(got.ok());
  EXPECT_EQ(AsString(got.body), content);
  EXPECT_EQ(got.received, 1000);
  EXPECT_EQ(FieldValue(got, "content-length"), "1000");
  EXPECT_EQ(got.finalUrl, server.Url("/seg.ts"));

  const std::string request = server.LastRequest("/seg.ts");
  EXPECT_TRUE(request.starts_with("GET /seg.ts HTTP/1.1\r\n")) << request;
  for (const std::string& line : {std::string("Accept: */*"), "Referer: " + server.Url("/seg.ts"),
                                  std::string("Accept-Language: zh-cn"),
                                  std::string("User-Agent: Mine/1"), std::string("X-Token: t")}) {
    // Surrounding the line with CRLF on both sides matches a whole header line, not a fragment
    // inside another field's value.
    EXPECT_NE(request.find("\r\n" + line + "\r\n"), std::string::npos) << line;
  }
  EXPECT_EQ(request.find("MSIE"), std::string::npos) << "a given field replaces its default";
}

// The final address is what relative addresses in the body resolve against.
TEST_F(FetchTest, RedirectsAreFollowedAndTheFinalAddressKept) {
  server.Script("/cdn/path/index.m3u8", {{.body = "final"}});
  server.Script("/short", {{.redirectTo = "/cdn/path/index.m3u8"}});
  // hop1 chains three redirect kinds. The 301 carries a body that must be discarded. The 307 gives
  // an absolute address. The 308 gives a relative one, which resolves against /hop3 to
  // /cdn/path/index.m3u8.
  server.Script("/hop1", {{.status = 301, .body = "not me", .redirectTo = "/hop2"}});
  server.Script("/hop2", {{.status = 307, .redirectTo = server.Url("/hop3")}});
  server.Script("/hop3", {{.status = 308, .redirectTo = "cdn/path/index.m3u8"}});
  server.Script("/loop", {{.redirectTo = "/loop"}});
  // A redirect to a file: address must be refused as a bad address, not followed.
  server.Script("/to-file", {{.redirectTo = "file:///etc/hostname"}});
  // A 302 with no Location is kept as the final answer, with its own status and body.
  server.Script("/no-location", {{.status = 302, .body = "stay"}});
  struct Case {
    const char* path;
    std::string body;
    int status;
    std::string finalPath;
    FetchError error;
  };
  // Failed cases expect an empty body and status 0. Their empty finalPath skips the finalUrl check
  // below.
  const Case cases[] = {
      {"/short", "final", 200, "/cdn/path/index.m3u8", FetchError::kNone},
      {"/hop1", "final", 200, "/cdn/path/index.m3u8", FetchError::kNone},
      {"/no-location", "stay", 302, "/no-location", FetchError::kNone},
      {"/loop", "", 0, "", FetchError::kTooManyHops},
      {"/to-file", "", 0, "", FetchError::kBadAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Response got = Fetch({.url = server.Url(c.path)});
    EXPECT_EQ(AsString(got.body), c.body);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.error, c.error);
    if (!c.finalPath.empty()) {
      EXPECT_EQ(got.finalUrl, server.Url(c.finalPath));
    }
  }
  // A self-redirect must stop after a bounded number of hops: the first request plus at most ten
  // follow-ups.
  EXPECT_LE(server.RequestCount("/loop"), 11);
}

TEST_F(FetchTest, ErrorStatusesKeepTheirBody) {
  server.Script("/gone", {{.status = 404, .body = "gone for good"}});
  const Response got = Fetch({.url = server.Url("/gone")});
  // complete() holds because a whole answer arrived; ok() fails because its status is an error.
  EXPECT_TRUE(got.complete());
  EXPECT_FALSE(got.ok());
  EXPECT_EQ(got.status, 404);
  EXPECT_EQ(AsString(got.body), "gone for good");
}

// A listening socket whose queue of accepted connections is already full: the system drops
// the next client's SYN, so connecting to it takes until the client gives up.
class FullListener {
 public:
  // bind with port 0 lets the system pick a free port, and getsockname reads it back into address.
  // That is why connect comes last: it must use the same address that now carries the real port.
  FullListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const auto* at = reinterpret_cast<sockaddr*>(&address);
    // A backlog of 0 and one filler connection that is never accepted leave the queue full.
    if (::bind(listener_, at, sizeof address) != 0 || ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::connect(filler_, at, sizeof address) != 0) {
      // ADD_FAILURE records the problem without ending the test, so port_ is still assigned below.
      ADD_FAILURE() << "no full listener: " << std::strerror(errno);
    }
    port_ = ntohs(address.sin_port);
  }
  ~FullListener() {
    ::close(filler_);
    ::close(listener_);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  // Both sockets are created by these initializers before the constructor body runs, in
  // declaration order.
  int listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int port_ = 0;
};

// A label of more than 63 octets cannot be put in a DNS query (RFC 1035 section 2.3.4), so
// the system's resolver answers "no such name" without sending one; the .invalid domain
// (RFC 6761 section 6.4) would not resolve anyway.
const std::string kNoSuchHost = std::string(64, 'a') + ".invalid";

// Each failure says what happened in plain words, then libcurl's own, and never repeats a
// secret of the request (the query's token, the proxy's password).
TEST_F(FetchTest, FailuresGiveNoBodyAndSayWhy) {
  // A free loopback port with no listener, so connecting to it is refused.
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort());
  const FullListener full;
  server.Script("/reset", {{.reset = true}});
  // Delays of 4 seconds exceed the 1-second idle timeout used below, so the wait ends in kTimeout,
  // not in a late answer.
  server.Script("/slow", {{.body = "late", .delaySeconds = 4}});
  // The scripted response sends only the first 10 of 100 body bytes.
  server.Script("/cut", {{.body = PatternBytes(100), .truncateAt = 10}});
  server.Script("/stall", {{.body = PatternBytes(100), .bodyDelaySeconds = 4}});
  // The token in the query lets each case check that the reason never echoes it.
  const std::string query = "/x.m3u8?token=s3cret";
  // Speaks TLS to the plain-HTTP test server, so the handshake cannot succeed.
  const std::string tlsToPlain = "https://127.0.0.1:" + std::to_string(server.port()) + query;
  struct Case {
    const char* name;
    std::string url;
    FetchError error;
    std::string reason;  // how the reason starts
    std::string proxy{};
  };
  // A connection from the cache has no connect time: waiting on it is no failure to connect.
  server.Script("/keep", {{.body = "kept"}});
  // This fetch leaves a kept connection behind. It must run before the cases so that the /slow
  // case waits on a reused connection.
  ASSERT_TRUE(Fetch({.url = server.Url("/keep")}).ok());
  const Case cases[] = {
      {"refused connection", closed + query, FetchError::kConnect, "连接被拒绝：Failed to connect"},
      {"refused by the proxy", server.Url(query), FetchError::kConnect, "连接被拒绝：",
       "http://me:s3cret@" + closed.substr(7)},
      {"no connection in time", full.Url(query), FetchError::kConnect, "连接超时："},
      {"no such host", "http://" + kNoSuchHost + query, FetchError::kNameNotFound,
       "找不到服务器 " + kNoSuchHost},
      {"plain HTTP asked with TLS", tlsToPlain, FetchError::kTls, "TLS 握手失败："},
      {"slow answer on a kept connection", server.Url("/slow"), FetchError::kTimeout,
       "服务器长时间没有响应：1 秒没有收到数据"},
      {"reset instead of an answer", server.Url("/reset"), FetchError::kOther,
       "服务器没有回答就断开了连接："},
      {"10 of 100 bytes", server.Url("/cut"), FetchError::kCutShort, "连接中途断开："},
      {"a body that stalls", server.Url("/stall"), FetchError::kTimeout,
       "服务器长时间没有响应：1 秒没有收到数据"},
      {"ftp", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/x", FetchError::kBadAddress,
       "不是 http 或 https 地址"},
      {"file", "file:///etc/hostname", FetchError::kBadAddress, "不是 http 或 https 地址"},
      {"no scheme", "127.0.0.1:" + std::to_string(server.port()) + "/x", FetchError::kBadAddress,
       "不是 http 或 https 地址"},
      {"not an address", "not an address", FetchError::kBadAddress, "不是 http 或 https 地址"},
      {"broken IPv6 literal", "http://[::1/x", FetchError::kBadAddress, "不是 http 或 https 地址"},
      {"empty", "", FetchError::kBadAddress, "不是 http 或 https 地址"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Connect and idle limits of one second keep every slow case short, while the scripted delays
    // stay well above them.
    const Response got = Fetch({.url = c.url,
                                .connection = {.proxy = c.proxy},
                                .timeouts = {.connectSeconds = 1, .idleSeconds = 1}});
    EXPECT_EQ(got.error, c.error) << got.reason;
    EXPECT_FALSE(got.complete());
    EXPECT_TRUE(got.body.empty());
    // Only the prefix is compared, because libcurl's own wording follows it.
    EXPECT_TRUE(got.reason.starts_with(c.reason)) << got.reason;
    EXPECT_EQ(got.reason.find("s3cret"), std::string::npos) << got.reason;
  }
  // An answer cut short in its body keeps the status that did arrive.
  EXPECT_EQ(Fetch({.url = server.Url("/cut")}).status, 200);
}

TEST_F(FetchTest, ASinkTakesTheBodyAndCanEndIt) {
  // 3 << 20 is 3 MiB, large enough to reach the sink in many calls rather than one.
  const std::string content = PatternBytes(3 << 20);
  test::WriteFileBytes(root.File("big.ts"), content);
  std::string streamed;
  const BodySink collect = [&](const unsigned char* data, std::size_t size) {
    streamed.append(reinterpret_cast<const char*>(data), size);
    return true;
  };
  // With a sink, the body goes to the callback and Response.body stays empty, while received still
  // counts every byte.
  Response got = Fetch({.url = server.Url("/big.ts"), .sink = collect});
  EXPECT_TRUE(got.ok());
  EXPECT_TRUE(got.body.empty());
  EXPECT_EQ(got.received, static_cast<std::int64_t>(content.size()));
  EXPECT_TRUE(streamed == content);

  got = Fetch({.url = server.Url("/big.ts"),
               .sink = [](const unsigned char*, std::size_t) { return false; }});
  EXPECT_EQ(got.error, FetchError::kSinkRefused);
}

// An endless or huge answer stops at the cap, with or without a sink, and keeps nothing.
TEST_F(FetchTest, BodiesStopAtTheirCap) {
  // 1 << 20 is 1,048,576 bytes, far past the cap of 1000.
  test::WriteFileBytes(root.File("big.ts"), PatternBytes(1 << 20));
  // With no Content-Length, the cap can only be enforced while reading, not from the announced
  // size.
  server.Script("/endless", {{.body = PatternBytes(1 << 20), .noLength = true}});
  for (const char* path : {"/big.ts", "/endless"}) {
    SCOPED_TRACE(path);
    const Response kept = Fetch({.url = server.Url(path), .maxBodyBytes = 1000});
    EXPECT_EQ(kept.error, FetchError::kTooLarge);
    EXPECT_TRUE(kept.body.empty());
    std::int64_t given = 0;
    const Response sunk = Fetch({.url = server.Url(path),
                                 .sink =
                                     [&given](const unsigned char*, std::size_t size) {
                                       given += static_cast<std::int64_t>(size);
                                       return true;
                                     },
                                 .maxBodyBytes = 1000});
    EXPECT_EQ(sunk.error, FetchError::kTooLarge);
    // The sink must never be handed bytes beyond the cap.
    EXPECT_LE(given, 1000);
  }
  // A cap equal to the exact body size succeeds, so reaching the cap is allowed and only exceeding
  // it fails.
  EXPECT_TRUE(Fetch({.url = server.Url("/big.ts"), .maxBodyBytes = 1 << 20}).ok());
}

TEST_F(FetchTest, AStopEndsARequestThatWaits) {
  server.Script("/slow", {{.body = "late", .delaySeconds = 10}});
  const auto start = std::chrono::steady_clock::now();
  const Response got =
      Fetch({.url = server.Url("/slow"), .stop = [start] {
               return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(250);
             }});
  EXPECT_EQ(got.error, FetchError::kStopped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(FetchTest, RangesAndIfRangeAreSent) {
  test::WriteFileBytes(root.File("v.ts"), PatternBytes(1000));
  // ByteSpan{100, 50} becomes bytes=100-149, because the last byte is 100 + 50 - 1.
  Response got = Fetch({.url = server.Url("/v.ts"), .range = ByteSpan{100, 50}});
  EXPECT_EQ(got.status, 206);
  EXPECT_EQ(AsString(got.body), PatternBytes(1000).substr(100, 50));
  EXPECT_NE(server.LastRequest("/v.ts").find("\r\nRange: bytes=100-149\r\n"), std::string::npos);

  // A length of -1 leaves the range open, as bytes=900-, so 1000 - 900 = 100 bytes arrive.
  // If-Range is sent verbatim, quotes included.
  got = Fetch({.url = server.Url("/v.ts"), .range = ByteSpan{900, -1}, .ifRange = "\"v1\""});
  EXPECT_EQ(got.received, 100);
  const std::string request = server.LastRequest("/v.ts");
  EXPECT_NE(request.find("\r\nRange: bytes=900-\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("\r\nIf-Range: \"v1\"\r\n"), std::string::npos) << request;
}

TEST_F(FetchTest, NothingCanBeSmuggledIntoTheRequest) {
  server.Script("/p", {{.body = "ok"}});
  HeaderFields fields;
  fields.Set({"X-Good", "1"});
  // A value carrying CRLF and a name containing a space must both be dropped, while X-Good in the
  // same set is still sent.
  fields.Set({"X-Bad", "a\r\nInjected: yes"});
  fields.Set({"Bad Name", "b"});
  Fetch({.url = server.Url("/p"), .fields = fields});
  std::string request = server.LastRequest("/p");
  EXPECT_NE(request.find("\r\nX-Good: 1\r\n"), std::string::npos);
  EXPECT_EQ(request.find("Injected"), std::string::npos) << request;
  EXPECT_EQ(request.find("Bad Name"), std::string::npos) << request;

  // CR, LF and space in the address are percent-encoded as %0D, %0A and %20. The path therefore
  // stays on one request line and matches no route, hence the 404.
  const Response got = Fetch({.url = server.Url("/p\r\nInjected: yes")});
  EXPECT_EQ(got.status, 404);
  request = server.LastRequest("/p%0D%0AInjected:%20yes");
  EXPECT_TRUE(request.starts_with("GET /p%0D%0AInjected:%20yes HTTP/1.1\r\n")) << request;
}

TEST_F(FetchTest, AddressesWithSpacesAndChineseCharacters) {
  // The file name holds a space and CJK characters. The fetch must form an address from which the
  // server finds this file.
  test::WriteFileBytes(root.File("视频 1.ts"), "video");
  const Response got = Fetch({.url = server.Url("/视频 1.ts")});
  EXPECT_EQ(AsString(got.body), "video");
}

TEST_F(FetchTest, TheProxyGetsTheRequestAndItsCredentials) {
  // The local server plays the proxy: a proxied request names the whole address.
  const std::string target =
      "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/via-proxy";
  server.Script("/via-proxy", {{.body = "proxied"}});
  const Response got =
      Fetch({.url = target,
             .connection = {.proxy = "http://u:p@127.0.0.1:" + std::to_string(server.port())}});
  EXPECT_EQ(AsString(got.body), "proxied");
  const std::string request = server.LastRequest("/via-proxy");
  // A proxied request line carries the absolute address, not just the path.
  EXPECT_TRUE(request.starts_with("GET " + target + " HTTP/1.1\r\n")) << request;
  // The user and password in the proxy address must travel as a Basic Proxy-Authorization field.
  EXPECT_NE(request.find("\r\nProxy-Authorization: Basic dTpw\r\n"), std::string::npos);
}

// Without a proxy of its own a request takes the environment's, and no_proxy exempts hosts.
TEST_F(FetchTest, EnvironmentProxiesAreHonouredWhenNoneIsGiven) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort());
  server.Script("/via-environment", {{.body = "proxied"}});
  ::setenv("http_proxy", proxy.c_str(), 1);
  // stream.invalid cannot resolve, so this body can come only through the proxy named in
  // http_proxy.
  const Response proxied = Fetch({.url = "http://stream.invalid/via-environment"});
  ::setenv("no_proxy", "127.0.0.1", 1);
  ::setenv("http_proxy", nowhere.c_str(), 1);
  server.Script("/direct", {{.body = "direct"}});
  const Response direct = Fetch({.url = server.Url("/direct")});
  ::unsetenv("http_proxy");
  ::unsetenv("no_proxy");
  // The environment is cleared before these checks, so later tests start without proxy variables.
  EXPECT_EQ(AsString(proxied.body), "proxied");
  EXPECT_EQ(AsString(direct.body), "direct");
}

// Cookie and Authorization go to the origin of the request's address only: not to another
// port, host name or scheme a redirect leads to. The other fields do.
TEST_F(FetchTest, SecretsDoNotFollowARedirectToAnotherOrigin) {
  // A second server on its own port gives a different origin.
  LocalServer other;
  ASSERT_TRUE(other.ok());
  const std::string otherPort = std::to_string(other.port());
  other.Script("/landing", {{.body = "elsewhere"}});
  const HeaderFields fields = {{"Cookie", "sid=s3cret"},
                               {"Authorization", "Bearer t0ken"},
                               {"Referer", "https://site.example/"}};
  // The first target differs only in port; the second also changes the host name to localhost.
  for (const std::string& target : {"http://127.0.0.1:" + otherPort + "/landing",
                                    "http://localhost:" + otherPort + "/landing"}) {
    SCOPED_TRACE(target);
    server.Script("/away", {{.redirectTo = target}});
    const Response got = Fetch({.url = server.Url("/away"), .fields = fields});
    EXPECT_EQ(AsString(got.body), "elsewhere");
    // The first hop, on the request's own origin, still receives the cookie.
    EXPECT_NE(server.LastRequest("/away").find("Cookie: sid=s3cret"), std::string::npos);
    const std::string followed = other.LastRequest("/landing");
    EXPECT_EQ(followed.find("s3cret"), std::string::npos) << followed;
    EXPECT_EQ(followed.find("t0ken"), std::string::npos) << followed;
    EXPECT_NE(followed.find("Referer: https://site.example/"), std::string::npos) << followed;
  }
  server.Script("/here", {{.redirectTo = "/stay"}});
  server.Script("/stay", {{.body = "same"}});
  // A redirect within the same origin keeps the cookie.
  Fetch({.url = server.Url("/here"), .fields = fields});
  EXPECT_NE(server.LastRequest("/stay").find("Cookie: sid=s3cret"), std::string::npos);
}

// Sequential and parallel requests to one server share a handful of connections.
TEST_F(FetchTest, ConnectionsAreReused) {
  constexpr int kRequests = 1000;
  constexpr int kThreads = 20;
  server.Script("/seg", {{.body = "segment"}});
  int failures = 0;
  for (int i = 0; i < kRequests; ++i) {
    // 1000 requests made one after another are expected to travel over exactly one connection.
    failures += AsString(Fetch({.url = server.Url("/seg")}).body) == "segment" ? 0 : 1;
  }
  EXPECT_EQ(failures, 0);
  const int sequential = server.ConnectionCount();
  // Reset clears both the counters and the scripts, so /seg is scripted again before the parallel
  // run.
  server.Reset();
  server.Script("/seg", {{.body = "segment"}});
  EXPECT_EQ(FetchInParallel(server.Url("/seg"), kRequests, kThreads), 0);
  const int parallel = server.ConnectionCount();
  std::cout << "connections: " << sequential << " sequential, " << parallel << " over " << kThreads
            << " threads" << std::endl;
  EXPECT_EQ(sequential, 1);
  // Parallel requests may open at most one connection per thread.
  EXPECT_LE(parallel, kThreads);
}

// A server whose certificate is self-signed for another name: the everyday case among
// streaming sites is accepted, unless the settings ask for checks or the request carries a
// secret; then nothing reaches the server and the reason names the host and the problem.
TEST(FetchTls, CertificatesAreCheckedWhereSecretsTravelOrWhenAsked) {
  LocalServer server{{.tls = true}};
  ASSERT_TRUE(server.ok());
  server.Script("/v.m3u8", {{.body = "#EXTM3U"}});
  struct Case {
    const char* name;
    HeaderFields fields;
    bool verify;
    bool accepted;
  };
  const Case cases[] = {
      {"no secret, no check asked", {{"Referer", "https://site.example/"}}, false, true},
      {"a cookie", {{"Cookie", "sid=s3cret"}}, false, false},
      {"an authorization", {{"Authorization", "Bearer t0ken"}}, false, false},
      {"checks asked", {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting per case lets RequestCount count only this case's request, and it means the route
    // must be scripted again.
    server.Reset();
    server.Script("/v.m3u8", {{.body = "#EXTM3U"}});
    const Response got = Fetch({.url = server.Url("/v.m3u8"),
                                .fields = c.fields,
                                .connection = {.verifyCertificates = c.verify}});
    EXPECT_EQ(got.ok(), c.accepted) << got.reason;
    // A rejected case must show zero requests: the certificate is refused before anything is sent.
    EXPECT_EQ(server.RequestCount("/v.m3u8"), c.accepted ? 1 : 0);
    if (!c.accepted) {
      EXPECT_EQ(got.error, FetchError::kCertificate);
      EXPECT_NE(got.reason.find("127.0.0.1"), std::string::npos) << got.reason;
      EXPECT_NE(got.reason.find("certificate"), std::string::npos) << got.reason;
      EXPECT_EQ(got.reason.find("s3cret"), std::string::npos);
      // The marker string must appear in the reason exactly when the rejected case carried fields.
      EXPECT_EQ(got.reason.find("未发送") != std::string::npos, !c.fields.empty()) << got.reason;
    }
  }
}

// A company authority given as a file lets secrets go to the servers it signed, and only for
// the names it signed them for.
TEST(FetchTls, AGivenAuthorityIsTrusted) {
  // Supplies an authority, a server certificate it signed for the address used here, and one
  // signed for another name.
  const test::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok());
  LocalServer signedServer{
      {.tls = true, .certificate = certificates.certificate(), .key = certificates.key()}};
  LocalServer otherName{{.tls = true,
                         .certificate = certificates.otherNameCertificate(),
                         .key = certificates.otherNameKey()}};
  ASSERT_TRUE(signedServer.ok());
  ASSERT_TRUE(otherName.ok());
  for (LocalServer* server : {&signedServer, &otherName}) {
    server->Script("/v.m3u8", {{.body = "#EXTM3U"}});
  }
  const HeaderFields secret = {{"Cookie", "sid=s3cret"}};
  const Connection withAuthority{.caFile = certificates.authority()};
  Response got =
      Fetch({.url = signedServer.Url("/v.m3u8"), .fields = secret, .connection = withAuthority});
  EXPECT_TRUE(got.ok()) << got.reason;
  EXPECT_NE(signedServer.LastRequest("/v.m3u8").find("Cookie: sid=s3cret"), std::string::npos);

  // The same server fails without the authority, because the request carries a cookie.
  got = Fetch({.url = signedServer.Url("/v.m3u8"), .fields = secret});
  EXPECT_EQ(got.error, FetchError::kCertificate) << "not trusted without the authority";

  got = Fetch({.url = otherName.Url("/v.m3u8"), .fields = secret, .connection = withAuthority});
  EXPECT_EQ(got.error, FetchError::kCertificate) << "signed for another name";
  // Rejection for the wrong name happens before any request reaches the server.
  EXPECT_EQ(otherName.RequestCount("/v.m3u8"), 0);
}

TEST(FetchTls, ParallelRequestsShareConnections) {
  LocalServer server{{.tls = true}};
  ASSERT_TRUE(server.ok());
  server.Script("/seg", {{.body = "segment"}});
  // 200 requests over 20 threads must share at most 20 TLS connections.
  EXPECT_EQ(FetchInParallel(server.Url("/seg"), 200, 20), 0);
  EXPECT_LE(server.ConnectionCount(), 20);
}

}  // namespace
}  // namespace vantrel::net
