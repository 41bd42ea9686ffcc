// Streams that answer 403 unless the request carries the page's Referer and the session's
// cookie, as real sites do: a browser's "Copy as cURL" pasted into the address box gets them,
// a plain address does not, and the cookie never reaches another host.

#include <gtest/gtest.h>

#include "download_fixture.h"
#include "gui/control_table.h"

namespace vantrel {
namespace {

using test::DownloadTest;
using test::LocalServer;
namespace fs = std::filesystem;

constexpr const char* kReferer = "https://site.example/watch/42";
constexpr const char* kSession = "sid=s3cret";

class GuardedStreamTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    ASSERT_TRUE(guarded.ok());
    ASSERT_TRUE(cdn.ok());
    window.SetChecked(kAutoDownloadCheck, true);
    window.SetChecked(kMergeCheck, true);
  }

  // Chrome's "Copy as cURL (bash)" of the playlist request, as pasted.
  std::string CopiedCommand(const std::string& url) {
    return "curl '" + url +
           "' \\\n"
           "  -H 'accept: */*' \\\n"
           "  -H 'accept-language: en-US,en;q=0.9' \\\n"
           "  -b '" +
           kSession +
           "; theme=dark' \\\n"
           "  -H 'origin: https://site.example' \\\n"
           "  -H 'referer: " +
           kReferer +
           "' \\\n"
           "  -H 'user-agent: Mozilla/5.0 (X11; Linux x86_64) Chrome/131.0' \\\n"
           "  --compressed";
  }

  void Paste(const std::string& text) {
    window.SetText(kAddressBox, std::string(text));
    presenter.Add();
    parsed = session.CurrentTask();
    WaitForParse();
  }

  LocalServer guarded{{.root = streams_->path(),
                       .requiredHeaders = {std::string("Referer: ") + kReferer,
                                           std::string("Cookie: ") + kSession}}};
  LocalServer cdn{
      {.root = streams_->path(), .requiredHeaders = {std::string("Referer: ") + kReferer}}};
};

TEST_F(GuardedStreamTest, APastedCommandDownloadsWhatAPlainAddressCannot) {
  // The encrypted stream: playlist, key and segments all need the headers.
  const std::string url = guarded.Url("/aes/index.m3u8");
  window.SetText(kNameBox, "plain");
  Parse(url);
  EXPECT_EQ(task()->State(), TaskState::kFailed);
  EXPECT_NE(LogText().find("HTTP 403"), std::string::npos) << LogText();

  window.SetText(kNameBox, "pasted");
  Paste(CopiedCommand(url));
  WaitUntilDone();
  const std::string video = downloads.File("pasted.mp4");
  ASSERT_TRUE(fs::exists(video)) << LogText();
  // The encrypted segments cannot be probed: the length ffmpeg was asked to make.
  EXPECT_NEAR(test::ProbeDuration(video), test::StreamOptions{}.seconds, 0.5);
  EXPECT_EQ(test::DecodeErrors(video), "");
  EXPECT_EQ(std::string(window.GetText(kAddressBox)), url);
  EXPECT_EQ(LogText().find("s3cret"), std::string::npos) << LogText();
  const std::string request = guarded.LastRequest("/aes/seg-0.ts");
  EXPECT_NE(request.find("User-Agent: Mozilla/5.0 (X11; Linux x86_64) Chrome/131.0"),
            std::string::npos)
      << request;
  EXPECT_NE(request.find("Origin: https://site.example"), std::string::npos) << request;
  EXPECT_EQ(request.find("Accept-Encoding"), std::string::npos) << request;
}

TEST_F(GuardedStreamTest, TheCookieStaysWithItsHostWhenSegmentsComeFromElsewhere) {
  // The playlist on the site, its segments on a CDN (another port), one of them through a
  // redirect from the site.
  std::string playlist = Stream("plain/index.m3u8");
  for (const std::string segment : {"seg-0.ts", "seg-1.ts", "seg-2.ts"}) {
    const std::size_t at = playlist.find(segment);
    ASSERT_NE(at, std::string::npos);
    const std::string target =
        segment == std::string("seg-2.ts") ? "/hop/seg-2.ts" : cdn.Url("/plain/" + segment);
    playlist.replace(at, std::string(segment).size(), target);
  }
  guarded.Script("/site/index.m3u8", {{.body = playlist}});
  guarded.Script("/hop/seg-2.ts", {{.redirectTo = cdn.Url("/plain/seg-2.ts")}});
  window.SetText(kNameBox, "spread");
  Paste(CopiedCommand(guarded.Url("/site/index.m3u8")));
  WaitUntilDone();
  ASSERT_TRUE(fs::exists(downloads.File("spread.mp4"))) << LogText();
  for (const std::string segment : {"seg-0.ts", "seg-1.ts", "seg-2.ts"}) {
    const std::string request = cdn.LastRequest("/plain/" + segment);
    EXPECT_EQ(request.find("s3cret"), std::string::npos) << request;
    EXPECT_NE(request.find(kReferer), std::string::npos) << request;
  }
}

TEST_F(GuardedStreamTest, ACommandThatCannotBeReadSendsNothing) {
  const std::string url = guarded.Url("/plain/index.m3u8");
  const std::string commands[] = {
      "curl '" + url + "' -H 'referer: " + kReferer + "' -b 'sid=s3cret",
      "curl '" + url + "' --data-raw 'a=1'",
      "curl '" + url + "' -H 'no colon'",
      "curl 'ftp://127.0.0.1/index.m3u8'",
  };
  for (const std::string& command : commands) {
    window.SetText(kLogBox, "");
    window.SetText(kAddressBox, std::string(command));
    presenter.Add();
    WaitForParse();
    EXPECT_NE(LogText().find("无法读取 curl 命令"), std::string::npos) << command;
    EXPECT_EQ(LogText().find("s3cret"), std::string::npos) << LogText();
    EXPECT_EQ(std::string(window.GetText(kAddressBox)), command);
  }
  EXPECT_EQ(guarded.RequestCount("/plain/index.m3u8"), 0);
}

}  // namespace
}  // namespace vantrel
