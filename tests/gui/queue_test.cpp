// The queue as the window runs it: addresses pasted in, "全部开始", each task through parse,
// download and merge against a local server; failures listed with their reason, "停止" and
// "全部开始" again, and the queue read back by a new runner.

#include "download_fixture.h"
#include "gui/control_table.h"
#include "gui/task_lists.h"
#include "queue/queue_file.h"

namespace vantrel {
namespace {

using test::ScriptedResponse;
namespace fs = std::filesystem;

class QueueTest : public test::DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    window.SetText(kNameBox, "");
    window.SetText(kAttemptsBox, "2");
    window.SetChecked(kMergeCheck, true);
  }

  // Until the entry has a task downloading.
  void WaitForDownload(std::size_t row) {
    ASSERT_TRUE(test::WaitUntil([&] {
      return session.Queue().Entries()[row].state == QueueState::kDownloading;
    })) << LogText();
  }

  std::string QueueCell(int row, int column) {
    return std::string(window.CellText(kQueueList, row, column));
  }
  std::string FailedCell(int row, int column) {
    return std::string(window.CellText(kFailedList, row, column));
  }
};

TEST_F(QueueTest, PastedAddressesBecomeVideosAndFailuresAreListedWithTheirReason) {
  // A playlist whose segments are all missing: its entries run out of attempts.
  Serve("/broken/index.m3u8", Stream("plain/index.m3u8"));
  const std::string lines = "one\t" + server.Url("/plain/index.m3u8") + "\n" +
                            server.Url("/missing/index.m3u8") + "\n" + "\n" + "not an address\n" +
                            server.Url("/broken/index.m3u8") + "\n" + "two," +
                            server.Url("/aes/index.m3u8") + "\n";
  EXPECT_EQ(session.EnqueueLines(std::string(lines)), 4u);
  EXPECT_NE(LogText().find("加入队列 4 个地址，跳过 1 行"), std::string::npos) << LogText();
  ASSERT_EQ(window.RowCount(kQueueList), 4);
  EXPECT_EQ(QueueCell(0, kQueueAddressColumn), server.Url("/plain/index.m3u8"));
  EXPECT_EQ(QueueCell(0, kQueueStateColumn), "等待");
  // The two without a name got the clock's, and they differ though made in the same second.
  EXPECT_NE(session.Queue().Entries()[1].name, session.Queue().Entries()[2].name);

  presenter.StartAll();
  WaitUntilDone();
  const DownloadQueue ran = session.Queue();
  const auto& entries = ran.Entries();

  for (const char* name : {"one", "two"}) {
    const std::string video = downloads.File(std::string(name) + ".mp4");
    ASSERT_TRUE(fs::exists(video)) << name << "\n" << LogText();
    EXPECT_NEAR(test::ProbeDuration(video),
                test::ProbeDuration(streams_->File("plain/seg-0.ts")) +
                    test::ProbeDuration(streams_->File("plain/seg-1.ts")) +
                    test::ProbeDuration(streams_->File("plain/seg-2.ts")),
                0.5);
  }
  const char* states[] = {"已完成", "失败", "失败", "已完成"};
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(QueueCell(row, kQueueStateColumn), states[row]) << row;
  }
  // One row per failed task, named, with the reason: the unreadable playlist's, then the
  // entry that ran out of attempts.
  ASSERT_EQ(window.RowCount(kFailedList), 2);
  EXPECT_EQ(FailedCell(0, kFailedNameColumn), std::string(entries[1].name));
  EXPECT_FALSE(FailedCell(0, kFailedStateColumn).empty());
  EXPECT_EQ(FailedCell(1, kFailedNameColumn), std::string(entries[2].name));
  EXPECT_TRUE(FailedCell(1, kFailedStateColumn).starts_with("文件下载失败:"))
      << FailedCell(1, kFailedStateColumn);
  EXPECT_EQ(std::string(window.GetTabCaption(kListTabs, 1)), "失败任务(2)");
  EXPECT_NE(LogText().find("队列运行结束：完成 2 个，失败 2 个"), std::string::npos) << LogText();

  // A new runner (the next start of the program) reads the same queue back.
  RecordingWindow restarted;
  WindowSession restartedPresenter{restarted, {}};
  Session reloaded{restartedPresenter, restartedPresenter.SettingsNow(), std::string(queuePath)};
  restartedPresenter.Attach(reloaded);
  reloaded.LoadQueue();
  ASSERT_EQ(reloaded.Queue().Size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(reloaded.Queue().Entries()[i].name, entries[i].name);
    EXPECT_EQ(reloaded.Queue().Entries()[i].state, entries[i].state);
  }
  EXPECT_EQ(std::string(reloaded.Queue().Entries()[0].result), downloads.File("one.mp4"));
  EXPECT_EQ(restarted.RowCount(kFailedList), 2);

  // "重试" makes a failed task wait again; a running queue would take it.
  restartedPresenter.RetryQueued(1);
  EXPECT_EQ(reloaded.Queue().Entries()[1].state, QueueState::kWaiting);
  EXPECT_EQ(std::string(restarted.CellText(kQueueList, 1, kQueueStateColumn)), "等待");
}

TEST_F(QueueTest, AddWhileDownloadingStopAndStartAllAgain) {
  SlowSegment("seg-1.ts", 2);
  ASSERT_TRUE(session.Enqueue("first", std::string(server.Url("/plain/index.m3u8"))).ok);
  // A video of that name is already in the download folder: the task takes the next name
  // when it starts.
  test::WriteFileBytes(downloads.File("second.mp4"), "an older video");
  ASSERT_TRUE(session.Enqueue("second", std::string(server.Url("/aes/index.m3u8"))).ok);
  presenter.StartAll();
  WaitForDownload(0);

  // "添加" while the task downloads queues the typed address instead of refusing it.
  window.SetText(kAddressBox, std::string(server.Url("/plain/index.m3u8")));
  window.SetText(kNameBox, "third");
  presenter.Add();
  ASSERT_EQ(session.Queue().Size(), 3u);
  EXPECT_EQ(std::string(session.Queue().Entries()[2].name), "third");
  // The running entry cannot be removed.
  presenter.RemoveQueued(0);
  EXPECT_EQ(session.Queue().Size(), 3u);
  EXPECT_TRUE(Logged("正在运行的任务不能删除，请先停止。"));

  // "停止": the task and the queue stop; the entry waits again.
  EXPECT_FALSE(window.IsDisabled(kStopButton));
  presenter.Stop();
  EXPECT_TRUE(window.IsDisabled(kStopButton));
  EXPECT_FALSE(session.QueueRunning());
  EXPECT_EQ(session.Queue().Entries()[0].state, QueueState::kWaiting);
  EXPECT_FALSE(fs::exists(downloads.File("first.mp4")));

  // "全部开始" again runs everything that waits, from the first.
  presenter.StartAll();
  WaitUntilDone();
  for (const char* name : {"first", "second_2", "third"}) {
    EXPECT_TRUE(fs::exists(downloads.File(std::string(name) + ".mp4"))) << name << LogText();
  }
  EXPECT_EQ(test::ReadFileBytes(downloads.File("second.mp4")), "an older video");
  EXPECT_EQ(session.Queue().CountIn(QueueState::kDone), 3u);
  EXPECT_EQ(std::string(session.Queue().Entries()[1].name), "second_2");
}

// A proxy setting libcurl cannot use fails each task once, at once; its password reaches
// neither the log, the failed list nor the queue file.
TEST_F(QueueTest, AnUnusableProxyFailsEachTaskOnceWithoutItsPassword) {
  presenter.SetConnection({.proxy = "socks4://user:pa55w0rd@127.0.0.1:1080"});
  EXPECT_EQ(session.EnqueueLines(std::string("a," + server.Url("/plain/index.m3u8") + "\nb," +
                                             server.Url("/aes/index.m3u8") + "\n")),
            2u);
  presenter.StartAll();
  WaitUntilDone();
  EXPECT_EQ(window.RowCount(kFailedList), 2);
  EXPECT_EQ(FailedCell(0, kFailedStateColumn),
            "代理设置无效：socks4://user:***@127.0.0.1:1080（应以 http://、https://、socks5:// 或 "
            "socks5h:// 开头）");
  EXPECT_EQ(server.RequestCount("/plain/index.m3u8"), 0);
  EXPECT_EQ(LogText().find("pa55w0rd"), std::string::npos) << LogText();
  EXPECT_EQ(test::ReadFileBytes(queuePath).find("pa55w0rd"), std::string::npos);
}

// Files handed over by the desktop or dropped: a list of addresses is queued line by line (GBK
// too); a saved playlist is a task of its own, named after the file. One whose segments have
// whole addresses downloads; one with relative segment addresses has no server to ask and
// fails naming its line.
TEST_F(QueueTest, HandedFilesAreAddressListsOrPlaylistsOfTheirOwn) {
  test::TempDir files;
  test::WriteFileBytes(files.File("list.txt"),
                       "\xb5\xda\xd2\xbb\xbc\xaf\t" + server.Url("/plain/index.m3u8") + "\r\n");
  test::WriteFileBytes(files.File("saved copy.m3u8"),
                       ReplaceAll(Stream("plain/index.m3u8"), "seg-", server.Url("/plain/seg-")));
  test::WriteFileBytes(files.File("relative.m3u8"), Stream("plain/index.m3u8"));
  presenter.Receive(files.File("saved copy.m3u8"));
  presenter.Receive(files.File("list.txt"));
  presenter.Receive(files.File("relative.m3u8"));
  ASSERT_EQ(window.RowCount(kQueueList), 3) << LogText();
  EXPECT_EQ(QueueCell(0, kQueueNameColumn), "saved copy");
  EXPECT_EQ(QueueCell(0, kQueueAddressColumn),
            "file://" + ReplaceAll(files.File("saved copy.m3u8"), " ", "%20"));
  EXPECT_EQ(QueueCell(1, kQueueNameColumn), "第一集");

  presenter.StartAll();
  WaitUntilDone();
  EXPECT_EQ(QueueCell(0, kQueueStateColumn), "已完成") << LogText();
  EXPECT_EQ(QueueCell(1, kQueueStateColumn), "已完成");
  EXPECT_EQ(QueueCell(2, kQueueStateColumn), "失败");
  EXPECT_NEAR(test::ProbeDuration(downloads.File("saved copy.mp4")),
              test::ProbeDuration(downloads.File("第一集.mp4")), 0.1);
  EXPECT_NE(QueueCell(2, kQueueResultColumn).find("播放列表第 "), std::string::npos)
      << QueueCell(2, kQueueResultColumn);
}

TEST_F(QueueTest, ADamagedQueueFileIsSetAsideAndLogged) {
  test::WriteFileBytes(queuePath, "VantrelQueue 1\r\nthis line is no entry\r\n");
  session.LoadQueue();
  EXPECT_EQ(session.Queue().Size(), 0u);
  EXPECT_NE(LogText().find("队列文件已损坏，已改名为"), std::string::npos) << LogText();
  EXPECT_FALSE(fs::exists(queuePath));
  int setAside = 0;
  for (const auto& file : fs::directory_iterator(settingsFolder.path())) {
    setAside += file.path().filename().string().starts_with("queue.txt.damaged-") ? 1 : 0;
  }
  EXPECT_EQ(setAside, 1);
  // Adding writes a fresh queue file.
  ASSERT_TRUE(session.Enqueue("a", std::string(server.Url("/plain/index.m3u8"))).ok);
  EXPECT_EQ(LoadQueue(std::string(queuePath)).queue.Size(), 1u);
}

}  // namespace
}  // namespace vantrel
