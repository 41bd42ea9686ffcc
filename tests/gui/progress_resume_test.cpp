// What the window shows while a download runs, and a download that continues where a fault
// left it.

#include <cstdlib>

#include "base/byte_units.h"
#include "download_fixture.h"
#include "gui/control_table.h"
#include "gui/task_lists.h"

namespace vantrel {
namespace {

using test::DownloadTest;
using test::kList;
using test::ReadFileBytes;
using test::ScriptedResponse;
namespace fs = std::filesystem;

int StoredRecords(const std::string& manifest) {
  const std::string text = ReadFileBytes(manifest);
  int records = 0;
  for (std::size_t at = text.find("\nstored\t"); at != std::string::npos;
       at = text.find("\nstored\t", at + 1)) {
    ++records;
  }
  return records;
}

TEST_F(DownloadTest, FiguresFollowWhatArrived) {
  SlowSegment("seg-1.ts", 1.5);
  Parse(server.Url("/plain/index.m3u8"));
  presenter.Start();
  std::int64_t lastStored = 0;
  int lastPercent = 0;
  bool figuresShown = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (window.TimerPeriod(kDownloadTimer) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    presenter.Tick();
    // Never backwards, never past what the task holds.
    EXPECT_GE(task()->bytesStored.load(), lastStored);
    lastStored = task()->bytesStored;
    const std::string figures = std::string(window.PartText(kMainStatusBar, 2));
    if (figures.find("/s  剩余 ") != std::string::npos) {
      figuresShown = true;
      // The part is a bar whose percentage never goes back and leads the figures on it.
      const std::optional<int> percent = window.PartProgress(kMainStatusBar, 2);
      ASSERT_TRUE(percent.has_value());
      EXPECT_GE(*percent, lastPercent);
      EXPECT_LE(*percent, 100);
      EXPECT_EQ(figures.rfind(std::to_string(*percent) + "%  ", 0), 0u) << figures;
      lastPercent = *percent;
    }
  }
  EXPECT_TRUE(figuresShown);
  EXPECT_FALSE(window.PartProgress(kMainStatusBar, 2).has_value());
  EXPECT_EQ(task()->State(), TaskState::kDone);
  // Each row shows the size the server sent (the playlist is rewritten for the merge since);
  // the end line sums them.
  std::int64_t total = 0;
  for (int row = 0; row < window.RowCount(kList); ++row) {
    const auto size = static_cast<std::int64_t>(
        Stream("plain/" + std::string(task()->entries[row].fileName)).size());
    total += size;
    EXPECT_EQ(Cell(row, kSizeColumn), FormatBytes(size)) << row;
  }
  EXPECT_EQ(total, task()->bytesStored.load());
  EXPECT_NE(LogText().find("共下载 " + FormatBytes(total) + "，用时 0:00:0"), std::string::npos)
      << LogText();
  // Once it ended the version comes back.
  EXPECT_EQ(std::string(window.PartText(kMainStatusBar, 2)), VersionText());
}

TEST_F(DownloadTest, AFolderTakenAwayEndsTheDownloadAndItContinuesLater) {
  SlowSegment("seg-2.ts", 1.5);
  window.SetText(kAttemptsBox, "5");
  Parse(server.Url("/plain/index.m3u8"));
  presenter.Start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (StoredRecords(TaskFile(".vantrel-task")) < 3 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(StoredRecords(TaskFile(".vantrel-task")), 3);
  fs::rename(downloads.File("task"), downloads.File("away"));
  WaitUntilDone();

  // Ended at once with its cause, not retried; what arrived is all still there.
  EXPECT_EQ(task()->State(), TaskState::kFailed);
  EXPECT_EQ(std::string(window.CellText(kFailedList, 0, kFailedStateColumn)),
            "文件写入失败：下载目录已被删除");
  EXPECT_EQ(server.RequestCount("/plain/seg-2.ts"), 1);
  for (const char* name : {"seg-0.ts", "seg-1.ts"}) {
    EXPECT_EQ(ReadFileBytes(downloads.File(std::string("away/") + name)),
              Stream(std::string("plain/") + name));
  }

  // Once the folder is back, the same address continues: only the missing piece is fetched.
  fs::rename(downloads.File("away"), downloads.File("task"));
  Parse(server.Url("/plain/index.m3u8"));
  presenter.Start();
  WaitUntilDone();
  EXPECT_EQ(task()->State(), TaskState::kDone) << LogText();
  EXPECT_NE(LogText().find("继续未完成的下载：task，已保留 3 个文件"), std::string::npos)
      << LogText();
  EXPECT_EQ(server.RequestCount("/plain/seg-0.ts"), 1);
  EXPECT_EQ(server.RequestCount("/plain/seg-1.ts"), 1);
  EXPECT_EQ(server.RequestCount("/plain/seg-2.ts"), 2);
  for (const char* name : {"seg-0.ts", "seg-1.ts", "seg-2.ts"}) {
    EXPECT_EQ(ReadFileBytes(TaskFile(name)), Stream(std::string("plain/") + name)) << name;
  }
}

// A body of `size` bytes that passes for a transport stream, different for each seed.
std::string BigBody(std::size_t size, unsigned seed) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) {
    body[i] = i % 188 == 0 ? '\x47' : static_cast<char>(((i + seed) * 2654435761u) >> 24);
  }
  return body;
}

ScriptedResponse RangeOf(const std::string& body, std::size_t from, std::string etag = {}) {
  ScriptedResponse rest;
  rest.status = 206;
  rest.body = body.substr(from);
  rest.headers = {{"Content-Range", "bytes " + std::to_string(from) + "-" +
                                        std::to_string(body.size() - 1) + "/" +
                                        std::to_string(body.size())}};
  if (!etag.empty()) {
    rest.headers.push_back({"ETag", etag});
  }
  return rest;
}

ScriptedResponse Whole(const std::string& body, std::string etag = {}) {
  ScriptedResponse whole;
  whole.body = body;
  if (!etag.empty()) {
    whole.headers = {{"ETag", etag}};
  }
  return whole;
}

// A large body cut short is kept with the version it is of and continued only with the rest of
// that version: the stored segment is always one version, byte for byte.
TEST_F(DownloadTest, ALargeBodyCutShortIsContinuedOnlyWithTheRestOfItsVersion) {
  // One segment of 6 MiB, cut off after 5 MiB the first time; then the server's answers.
  const std::size_t cutAt = 5 << 20;
  const std::string body = BigBody(6 << 20, 0);
  const std::string changed = BigBody(6 << 20, 7);
  const std::string longer = BigBody((6 << 20) + 188, 9);
  ScriptedResponse cut = Whole(body, "\"v1\"");
  cut.truncateAt = static_cast<int>(cutAt);
  ScriptedResponse cutWithoutTag = Whole(body);
  cutWithoutTag.truncateAt = static_cast<int>(cutAt);
  struct Case {
    const char* name;
    std::vector<ScriptedResponse> answers;
    const std::string* stored;
    int requests;
    const char* ifRange;  // of the second request; nullptr: none sent
  };
  const Case cases[] = {
      {"honours", {cut, RangeOf(body, cutAt, "\"v1\"")}, &body, 2, "\"v1\""},
      {"ignores", {cut, Whole(body, "\"v1\"")}, &body, 2, "\"v1\""},
      {"changed", {cut, Whole(changed, "\"v2\"")}, &changed, 2, "\"v1\""},
      {"changed-range",
       {cut, RangeOf(changed, cutAt, "\"v2\""), Whole(changed, "\"v2\"")},
       &changed,
       3,
       "\"v1\""},
      {"no-tag", {cutWithoutTag, RangeOf(body, cutAt)}, &body, 2, nullptr},
      {"other-total", {cutWithoutTag, RangeOf(longer, cutAt), Whole(longer)}, &longer, 3, nullptr},
  };
  window.SetText(kAttemptsBox, "3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = std::string("/big-") + c.name;
    Serve(folder + "/index.m3u8",
          "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nseg.ts\n#EXT-X-ENDLIST\n");
    server.Script(folder + "/seg.ts", c.answers);
    window.SetText(kNameBox, std::string(c.name));
    Parse(server.Url(folder + "/index.m3u8"));
    presenter.Start();
    WaitUntilDone();
    EXPECT_EQ(task()->State(), TaskState::kDone) << LogText();
    EXPECT_EQ(server.RequestCount(folder + "/seg.ts"), c.requests);
    EXPECT_TRUE(ReadFileBytes(downloads.File(std::string(c.name) + "/seg.ts")) == *c.stored);
    EXPECT_FALSE(fs::exists(downloads.File(std::string(c.name) + "/seg.ts.part")));
    EXPECT_FALSE(fs::exists(downloads.File(std::string(c.name) + "/seg.ts.tail")));
    EXPECT_FALSE(fs::exists(downloads.File(std::string(c.name) + "/seg.ts.part-source")));
  }
}

// What the continuation asks: the rest, and only if the version is still the one kept.
TEST_F(DownloadTest, AContinuationAsksForTheRestOfTheSameVersion) {
  const std::size_t cutAt = 5 << 20;
  const std::string body = BigBody(6 << 20, 0);
  ScriptedResponse cut = Whole(body, "\"v1\"");
  cut.truncateAt = static_cast<int>(cutAt);
  Serve("/asked/index.m3u8",
        "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nseg.ts\n#EXT-X-ENDLIST\n");
  server.Script("/asked/seg.ts", {cut, RangeOf(body, cutAt, "\"v1\"")});
  window.SetText(kAttemptsBox, "3");
  Parse(server.Url("/asked/index.m3u8"));
  presenter.Start();
  WaitUntilDone();
  const std::string asked = server.LastRequest("/asked/seg.ts");
  EXPECT_NE(asked.find("\r\nRange: bytes=5242880-\r\n"), std::string::npos) << asked;
  EXPECT_NE(asked.find("\r\nIf-Range: \"v1\"\r\n"), std::string::npos) << asked;
}

// A small file system of its own, where one is allowed (root, or a container that lets it).
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, int megabytes) : folder_(folder) {
    fs::create_directories(folder);
    mounted_ = Run("mount -t tmpfs -o size=" + std::to_string(megabytes) + "m tmpfs " + folder);
  }
  ~SmallDisk() {
    if (mounted_) {
      Run("umount " + folder_);
    }
  }
  bool mounted() const { return mounted_; }
  bool Grow(int megabytes) {
    return Run("mount -o remount,size=" + std::to_string(megabytes) + "m " + folder_);
  }

 private:
  static bool Run(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
  }
  std::string folder_;
  bool mounted_ = false;
};

TEST_F(DownloadTest, AFullDiskEndsTheDownloadAndItContinuesOnceThereIsSpace) {
  SmallDisk disk(downloads.File("disk"), 2);
  if (!disk.mounted()) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  const std::string body = test::TsBody("v", 4 << 20);
  Serve("/full/index.m3u8",
        "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nsmall.ts\n#EXTINF:10,\nbig.ts\n"
        "#EXT-X-ENDLIST\n");
  const std::string small = test::TsBody("a small segment");
  Serve("/full/small.ts", small);
  // The big one answers late, so the small one is stored before the disk fills up, however
  // many workers run at once.
  server.Script("/full/big.ts", {{.body = body, .delaySeconds = 0.5}});
  window.SetText(kFolderBox, std::string(downloads.File("disk")));
  window.SetText(kThreadBox, "1");
  window.SetText(kAttemptsBox, "5");
  Parse(server.Url("/full/index.m3u8"));
  presenter.Start();
  WaitUntilDone();
  EXPECT_EQ(task()->State(), TaskState::kFailed);
  EXPECT_EQ(std::string(window.CellText(kFailedList, 0, kFailedStateColumn)),
            "文件写入失败：磁盘空间不足");
  EXPECT_EQ(server.RequestCount("/full/big.ts"), 1);  // not retried into a full disk
  EXPECT_EQ(ReadFileBytes(downloads.File("disk/task/small.ts")), small);

  ASSERT_TRUE(disk.Grow(16));
  Parse(server.Url("/full/index.m3u8"));
  presenter.Start();
  WaitUntilDone();
  EXPECT_EQ(task()->State(), TaskState::kDone) << LogText();
  EXPECT_EQ(server.RequestCount("/full/small.ts"), 1);
  EXPECT_TRUE(ReadFileBytes(downloads.File("disk/task/big.ts")) == body);
}

}  // namespace
}  // namespace vantrel
