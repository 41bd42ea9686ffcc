// HTTP/2 against nginx, the one local server here that speaks it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "base/process.h"
#include "net/fetch.h"
#include "support/local_server.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vantrel {
namespace {

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// nginx in the foreground, one process, serving dir/www over TLS with HTTP/2 on a free port.
// Its access log records the protocol and the connection serial number of each request.
class Nginx {
 public:
  Nginx() {
    if (!RunProgram({"nginx", "-v"}, {}).started) {
      return;
    }
    std::filesystem::create_directories(dir_.File("www"));
    if (RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", dir_.File("key.pem"),
                    "-out", dir_.File("cert.pem"), "-days", "2", "-subj", "/CN=vantrel-test"},
                   {})
            .exitCode != 0) {
      return;
    }
    port_ = test::FreeLoopbackPort();
    const std::string d = dir_.path();
    std::ofstream(dir_.File("nginx.conf"))
        << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        << "pid " << d << "/nginx.pid;\nerror_log " << d << "/error.log;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n"
        << "  log_format proto '$server_protocol $status $connection $request_uri';\n"
        << "  access_log " << d << "/access.log proto;\n"
        << "  client_body_temp_path " << d << "/body;\n"
        << "  proxy_temp_path " << d << "/proxy;\n"
        << "  fastcgi_temp_path " << d << "/fastcgi;\n"
        << "  uwsgi_temp_path " << d << "/uwsgi;\n"
        << "  scgi_temp_path " << d << "/scgi;\n"
        << "  server {\n"
        << "    listen 127.0.0.1:" << port_ << " ssl http2;\n"
        << "    ssl_certificate " << d << "/cert.pem;\n"
        << "    ssl_certificate_key " << d << "/key.pem;\n"
        << "    root " << d << "/www;\n"
        << "    location / { add_header Set-Cookie \"h2=yes; Path=/\"; add_header X-Api-Key k; }\n"
        << "  }\n}\n";
    std::vector<std::string> args = {
        "nginx", "-p", d, "-c", dir_.File("nginx.conf"), "-e", dir_.File("error.log")};
    std::vector<char*> argv;
    for (std::string& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Output to /dev/null: were this test to crash, nginx would otherwise hold the test
    // runner's output open.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) {
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    }
    const int rc = ::posix_spawnp(&pid_, "nginx", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      pid_ = -1;
      return;
    }
    for (int i = 0; i < 200 && !Accepts(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool available() const { return pid_ > 0 && Accepts(port_); }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string File(const std::string& name) const { return dir_.File("www/" + name); }
  std::vector<std::string> AccessLog() const {
    std::ifstream in(dir_.File("access.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

 private:
  test::TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

TEST(Http2, UsedWhenOfferedAndFieldsFoundWhateverTheirCase) {
  Nginx nginx;
  if (!nginx.available()) {
    GTEST_SKIP() << "nginx is not installed";
  }
  test::WriteFileBytes(nginx.File("seg.ts"), std::string(5000, 'v'));

  net::Response response;
  for (int i = 0; i < 20; ++i) {
    response = net::Fetch({.url = nginx.Url("/seg.ts")});
    ASSERT_EQ(response.body.size(), 5000u);
  }
  EXPECT_EQ(response.status, 200);
  // HTTP/2 sends names in lower case; fields are found whatever the case.
  ASSERT_TRUE(response.fields.Has("Set-Cookie"));
  EXPECT_EQ(response.fields.Find("Set-Cookie")->value.substr(0, 6), "h2=yes");
  ASSERT_TRUE(response.fields.Has("Content-Length"));
  EXPECT_EQ(response.fields.Find("Content-Length")->value, "5000");
  EXPECT_EQ(response.finalUrl, nginx.Url("/seg.ts"));

  const std::vector<std::string> log = nginx.AccessLog();
  ASSERT_EQ(log.size(), 20u);
  std::set<std::string> connections;
  for (const std::string& line : log) {
    std::istringstream fields(line);
    std::string protocol, code, connection;
    fields >> protocol >> code >> connection;
    EXPECT_EQ(protocol, "HTTP/2.0");
    connections.insert(connection);
  }
  EXPECT_EQ(connections.size(), 1u);
}

}  // namespace
}  // namespace vantrel
