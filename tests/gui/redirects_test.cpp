// Playlists reached through redirects, as short links and CDNs serve them: every relative
// address in a playlist resolves against the address that answered for it, and the session's
// secrets never follow a redirect to another host. Also the cap on a playlist answer.

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>

#include "download_fixture.h"
#include "gui/control_table.h"

namespace vantrel {
namespace {

using test::DownloadTest;
using test::LocalServer;
using test::ReadFileBytes;
using test::ScriptedResponse;
namespace fs = std::filesystem;

class RedirectsTest : public DownloadTest {
 protected:
  static void SetUpTestSuite() {
    DownloadTest::SetUpTestSuite();
    fs::create_directories(streams_->File("fmp4"));
    ASSERT_TRUE(test::MakeFmp4Stream(streams_->File("fmp4")));
  }

  void Redirect(const std::string& path, int status, const std::string& target) {
    server.Script(path, {{.status = status, .redirectTo = target}});
  }

  // Parses and downloads the address; the task's folder is named after `name`.
  void Download(const std::string& url, const std::string& name) {
    window.SetText(kNameBox, std::string(name));
    Parse(url);
    ASSERT_EQ(task()->State(), TaskState::kListed) << LogText();
    presenter.Start();
    WaitUntilDone();
    ASSERT_EQ(task()->State(), TaskState::kDone) << LogText();
  }

  std::string Stored(const std::string& name, const std::string& file) {
    return ReadFileBytes(downloads.File(name + "/" + file));
  }
};

TEST_F(RedirectsTest, RelativeAddressesResolveAgainstTheAddressThatAnswered) {
  // A short link to a media playlist in another folder.
  Redirect("/short/v.m3u8", 302, "/plain/index.m3u8");
  // A chain of three kinds to a master playlist whose variant names its key "../keys/key.key".
  Serve("/variant/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\nv/index.m3u8\n");
  Redirect("/m.m3u8", 301, "/hop/1");
  Redirect("/hop/1", 307, server.Url("/hop/2"));
  Redirect("/hop/2", 302, "../variant/master.m3u8");
  // A master whose variant playlist is itself redirected.
  Serve("/m2/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\ngo/index.m3u8\n");
  Redirect("/m2/go/index.m3u8", 302, "/plain/index.m3u8");
  // fMP4, whose init section the playlist names "init.mp4".
  Redirect("/f.m3u8", 307, "/fmp4/index.m3u8");
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::pair<std::string, std::string>> files;  // stored file, source file
  };
  const Case cases[] = {
      {"short", "/short/v.m3u8", {{"seg-0.ts", "plain/seg-0.ts"}, {"seg-2.ts", "plain/seg-2.ts"}}},
      {"chain", "/m.m3u8", {{"key.key", "variant/keys/key.key"}}},
      {"variant", "/m2/master.m3u8", {{"seg-1.ts", "plain/seg-1.ts"}}},
      {"map", "/f.m3u8", {{"init.mp4", "fmp4/init.mp4"}, {"seg-0.m4s", "fmp4/seg-0.m4s"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Download(server.Url(c.path), c.name);
    for (const auto& [stored, source] : c.files) {
      EXPECT_TRUE(Stored(c.name, stored) == Stream(source)) << stored;
    }
  }
  EXPECT_EQ(server.RequestCount("/short/seg-0.ts"), 0);
  EXPECT_GE(server.RequestCount("/variant/v/seg-0.ts"), 1);
  EXPECT_GE(server.RequestCount("/variant/keys/key.key"), 1);
}

// The session's cookie goes to the site the command was copied from, not to the host a
// redirect hands the playlist to; the Referer goes everywhere.
TEST_F(RedirectsTest, SecretsStayBehindWhenAPlaylistMovesToAnotherHost) {
  LocalServer cdn{
      {.root = streams_->path(), .requiredHeaders = {"Referer: https://site.example/"}}};
  ASSERT_TRUE(cdn.ok());
  Redirect("/watch/v.m3u8", 302, cdn.Url("/plain/index.m3u8"));
  window.SetText(kNameBox, "moved");
  window.SetText(kAddressBox, std::string("curl '" + server.Url("/watch/v.m3u8") +
                                          "' -H 'referer: https://site.example/' -b 'sid=s3cret'"));
  presenter.Add();
  parsed = session.CurrentTask();
  WaitForParse();
  ASSERT_EQ(task()->State(), TaskState::kListed) << LogText();
  presenter.Start();
  WaitUntilDone();
  ASSERT_EQ(task()->State(), TaskState::kDone) << LogText();
  EXPECT_NE(server.LastRequest("/watch/v.m3u8").find("Cookie: sid=s3cret"), std::string::npos);
  for (const char* path : {"/plain/index.m3u8", "/plain/seg-0.ts"}) {
    const std::string request = cdn.LastRequest(path);
    EXPECT_EQ(request.find("s3cret"), std::string::npos) << request;
    EXPECT_NE(request.find("Referer: https://site.example/"), std::string::npos) << request;
  }
  EXPECT_TRUE(Stored("moved", "seg-0.ts") == Stream("plain/seg-0.ts"));
}

// With every certificate checked, segments on a server whose certificate fails end the
// download at once with the reason, instead of each segment failing every attempt.
TEST_F(RedirectsTest, ACertificateThatFailsEndsTheDownloadOnce) {
  LocalServer selfSigned{{.root = streams_->path(), .tls = true}};
  ASSERT_TRUE(selfSigned.ok());
  std::string playlist = Stream("plain/index.m3u8");
  for (std::size_t at = playlist.find("seg-"); at != std::string::npos;
       at = playlist.find("seg-", at + selfSigned.Url("/plain/").size() + 4)) {
    playlist.insert(at, selfSigned.Url("/plain/"));
  }
  Serve("/tls-segments/index.m3u8", playlist);
  presenter.SetConnection({.verifyCertificates = true});
  window.SetText(kAttemptsBox, "5");
  Parse(server.Url("/tls-segments/index.m3u8"));
  ASSERT_EQ(task()->State(), TaskState::kListed) << LogText();
  presenter.Start();
  WaitUntilDone();
  EXPECT_EQ(task()->State(), TaskState::kFailed);
  const std::string reason = std::string(task()->failureReason);
  EXPECT_TRUE(reason.starts_with("无法验证 127.0.0.1 的证书")) << reason;
  EXPECT_EQ(selfSigned.RequestCount("/plain/seg-0.ts"), 0);
  const std::string log = LogText();
  EXPECT_EQ(log.find(reason), log.rfind(reason)) << "said once\n" << log;
}

// Answers every connection with a playlist that never ends, until the client goes.
class EndlessPlaylistServer {
 public:
  EndlessPlaylistServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no listening socket";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~EndlessPlaylistServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/live/endless.m3u8";
  }

 private:
  void Serve() {
    while (!stop_) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) {
        return;
      }
      char request[4096];
      [[maybe_unused]] const ssize_t got = ::recv(client, request, sizeof request, 0);
      std::string chunk = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n#EXTM3U\n";
      while (chunk.size() < (64 << 10)) {
        chunk += "#EXTINF:1,\nseg.ts\n";
      }
      while (!stop_ && ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
        chunk = chunk.substr(chunk.find('#'));
      }
      ::close(client);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

long PeakResidentKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(RedirectsTest, APlaylistAnswerStopsAtItsCapWithAReason) {
  EndlessPlaylistServer endless;
  const long before = PeakResidentKilobytes();
  const auto start = std::chrono::steady_clock::now();
  Parse(endless.Url());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(task()->State(), TaskState::kFailed);
  EXPECT_TRUE(std::string(task()->failureReason).starts_with("播放列表过大")) << LogText();
  // The cap's 64 MiB, with room for a sanitizer's shadow memory; unbounded, it grew to
  // gigabytes.
  EXPECT_LT(PeakResidentKilobytes() - before, 1L << 20) << "kilobytes more at the peak";
}

}  // namespace
}  // namespace vantrel
