#pragma once

// A local HTTP or HTTPS server for tests: tests/support/http_server.py run as a child process
// on a free port of 127.0.0.1. It serves files from a folder and scripted answers per path,
// and counts requests per path and accepted connections. The constructor returns once the
// server listens; the destructor stops it by its process id. Use from one thread at a time.
// It also keeps the order of the requests and the most requests in flight at once: a request
// is in flight from when the server read it to just before the last write of its answer.

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::test {

// A live media playlist the server publishes as time goes: `initial` items when the script is
// put, one more every `period` seconds; each answer lists the last `window` published ones
// (with their media sequence numbers counted from 0) and ends with #EXT-X-ENDLIST once all
// are published, when `end`.
struct LiveItem {
  std::string uri;
  std::string duration;   // as #EXTINF writes it
  std::string keyLine{};  // the whole #EXT-X-KEY line in effect; "" for none
  bool discontinuity = false;
};
struct LivePlaylist {
  std::vector<LiveItem> items;
  int window = 6;
  int initial = 6;
  double period = 1;
  int targetDuration = 1;
  bool end = true;
};

// One scripted answer. The defaults give "200 OK" with an empty body.
struct ScriptedResponse {
  int status = 0;  // 0: 200, or 302 when redirectTo is set
  std::string body{};
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string redirectTo{};     // Location header
  double delaySeconds = 0;      // before the answer
  double bodyDelaySeconds = 0;  // between the header block and the body
  int truncateAt = -1;          // >= 0: send only this many body bytes of the announced length,
                                // then close
  bool reset = false;           // abort the connection (TCP reset) instead of answering
  bool noLength = false;        // no Content-Length; the body ends when the connection closes
  bool close = false;           // close the connection after answering
  // Set: the answer is this live playlist as it stands at the moment of the request.
  std::optional<LivePlaylist> live{};
};

struct LocalServerOptions {
  std::string root{};         // folder served for paths without a script; empty: none (404)
  bool tls = false;           // HTTPS with a self-signed certificate made at start, unless given:
  std::string certificate{};  // PEM files of the server's certificate (chain) and key
  std::string key{};
  // "Name: text" each: a request without a header of that name containing the text is
  // answered 403 with an HTML page (it is still counted and recorded).
  std::vector<std::string> requiredHeaders{};
  // A SOCKS5 proxy beside the server that carries every connection to 127.0.0.1 at the port
  // asked for, whatever host it names.
  bool socks = false;
};

// A port on 127.0.0.1 where nothing listens: bound once by the system's choice, then closed.
// A request to it is refused; a server started by the test may take it.
int FreeLoopbackPort();

class LocalServer {
 public:
  explicit LocalServer(LocalServerOptions options = {});
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // False when the server did not start (a test failure has been reported).
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https) followed by path, which starts with "/".
  std::string Url(const std::string& path) const;

  // The n-th request to path (from 0) gets sequence[min(n, size - 1)]; an empty sequence
  // removes the script.
  void Script(const std::string& path, const std::vector<ScriptedResponse>& sequence);
  // `failures` answers of `failure`, then `success` for every later request.
  void FailThenSucceed(const std::string& path, int failures, const ScriptedResponse& failure,
                       const ScriptedResponse& success);

  int RequestCount(const std::string& path);
  int ConnectionCount();
  // The SOCKS5 proxy's port (0 without one) and the connections it carried.
  int socksPort() const { return socksPort_; }
  int SocksConnectionCount();
  // The last request to path as the server received it: request line, "Name: value" header
  // lines, an empty line and the body.
  std::string LastRequest(const std::string& path);
  // The paths of the requests since the last Reset, in the order they came.
  std::vector<std::string> RequestOrder();
  // The most requests in flight at once since the last Reset or ResetInFlight; ResetInFlight
  // starts again from the requests in flight now.
  int MaxInFlight();
  void ResetInFlight();
  // Forgets scripts, counts, recorded requests, their order and the most in flight.
  void Reset();

 private:
  std::string Control(const std::string& method, const std::string& target,
                      const std::string& body = {});

  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int port_ = 0;
  int controlPort_ = 0;
  int socksPort_ = 0;
  bool tls_ = false;
};

}  // namespace vantrel::test
