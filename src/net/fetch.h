#pragma once

// One HTTP GET, start to end: Fetch(request) blocks until the answer is whole, the request
// fails, or the caller stops it, and says which as a value.
//
// Every call uses a libcurl easy handle of its own over one process-wide cache of connections,
// DNS answers and TLS sessions, so calls may run on any number of threads at once and reuse
// each other's connections. Redirects (up to 10, http and https only) are followed here, hop by
// hop, so that:
//  - the response names the final address, against which relative addresses in its body
//    resolve;
//  - Cookie and Authorization go only to the origin (scheme, host, port) of the request's own
//    address, never to another one a redirect leads to;
//  - a hop that carries Cookie or Authorization always checks the server's certificate and
//    host name (with the system's CA store, plus `caFile` when given); other hops check only
//    when `verifyCertificates` is set, since self-signed servers are common among streaming
//    sites. A failed check ends the request before anything is sent over the connection.
// Texts are UTF-8. HTTP/2 is used when a server offers it over TLS.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "net/header_fields.h"

namespace vantrel::net {

// Receives the body piece by piece instead of the response keeping it. Returning false ends
// the request (error kSinkRefused).
using BodySink = std::function<bool(const unsigned char* data, std::size_t size)>;

// Asked about once a second, also while connecting or waiting; true ends the request (error
// kStopped). Called on the fetching thread.
using StopCheck = std::function<bool()>;

// How requests reach servers: the user's proxy and certificate settings.
struct Connection {
  // "scheme://[user:password@]host[:port]"; empty: the environment's http_proxy, https_proxy
  // and no_proxy, as libcurl reads them. Checked by CheckProxy (net/proxy.h) before use.
  std::string proxy{};
  // Check every server's certificate, not only where secrets travel.
  bool verifyCertificates = false;
  // A PEM file of more authorities to trust (a company CA); empty: the system's alone.
  std::string caFile{};
};

struct Timeouts {
  int connectSeconds = 30;  // to resolve and connect
  int idleSeconds = 15;     // the longest the transfer may go without a byte
};

// The first `length` bytes from `offset`; a length of -1 reads to the end.
struct ByteSpan {
  std::int64_t offset = 0;
  std::int64_t length = -1;
};

inline constexpr std::int64_t kNoCap = std::numeric_limits<std::int64_t>::max();

struct Request {
  std::string url{};      // absolute http or https
  HeaderFields fields{};  // sent as given, over the defaults (Accept, Referer, Accept-Language,
                          // User-Agent); secrets only to the origin of `url`
  Connection connection{};
  Timeouts timeouts{};
  std::optional<ByteSpan> range{};  // sent as "Range: bytes=..."
  std::string ifRange{};            // a validator for "If-Range" (only with a range)
  BodySink sink{};                  // empty: the response keeps the body
  StopCheck stop{};
  std::int64_t maxBodyBytes = kNoCap;  // more ends the request (error kTooLarge)
};

enum class FetchError {
  kNone,
  kBadAddress,    // not an absolute http(s) address, also as a redirect target
  kBadProxy,      // the proxy setting cannot be used (CheckProxy)
  kNameNotFound,  // the server's (or the proxy's) name did not resolve
  kConnect,       // no connection could be made: refused, unreachable, not in time
  kTls,           // the TLS handshake failed (other than in the certificate check)
  kCertificate,   // the server's certificate or host name failed the check
  kTimeout,       // connected, but nothing moved for too long
  kCutShort,      // the answer ended before its end: a reset, a close, a length not reached
  kTooLarge,      // the body passed maxBodyBytes
  kSinkRefused,   // the sink returned false
  kStopped,       // the stop check said so
  kTooManyHops,   // more than 10 redirects
  kOther,
};

struct Response {
  int status = 0;             // of the last answer; 0 when none arrived
  std::string finalUrl;       // the address that answered, after redirects
  HeaderFields fields;        // of the last answer
  Bytes body;                 // when the request had no sink
  std::int64_t received = 0;  // body bytes of the last answer, also those given to a sink
  FetchError error = FetchError::kNone;
  // For the log, when error is not kNone: a plain reason, then what libcurl said
  // ("连接被拒绝：Failed to connect to …", "找不到服务器 example.com", "TLS 握手失败：…"). Never
  // holds a secret: no query, no header value, no proxy password.
  std::string reason;

  // The whole answer arrived (whatever its status).
  bool complete() const { return error == FetchError::kNone; }
  bool ok() const { return complete() && status >= 200 && status <= 299; }
};

Response Fetch(const Request& request);

}  // namespace vantrel::net
