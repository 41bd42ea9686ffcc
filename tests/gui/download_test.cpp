
/*
 * Drives the download flow end to end through the fixture. Each test scripts answers on the local
 * server, parses a playlist address into the task list, starts the presenter and waits. It then
 * checks the list cells, stored files, log lines, button states and server request counts. The
 * window records what the presenter writes, so every check reads controls back by name. Parse must
 * come before Start, or Start only refuses. In the main list read by Cell(row, column), row 0 is
 * the playlist itself and the following rows are its entries in playlist order.
 */
#include <gtest/gtest.h>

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

// Three plain segments fetched in one pass: the list, the status bar before and after, the stored
// bytes and the button states are all checked against the same row count.
TEST_F(DownloadTest, PlainStreamArrivesWhole) {
  Parse(server.Url("/plain/index.m3u8"));
  const int rows = window.RowCount(kList);
  ASSERT_GE(rows, 4);  // the playlist and three segments
  EXPECT_EQ(Cell(0, 0), "1");
  EXPECT_EQ(Cell(0, 1), "index.m3u8");
  EXPECT_EQ(Cell(1, 1), "seg-0.ts");
  // Before the start the status part shows only the total; once done it switches to the total,
  // downloading and remaining form checked further down.
  EXPECT_EQ(std::string(window.PartText(kMainStatusBar, 1)),
            "总任务数：" + std::to_string(rows) + "个");
  // Entry 1 is the first segment; its relative name in the playlist must come out as a full server
  // address.
  EXPECT_EQ(task()->entries[1].url, server.Url("/plain/seg-0.ts"));

  presenter.Start();
  // A one-second period keeps the presenter's tick running while work is in flight; a period of
  // zero means the download has ended.
  EXPECT_EQ(window.TimerPeriod(kDownloadTimer), 1000);
  EXPECT_TRUE(window.IsDisabled(kParseButton));
  EXPECT_TRUE(window.IsDisabled(kStartButton));
  EXPECT_FALSE(window.IsDisabled(kPauseButton));
  EXPECT_FALSE(window.IsDisabled(kStopButton));
  WaitUntilDone();

  // Column 2 is the state text and column 3 the attempt count: every row, playlist included,
  // finished on its first try.
  for (int row = 0; row < rows; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Cell(row, 2), "已完成");
    EXPECT_EQ(Cell(row, 3), "1");
  }
  // Rows after the playlist: with rows == 4 this reads seg-0 to seg-2 and compares each with the
  // served file byte for byte.
  for (int i = 0; i + 1 < rows; ++i) {
    const std::string name = "seg-" + std::to_string(i) + ".ts";
    EXPECT_EQ(ReadFileBytes(TaskFile(name)), Stream("plain/" + name)) << name;
  }
  EXPECT_EQ(std::string(window.PartText(kMainStatusBar, 1)),
            "总任务:" + std::to_string(rows) + "，正下载:0，剩余:0");
  // Log lines end with CR LF, so the search includes them.
  EXPECT_NE(LogText().find(">>文件全部下载完成\r\n"), std::string::npos);
  EXPECT_EQ(task()->State(), TaskState::kDone);
  EXPECT_FALSE(Logged("开始合并文件"));  // "合并视频" is not checked
  EXPECT_FALSE(window.IsDisabled(kParseButton));
  EXPECT_TRUE(window.IsDisabled(kStopButton));
  // Only final names, the task's manifest and its lock file: no staged leftovers.
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads.File("task")), {}), rows + 2);
  EXPECT_TRUE(fs::exists(downloads.File("task/.vantrel-task")));
}

// The key line is rewritten to an absolute server address, and the segments cycle through a bare
// name, an absolute path and a parent-relative path, each with its own query. All forms must
// resolve, and the stored local playlist must drop them.
TEST_F(DownloadTest, KeysAndSegmentsArePointedAtTheLocalFiles) {
  // The playlist names its key by an absolute address and its segments three ways.
  const std::string aes = Stream("aes/index.m3u8");
  std::string playlist;
  int segment = 0;
  // Splits on LF; when no LF remains, end is npos, substr takes the rest and start jumps to the
  // end, which closes the loop.
  for (std::size_t start = 0; start < aes.size();) {
    const std::size_t end = aes.find('\n', start);
    std::string line = aes.substr(start, end - start);
    start = end == std::string::npos ? aes.size() : end + 1;
    if (line.rfind("#EXT-X-KEY", 0) == 0) {
      // 7 is the length of "key.key"; only its first occurrence on the key line is replaced.
      line.replace(line.find("key.key"), 7, server.Url("/aes/key.key"));
    } else if (line.rfind("seg-", 0) == 0) {
      const char* forms[] = {"", "/aes/", "../aes/"};
      // segment % 3 picks the form: seg 0 bare, seg 1 under /aes/, seg 2 under ../aes/, seg 3 bare
      // again.
      line = forms[segment % 3] + line + "?token=" + std::to_string(segment);
      ++segment;
    }
    // Rebuilt with CR LF line ends, which the stored copy is later searched for.
    playlist += line + "\r\n";
  }
  ScriptedResponse answer;
  answer.body = playlist;
  server.Script("/aes/remote.m3u8", {answer});
  // Auto download starts the task right after parsing and merge makes task.mp4, so no Start call
  // is needed.
  window.SetChecked(kAutoDownloadCheck, true);
  window.SetChecked(kMergeCheck, true);
  Parse(server.Url("/aes/remote.m3u8"));
  // Row 1 is the key, listed before the segments.
  EXPECT_EQ(Cell(1, 1), "key.key");
  WaitUntilDone();
  EXPECT_TRUE(fs::exists(downloads.File("task.mp4")));

  // The key is kept as it came; the segments are stored decrypted, so the merge input names
  // no key.
  EXPECT_EQ(ReadFileBytes(TaskFile("key.key")), Stream("aes/key.key"));
  // The stored playlist must name segments by bare local file names: no key line, no scheme, no
  // query string.
  const std::string local = ReadFileBytes(TaskFile("remote.m3u8"));
  EXPECT_EQ(local.find("#EXT-X-KEY"), std::string::npos) << local;
  EXPECT_EQ(local.find("http"), std::string::npos) << local;
  EXPECT_EQ(local.find("token"), std::string::npos) << local;
  EXPECT_NE(local.find("\r\nseg-0.ts\r\n"), std::string::npos) << local;
  EXPECT_EQ(ReadFileBytes(TaskFile("seg-1.ts")).substr(0, 1), "\x47");
}

// seg-1 answers 503 twice before the good body; the entry must end done after three attempts, with
// the good bytes stored.
TEST_F(DownloadTest, ErrorAnswersAreRetriedAndNeverStored) {
  ScriptedResponse busy;
  busy.status = 503;
  busy.body = "try again later";
  ScriptedResponse good;
  good.body = Stream("plain/seg-1.ts");
  server.FailThenSucceed("/plain/seg-1.ts", 2, busy, good);
  Parse(server.Url("/plain/index.m3u8"));
  presenter.Start();
  WaitUntilDone();
  EXPECT_EQ(Cell(2, 2), "已完成");
  EXPECT_EQ(Cell(2, 3), "3");
  EXPECT_EQ(ReadFileBytes(TaskFile("seg-1.ts")), Stream("plain/seg-1.ts"));
  EXPECT_EQ(server.RequestCount("/plain/seg-1.ts"), 3);
  const std::string log = LogText();
  std::size_t failures = 0;
  // Counts each occurrence of the failure line by restarting the search one past the last hit.
  for (std::size_t at = log.find(">>文件下载失败:seg-1.ts"); at != std::string::npos;
       at = log.find(">>文件下载失败:seg-1.ts", at + 1)) {
    ++failures;
  }
  // One failure line per failed attempt, none for the success.
  EXPECT_EQ(failures, 2u);
}

// A 404 for seg-2 with the attempt limit at 2: two requests, then the whole task fails and moves
// to the failed list.
TEST_F(DownloadTest, AnEntryOutOfAttemptsFailsTheDownload) {
  ScriptedResponse missing;
  missing.status = 404;
  missing.body = "not here";
  server.Script("/plain/seg-2.ts", {missing});
  // The attempts box caps the tries per entry, so seg-2 is asked for exactly this many times.
  window.SetText(kAttemptsBox, "2");
  Parse(server.Url("/plain/index.m3u8"));
  presenter.Start();
  WaitUntilDone();
  EXPECT_EQ(task()->State(), TaskState::kFailed);
  EXPECT_EQ(server.RequestCount("/plain/seg-2.ts"), 2);
  EXPECT_EQ(window.RowCount(kFailedList), 1);
  EXPECT_EQ(std::string(window.CellText(kFailedList, 0, 0)), "1");
  // Column 1 of the failed list holds the task name, and the tab caption counts the failed tasks.
  EXPECT_EQ(std::string(window.CellText(kFailedList, 0, 1)), "task");
  EXPECT_EQ(std::string(window.GetTabCaption(kListTabs, 1)), "失败任务(1)");
  // A failed task leaves no task folder in the download folder.
  EXPECT_FALSE(fs::exists(downloads.File("task")));
  EXPECT_EQ(LogText().find("文件全部下载完成"), std::string::npos);
  EXPECT_FALSE(Logged("开始合并文件"));
}

// A plain file given as the download folder makes writing fail; the fault is logged once with its
// cause and no entry is retried.
TEST_F(DownloadTest, AFailedWriteEndsTheDownloadWithItsCause) {
  // A file where the download folder should be: no task folder can be made under it.
  test::WriteFileBytes(downloads.File("not-a-folder"), "x");
  window.SetText(kFolderBox, std::string(downloads.File("not-a-folder")));
  window.SetText(kAttemptsBox, "5");
  Parse(server.Url("/plain/index.m3u8"));
  presenter.Start();
  WaitUntilDone();
  EXPECT_EQ(task()->State(), TaskState::kFailed);
  // Said once, with the cause, and never retried into the same fault.
  const std::string log = LogText();
  std::size_t lines = 0;
  for (std::size_t at = log.find(">>文件写入失败:"); at != std::string::npos;
       at = log.find(">>文件写入失败:", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(log.find("下载目录不是文件夹"), std::string::npos) << log;
  for (std::size_t i = 0; i < task()->EntryCount(); ++i) {
    // At most one attempt per entry, although five are allowed: a write fault is not retried.
    EXPECT_LE(task()->entries[i].progress.attempts, 1);
  }
  EXPECT_EQ(std::string(window.CellText(kFailedList, 0, 2)), "文件写入失败：下载目录不是文件夹");
  // The file given as the folder keeps its content.
  EXPECT_EQ(ReadFileBytes(downloads.File("not-a-folder")), "x");
}

// An empty attempts box acts as a limit of zero: no request is made, the task fails and the state
// column stays blank.
TEST_F(DownloadTest, RetryLimitZeroRefusesEveryFirstAttempt) {
  window.SetText(kAttemptsBox, "");
  Parse(server.Url("/plain/index.m3u8"));
  presenter.Start();
  WaitUntilDone();
  EXPECT_EQ(task()->State(), TaskState::kFailed);
  EXPECT_EQ(Cell(0, 2), "");
  EXPECT_EQ(server.RequestCount("/plain/seg-0.ts"), 0);
}

// With one thread and 200 ms per answer, most of the forty entries are still unfetched when Pause
// follows Start.
TEST_F(DownloadTest, PauseHoldsTheWorkAndResumeFinishesIt) {
  // Forty slow entries: far more than the pool's first threads can take before the pause.
  std::string playlist = "#EXTM3U\n";
  for (int i = 0; i < 40; ++i) {
    playlist += "#EXTINF:1,\nslow.ts?n=" + std::to_string(i) + "\n";
  }
  playlist += "#EXT-X-ENDLIST\n";
  ScriptedResponse list;
  list.body = playlist;
  server.Script("/p/many.m3u8", {list});
  ScriptedResponse slow;
  slow.body = test::TsBody("segment");
  slow.delaySeconds = 0.2;
  server.Script("/p/slow.ts", {slow});
  window.SetText(kThreadBox, "1");
  Parse(server.Url("/p/many.m3u8"));
  presenter.Start();
  presenter.Pause();
  EXPECT_EQ(task()->State(), TaskState::kPaused);
  EXPECT_TRUE(window.IsDisabled(kPauseButton));
  EXPECT_FALSE(window.IsDisabled(kResumeButton));
  EXPECT_FALSE(window.IsDisabled(kStopButton));
  // After 1.5 s the request count is taken as the paused baseline; half a second later it must not
  // have grown.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const int fetched = server.RequestCount("/p/slow.ts");
  // A tick while paused keeps the timer at its period, since entries are still waiting.
  presenter.Tick();
  EXPECT_EQ(window.TimerPeriod(kDownloadTimer), 1000);  // held work keeps the download going
  EXPECT_GT(session.Figures().waiting, 0);
  EXPECT_LT(fetched, 40);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(server.RequestCount("/p/slow.ts"), fetched);  // nothing moves while paused
  presenter.Resume();
  EXPECT_EQ(task()->State(), TaskState::kDownloading);
  EXPECT_FALSE(window.IsDisabled(kPauseButton));
  EXPECT_TRUE(window.IsDisabled(kResumeButton));
  WaitUntilDone();
  EXPECT_EQ(task()->State(), TaskState::kDone);
  // Resume fetched the rest: exactly forty requests in all.
  EXPECT_EQ(server.RequestCount("/p/slow.ts"), 40);
}

// "停止" ends the download at once and keeps what was stored: "开始" continues from it.
TEST_F(DownloadTest, StopEndsTheDownloadAndKeepsItsFolder) {
  // seg-1 is slowed so the wait below catches the moment when every entry but one is stored.
  SlowSegment("seg-1.ts", 2);
  test::WriteFileBytes(downloads.File("other.mp4"), "an earlier download");
  Parse(server.Url("/plain/index.m3u8"));
  presenter.Start();
  ASSERT_TRUE(test::WaitUntil(
      [&] { return task()->entriesStored + 1 == static_cast<int>(task()->EntryCount()); }));
  const auto stopped = std::chrono::steady_clock::now();
  presenter.Stop();
  // The segment in flight ends with the stop, not when its answer would have come.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(1500));
  EXPECT_EQ(task()->State(), TaskState::kStopped);
  EXPECT_EQ(window.TimerPeriod(kDownloadTimer), 0);
  EXPECT_TRUE(fs::exists(TaskFile("index.m3u8")));
  EXPECT_TRUE(Logged("下载已停止，已下载的文件保留在：" + downloads.File("task/")));
  EXPECT_EQ(Cell(2, kStateColumn), kStateStopped);  // seg-1, which was arriving
  // Once stopped, the status bar's download part shows no progress bar.
  EXPECT_FALSE(window.PartProgress(kMainStatusBar, 2).has_value());
  EXPECT_FALSE(window.IsDisabled(kParseButton));
  EXPECT_FALSE(window.IsDisabled(kStartButton));
  EXPECT_TRUE(window.IsDisabled(kPauseButton));
  EXPECT_TRUE(window.IsDisabled(kResumeButton));
  EXPECT_TRUE(window.IsDisabled(kStopButton));
  EXPECT_EQ(LogText().find("文件全部下载完成"), std::string::npos);
  // Other files in the download folder survive the stop.
  EXPECT_EQ(ReadFileBytes(downloads.File("other.mp4")), "an earlier download");

  // Started again, it keeps what it had and fetches only the rest.
  const int playlistRequests = server.RequestCount("/plain/index.m3u8");
  presenter.Start();
  WaitUntilDone();
  EXPECT_EQ(task()->State(), TaskState::kDone);
  EXPECT_TRUE(Logged("继续未完成的下载：task"));
  EXPECT_EQ(server.RequestCount("/plain/index.m3u8"), playlistRequests);
  EXPECT_EQ(ReadFileBytes(TaskFile("seg-1.ts")), Stream("plain/seg-1.ts"));
}

TEST_F(DownloadTest, CollidingAndUnsafeNamesStayApartInsideTheTask) {
  ScriptedResponse playlist;
  playlist.body =
      "#EXTM3U\n#EXTINF:1,\na/seg.ts\n#EXTINF:1,\nb/seg.ts\n#EXTINF:1,\n../../../up.ts\n"
      "#EXTINF:1,\n..%2F..%2Fescape.ts\n#EXT-X-ENDLIST\n";
  server.Script("/n/list.m3u8", {playlist});
  // ../../../up.ts resolves against /n/list.m3u8 to /up.ts, while the encoded slashes stay part of
  // one name on the server.
  for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
           {"/n/a/seg.ts", test::TsBody("first")},
           {"/n/b/seg.ts", test::TsBody("second")},
           {"/up.ts", test::TsBody("up")},
           {"/n/..%2F..%2Fescape.ts", test::TsBody("escape")}}) {
    ScriptedResponse answer;
    answer.body = body;
    server.Script(path, {answer});
  }
  Parse(server.Url("/n/list.m3u8"));
  // Row 2 is b/seg.ts; its clash with row 1's seg.ts gets the _2 suffix.
  EXPECT_EQ(Cell(2, 1), "seg_2.ts");
  presenter.Start();
  WaitUntilDone();
  EXPECT_EQ(ReadFileBytes(TaskFile("seg.ts")), test::TsBody("first"));
  EXPECT_EQ(ReadFileBytes(TaskFile("seg_2.ts")), test::TsBody("second"));
  EXPECT_EQ(ReadFileBytes(TaskFile("up.ts")), test::TsBody("up"));
  // The stored name for the encoded entry is read from the entry rather than fixed here.
  EXPECT_EQ(ReadFileBytes(TaskFile(std::string(task()->entries[4].fileName))),
            test::TsBody("escape"));
  // Nothing but the task folder in the download folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads.path()), {}), 1);
}

// Start without a parsed task shows one message and arms no timer. Three bad typed names are then
// refused, blanks alone fall back to a clock name, and inner blanks are removed.
TEST_F(DownloadTest, DownloadCommandRefusals) {
  presenter.Start();  // nothing parsed
  Parse(server.Url("/plain/index.m3u8"));
  const auto messages = window.Messages();
  // Only the Start made before Parse produced a message; the Parse adds none.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "请先对地址进行解析。");
  EXPECT_EQ(std::string(messages[0].title), "提示：");
  EXPECT_EQ(window.TimerPeriod(kDownloadTimer), 0);

  // A typed name loses its blanks, and must name one folder inside the download folder.
  for (const char* name : {" ../my video ", ". .", "a/b"}) {
    window.SetText(kNameBox, name);
    presenter.Start();
  }
  const auto refusals = window.Messages();
  // With blanks removed the names become ../myvideo, .. and a/b; each is refused, so three
  // refusals join the first message.
  ASSERT_EQ(refusals.size(), 4u);
  EXPECT_EQ(refusals[3].text, "文件名称不能含有“/”，也不能是“.”或“..”。");
  // Nothing was created for any refused name.
  EXPECT_TRUE(fs::is_empty(downloads.path()));

  // No name at all is no question: the clock names the task.
  window.SetText(kNameBox, " \xe3\x80\x80 ");  // blanks only
  presenter.Start();
  EXPECT_EQ(window.Messages().size(), 4u);
  const std::string clockName = task()->taskName;
  // Fourteen characters, all digits, taken from the clock.
  EXPECT_EQ(clockName.size(), 14u);
  EXPECT_EQ(clockName.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_TRUE(Logged("未填写文件名称，使用 " + clockName));
  presenter.Stop();

  Parse(server.Url("/plain/index.m3u8"));
  window.SetText(kNameBox, " 我的 视频 ");
  presenter.Start();
  EXPECT_EQ(std::string(task()->taskName), "我的视频");
  presenter.Stop();
}

// A 404 playlist with auto download on: no rows, no entries, and the log asks for another address.
TEST_F(DownloadTest, AFailedParseLeavesEverythingEmpty) {
  window.SetChecked(kAutoDownloadCheck, true);
  Parse(server.Url("/plain/missing.m3u8"));
  EXPECT_EQ(window.RowCount(kList), 0);
  EXPECT_TRUE(task()->entries.empty());
  EXPECT_NE(LogText().find("地址无效，请更换地址"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
