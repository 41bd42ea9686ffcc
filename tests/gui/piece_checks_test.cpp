// Every piece counts only when it is what it claims: an error page sent with status 200 is
// retried like any failed attempt and never stored; encrypted segments are stored decrypted,
// so the merge reads no key.

#include <gtest/gtest.h>

#include "download_fixture.h"
#include "gui/control_table.h"

namespace vantrel {
namespace {

using test::DownloadTest;
using test::ReadFileBytes;
namespace fs = std::filesystem;

constexpr const char* kLoginPage =
    "<!DOCTYPE html><html><head><title>Sign in</title></head><body>Please sign in</body></html>";

class PieceChecksTest : public DownloadTest {
 protected:
  // The files the task folder holds that are neither the manifest nor a playlist.
  std::vector<std::string> StoredPieces() {
    std::vector<std::string> names;
    if (fs::exists(downloads.File("task"))) {
      for (const auto& file : fs::directory_iterator(downloads.File("task"))) {
        const std::string name = file.path().filename().string();
        if (name.ends_with(".ts") || name.ends_with(".key")) {
          names.push_back(name);
        }
      }
    }
    return names;
  }
};

TEST_F(PieceChecksTest, AnErrorPageForASegmentIsRetriedAndNeverStored) {
  const std::string segment = Stream("plain/seg-1.ts");
  server.Script("/plain/seg-1.ts", {{.body = kLoginPage}, {.body = kLoginPage}, {.body = segment}});
  window.SetText(kAttemptsBox, "3");
  DownloadAndMerge(server.Url("/plain/index.m3u8"));
  const std::string video = downloads.File("task.mp4");
  ASSERT_TRUE(fs::exists(video)) << LogText();
  EXPECT_NEAR(test::ProbeDuration(video), test::StreamOptions{}.seconds, 0.5);
  EXPECT_EQ(test::DecodeErrors(video), "");
  EXPECT_EQ(ReadFileBytes(TaskFile("seg-1.ts")), segment);
  EXPECT_EQ(server.RequestCount("/plain/seg-1.ts"), 3);
}

TEST_F(PieceChecksTest, EncryptedSegmentsAreStoredDecryptedAndMergedWithoutAKey) {
  DownloadAndMerge(server.Url("/aes/index.m3u8"));
  const std::string video = downloads.File("task.mp4");
  ASSERT_TRUE(fs::exists(video)) << LogText();
  EXPECT_EQ(test::ProbeStreamTypes(video), "video\naudio\n");
  EXPECT_EQ(test::DecodeErrors(video), "");
  // The stored segments are plain transport streams; the merge input names no key.
  const std::string first = ReadFileBytes(TaskFile("seg-0.ts"));
  ASSERT_GE(first.size(), 376u);
  EXPECT_EQ(first[0], '\x47');
  EXPECT_EQ(first[188], '\x47');
  EXPECT_EQ(ReadFileBytes(TaskFile("index.m3u8")).find("#EXT-X-KEY"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(TaskFile("key.key")), Stream("aes/key.key"));
  // Fetched once, though every segment needs it.
  EXPECT_EQ(server.RequestCount("/aes/key.key"), 1);
}

TEST_F(PieceChecksTest, ABadKeyFailsTheTaskWithNothingStoredUndecrypted) {
  struct Case {
    const char* name;
    int status;
    std::string keyBody;
    const char* reason;
  };
  const Case cases[] = {
      {"login page", 200, kLoginPage, "密钥长度错误"},
      {"15 bytes", 200, std::string(15, 'k'), "密钥长度错误"},
      {"wrong key", 200, std::string(16, 'k'), "解密失败"},
      {"not found", 404, "not found", "密钥下载失败"},
  };
  window.SetText(kAttemptsBox, "2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Script("/aes/key.key", {{.status = c.status, .body = c.keyBody}});
    DownloadAndMerge(server.Url("/aes/index.m3u8"));
    EXPECT_EQ(task()->State(), TaskState::kFailed);
    EXPECT_NE(LogText().find(c.reason), std::string::npos) << LogText();
    EXPECT_FALSE(fs::exists(downloads.File("task.mp4")));
    for (const std::string& name : StoredPieces()) {
      EXPECT_FALSE(name.starts_with("seg-")) << name;
    }
  }
}

}  // namespace
}  // namespace vantrel
