/*
 * Starts tests/support/http_server.py as a child python3 process and works with it in two ways.
 * The child's stdin pipe stays open for the object's lifetime, and the child's first stdout line,
 * "READY port control socks", gives the ports. After that, scripts and counters go through the
 * control port as plain HTTP/1.0 requests sent by Control. StepJson and LiveJson turn scripted
 * answers into JSON for those requests. The destructor closes stdin and then ends the process.
 */
#include "support/local_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

extern char** environ;

namespace vantrel::test {
namespace {

constexpr int kStartTimeoutMs = 20000;

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Writes two lowercase digits per byte, high nibble first; for example, byte 0x5F gives "5f". This
// lets any binary body fit inside a JSON string.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// A live step goes out as an object with a single "live" key. StepJson sends this instead of the
// ordinary fields.
std::string LiveJson(const LivePlaylist& live) {
  std::ostringstream json;
  json << "{\"live\":{\"items\":[";
  for (std::size_t i = 0; i < live.items.size(); ++i) {
    const LiveItem& item = live.items[i];
    json << (i ? "," : "") << "{\"uri\":" << JsonString(item.uri)
         << ",\"duration\":" << JsonString(item.duration) << ",\"key\":" << JsonString(item.keyLine)
         << ",\"discontinuity\":" << (item.discontinuity ? "true" : "false") << "}";
  }
  json << "],\"window\":" << live.window << ",\"initial\":" << live.initial
       << ",\"period\":" << live.period << ",\"target\":" << live.targetDuration
       << ",\"end\":" << (live.end ? "true" : "false") << "}}";
  return json.str();
}

// Optional fields are left out at their defaults: status when 0, redirect when empty and truncate
// when negative. Headers, delays and the three flags are always written.
std::string StepJson(const ScriptedResponse& step) {
  if (step.live) {
    return LiveJson(*step.live);
  }
  std::ostringstream json;
  json << "{\"body_hex\":\"" << Hex(step.body) << "\"";
  if (step.status != 0) {
    json << ",\"status\":" << step.status;
  }
  json << ",\"headers\":[";
  for (std::size_t i = 0; i < step.headers.size(); ++i) {
    json << (i ? "," : "") << "[" << JsonString(step.headers[i].first) << ","
         << JsonString(step.headers[i].second) << "]";
  }
  json << "]";
  if (!step.redirectTo.empty()) {
    json << ",\"redirect\":" << JsonString(step.redirectTo);
  }
  json << ",\"delay\":" << step.delaySeconds << ",\"body_delay\":" << step.bodyDelaySeconds;
  if (step.truncateAt >= 0) {
    json << ",\"truncate\":" << step.truncateAt;
  }
  json << ",\"reset\":" << (step.reset ? "true" : "false")
       << ",\"no_length\":" << (step.noLength ? "true" : "false")
       << ",\"close\":" << (step.close ? "true" : "false") << "}";
  return json.str();
}

// Keeps letters, digits and / - _ . and writes every other byte as %XX in capitals. For example, a
// space becomes %20 and "?" becomes %3F, so a path can sit inside a control query.
std::string UrlEncoded(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '/' || c == '-' || c == '_' || c == '.') {
      out += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      out += escaped;
    }
  }
  return out;
}

// Reads one line from fd within the deadline; false on timeout or end of file.
bool ReadLine(int fd, std::string& line, std::chrono::steady_clock::time_point deadline) {
  line.clear();
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is worked out again on each round, so polls that wake without data still stop
    // at the deadline.
    if (left.count() <= 0) {
      return false;
    }
    pollfd pfd{fd, POLLIN, 0};
    // A timeout or an interrupted poll just loops back to the deadline check.
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char c;
    // Reads one byte at a time, so nothing past the newline is taken from the pipe.
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) {
      return false;
    }
    if (c == '\n') {
      return true;
    }
    line += c;
  }
}

}  // namespace

int FreeLoopbackPort() {
  // Binding to port 0 lets the system pick a free port; getsockname reads that port back before
  // the socket is closed.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

LocalServer::LocalServer(LocalServerOptions options) : tls_(options.tls) {
  int toChild[2];
  int fromChild[2];
  // With O_CLOEXEC, the pipe ends stay out of the child. The only exceptions are the two that the
  // spawn actions duplicate onto its stdin and stdout.
  if (::pipe2(toChild, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    ADD_FAILURE() << "pipe failed";
    return;
  }
  // The script sits beside this source file; the build passes sources by absolute path.
  std::string script = __FILE__;
  // Keeps everything up to and including the last slash of __FILE__, so the script name replaces
  // this source file's name.
  script = script.substr(0, script.rfind('/') + 1) + "http_server.py";
  std::vector<std::string> args = {"python3", script};
  if (!options.root.empty()) {
    args.push_back("--root");
    args.push_back(options.root);
  }
  for (const std::string& required : options.requiredHeaders) {
    args.push_back("--require");
    args.push_back(required);
  }
  if (options.tls) {
    args.push_back("--tls");
  }
  if (!options.certificate.empty()) {
    // A certificate is always passed together with options.key.
    args.insert(args.end(), {"--cert", options.certificate, "--key", options.key});
  }
  if (options.socks) {
    args.push_back("--socks");
  }
  std::vector<char*> argv;
  for (auto& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  // posix_spawnp looks up python3 on PATH and passes on this process's environment.
  const int rc = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // The write end of fromChild was closed just above, so ReadLine sees end of file as soon as the
  // child exits instead of waiting out the timeout. stdinFd_ is kept even if spawning failed, so
  // the destructor closes it either way.
  stdinFd_ = toChild[1];
  if (rc != 0) {
    pid_ = -1;
    ::close(fromChild[0]);
    ADD_FAILURE() << "could not start python3";
    return;
  }

  std::string line;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  int port = 0;
  int controlPort = 0;
  int socksPort = 0;
  // The child must print READY with at least the main and control ports, plus the SOCKS port when
  // options.socks is set. sscanf returns how many fields it filled; for example, "READY 41000
  // 41001" gives 2.
  if (ReadLine(fromChild[0], line, deadline) &&
      std::sscanf(line.c_str(), "READY %d %d %d", &port, &controlPort, &socksPort) >=
          (options.socks ? 3 : 2)) {
    port_ = port;
    controlPort_ = controlPort;
    socksPort_ = socksPort;
  } else {
    // port_ stays 0 here, so ok() reports false and Control returns "" without connecting.
    ADD_FAILURE() << "test server did not start: " << line;
  }
  ::close(fromChild[0]);
}

// Closes stdin, sends SIGTERM, then polls waitpid up to 500 times at 10 ms intervals, about 5 s in
// all. After that it sends SIGKILL and waits, which also reaps the child.
LocalServer::~LocalServer() {
  if (stdinFd_ >= 0) {
    ::close(stdinFd_);
  }
  // pid_ is -1 when the pipes or the spawn failed, so no signal is sent.
  if (pid_ <= 0) {
    return;
  }
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string LocalServer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

// Builds a JSON array of the steps and PUTs it to /script with the URL-encoded path in the query.
// An answer other than "ok" fails the expectation.
void LocalServer::Script(const std::string& path, const std::vector<ScriptedResponse>& sequence) {
  std::string json = "[";
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    json += (i ? "," : "") + StepJson(sequence[i]);
  }
  json += "]";
  EXPECT_EQ(Control("PUT", "/script?path=" + UrlEncoded(path), json), "ok");
}

void LocalServer::FailThenSucceed(const std::string& path, int failures,
                                  const ScriptedResponse& failure,
                                  const ScriptedResponse& success) {
  // For example, failures = 2 gives [failure, failure, success]; by Script's rule, the third and
  // every later request get success.
  std::vector<ScriptedResponse> sequence(static_cast<std::size_t>(failures), failure);
  sequence.push_back(success);
  Script(path, sequence);
}

int LocalServer::RequestCount(const std::string& path) {
  // The body is read with atoi, so a failed control request's "" counts as 0.
  return std::atoi(Control("GET", "/count?path=" + UrlEncoded(path)).c_str());
}

int LocalServer::ConnectionCount() {
  return std::atoi(Control("GET", "/connections").c_str());
}

int LocalServer::SocksConnectionCount() {
  return std::atoi(Control("GET", "/socks").c_str());
}

std::string LocalServer::LastRequest(const std::string& path) {
  return Control("GET", "/last?path=" + UrlEncoded(path));
}

std::vector<std::string> LocalServer::RequestOrder() {
  std::vector<std::string> paths;
  std::istringstream lines(Control("GET", "/order"));
  // Each line of the answer body is one path.
  for (std::string line; std::getline(lines, line);) {
    paths.push_back(line);
  }
  return paths;
}

int LocalServer::MaxInFlight() {
  return std::atoi(Control("GET", "/max-in-flight").c_str());
}

void LocalServer::ResetInFlight() {
  EXPECT_EQ(Control("POST", "/reset-in-flight"), "ok");
}

void LocalServer::Reset() {
  EXPECT_EQ(Control("POST", "/reset"), "ok");
}

// One request per connection over a plain socket, so the control traffic needs nothing from
// the code under test. Returns the body, or "" on any failure.
std::string LocalServer::Control(const std::string& method, const std::string& target,
                                 const std::string& body) {
  // Before the server has started, the control port is 0, and every query returns "" without
  // reporting a failure.
  if (controlPort_ <= 0) {
    return {};
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return {};
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(controlPort_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  // If connect fails, the response stays empty and is reported below as a failed control request.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // The request uses HTTP/1.0 with a Content-Length even for an empty body. The answer is read
    // until the server closes the connection, which ends the recv loop.
    const std::string request = method + " " + target +
                                " HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < request.size()) {
      // MSG_NOSIGNAL makes a peer that closed early show up as an error return rather than
      // SIGPIPE.
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        break;
      }
      sent += static_cast<std::size_t>(n);
    }
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        break;
      }
      response.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  // Returns only what follows the first blank line. The status line and headers are dropped, so an
  // error status that carries a body still returns that body.
  const std::size_t headerEnd = response.find("\r\n\r\n");
  if (headerEnd == std::string::npos) {
    ADD_FAILURE() << "control request failed: " << method << " " << target;
    return {};
  }
  return response.substr(headerEnd + 4);
}

}  // namespace vantrel::test
