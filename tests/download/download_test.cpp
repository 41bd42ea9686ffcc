// One task's download against the local server: as many requests at once as threads, pause,
// stop, retries that wait without a thread, and keys fetched once per attempt.

#include "download/download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "download/task_folder.h"
#include "playlist/download_plan.h"
#include "playlist/hls_playlist.h"
#include "support/local_server.h"
#include "support/stream_maker.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::LocalServer;
using test::ScriptedResponse;

// Far longer than anything here needs; only a hang reaches it.
constexpr auto kPatience = 30s;

// Polls every 5 ms until done holds or kPatience runs out, then returns done once more, so a
// condition met just at the deadline still counts.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + kPatience;
  while (!done() && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// What the download told: its ends, in order.
class Recorder : public DownloadObserver {
 public:
  // Only ends are recorded; entry changes, bytes and log lines are dropped.
  void EntryChanged(const Task&, std::size_t) override {}
  void BytesArrived(const Task&, std::int64_t) override {}
  void LogLine(const std::string&) override {}
  // The result is appended under the mutex before waiters are woken, so a second, unwanted end is
  // still counted by Ends.
  void Finished(Task&, const DownloadResult& result) override {
    {
      std::lock_guard lock(mutex_);
      results_.push_back(result);
    }
    finished_.notify_all();
  }

  // The first end, waited for up to kPatience; nothing when none came.
  std::optional<DownloadResult> WaitFinished() {
    std::unique_lock lock(mutex_);
    // The predicate covers an end that came before the wait began as well as spurious wakeups.
    if (!finished_.wait_for(lock, kPatience, [this] { return !results_.empty(); })) {
      return std::nullopt;
    }
    // Returns a copy of the first end; any later end shows only in Ends.
    return results_.front();
  }
  std::size_t Ends() {
    std::lock_guard lock(mutex_);
    return results_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<DownloadResult> results_;
};

// An MPEG-TS body of five packets, each starting with the sync byte, told apart by `seed`.
std::string TsBody(int seed) {
  // 940 bytes filled with the letter at seed mod 26, e.g. seed 2 gives 'c', then 0x47 written at
  // offsets 0, 188, 376, 564 and 752, so bodies of different seeds differ.
  std::string body(5 * 188, static_cast<char>('a' + seed % 26));
  for (std::size_t at = 0; at < body.size(); at += 188) {
    body[at] = 0x47;
  }
  return body;
}

// A task of the given segments (server paths, stored under the same names) in a task folder
// "t" of `folder`, with its manifest written.
std::unique_ptr<Task> SegmentTask(const LocalServer& server, const std::string& folder,
                                  const std::vector<std::string>& paths) {
  // Each path becomes a segment entry at the server's URL and is stored under the path without its
  // leading slash, e.g. /s3.ts as s3.ts in folder/t.
  auto task = std::make_unique<Task>(server.Url("/index.m3u8"));
  DownloadPlan plan;
  std::vector<std::string> names;
  for (const std::string& path : paths) {
    plan.entries.push_back({server.Url(path), EntryKind::kSegment, {}, false});
    names.push_back(path.substr(1));
  }
  task->SetEntries(plan, names);
  // The folder needs its trailing slash. The task folder is created and the manifest written
  // before any download starts, and a failed write fails the calling test.
  task->folder = folder + "/";
  task->taskName = "t";
  fs::create_directories(folder + "/t");
  EXPECT_TRUE(WriteManifest(*task, {}));
  return task;
}

// Gives /s0.ts up to /s{count-1}.ts, e.g. count 3 gives /s0.ts, /s1.ts and /s2.ts.
std::vector<std::string> SegmentPaths(int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back("/s" + std::to_string(i) + ".ts");
  }
  return paths;
}

// Parameterized by the thread count given to the download.
class DownloadThreads : public testing::TestWithParam<int> {};

// Each segment is answered after a short delay, so requests overlap whenever threads are free.
TEST_P(DownloadThreads, TheServerSeesAtMostThatManyRequestsAtOnceAndThatManyWithEnoughWork) {
  // Ten entries outnumber every count tried (1, 2, 5), so the peak in flight must reach the thread
  // count, not merely stay under it.
  const int threads = GetParam();
  LocalServer server;
  ASSERT_TRUE(server.ok());
  const std::vector<std::string> paths = SegmentPaths(10);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The 0.2 s delay holds each request open long enough for others to start beside it.
    server.Script(paths[i], {{.body = TsBody(static_cast<int>(i)), .delaySeconds = 0.2}});
  }
  test::TempDir folder;
  const auto task = SegmentTask(server, folder.path(), paths);
  Recorder recorder;
  // One attempt, so each path must be asked for exactly once, as checked below.
  Download download(*task, {.threads = threads, .attempts = 1}, recorder);
  ASSERT_TRUE(download.Start({}));
  const std::optional<DownloadResult> end = recorder.WaitFinished();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->end, DownloadEnd::kStored);
  EXPECT_EQ(server.MaxInFlight(), threads);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(server.RequestCount(paths[i]), 1) << paths[i];
    // Each stored file must hold exactly the body scripted for its own seed.
    EXPECT_EQ(test::ReadFileBytes(folder.File("t" + paths[i])), TsBody(static_cast<int>(i)));
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, DownloadThreads, testing::Values(1, 2, 5));

TEST(Download, PauseHoldsNewRequestsAndResumeFinishesTheDownload) {
  LocalServer server;
  ASSERT_TRUE(server.ok());
  const std::vector<std::string> paths = SegmentPaths(6);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    server.Script(paths[i], {{.body = TsBody(static_cast<int>(i)), .delaySeconds = 0.3}});
  }
  test::TempDir folder;
  const auto task = SegmentTask(server, folder.path(), paths);
  Recorder recorder;
  Download download(*task, {.threads = 2, .attempts = 1}, recorder);
  ASSERT_TRUE(download.Start({}));
  // Waiting until both threads are busy makes the pause land with two requests in flight.
  ASSERT_TRUE(WaitFor([&] { return download.Busy() == 2; }));
  download.Pause();
  // The entries started before the pause go on to their end; then nothing more is asked for.
  ASSERT_TRUE(WaitFor([&] { return download.Busy() == 0; }));
  // At least the two in flight were asked for, and fewer than all six.
  const std::size_t asked = server.RequestOrder().size();
  EXPECT_GE(asked, 2u);
  EXPECT_LT(asked, paths.size());
  // 800 ms is longer than the 0.3 s answers, so any request sent after the pause would show in the
  // count by now.
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(server.RequestOrder().size(), asked);
  // Every entry not yet asked for must be counted as waiting, e.g. 6 - 2 = 4.
  EXPECT_EQ(download.Waiting(), static_cast<int>(paths.size() - asked));
  // A paused download must not have ended.
  EXPECT_EQ(recorder.Ends(), 0u);

  // Resume sends the remaining entries; each path is still asked for only once.
  download.Resume();
  const std::optional<DownloadResult> end = recorder.WaitFinished();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->end, DownloadEnd::kStored);
  for (const std::string& path : paths) {
    EXPECT_EQ(server.RequestCount(path), 1) << path;
  }
}

// A named server answer for the stop cases; the name also becomes the test's suffix.
struct SlowAnswer {
  const char* name;
  ScriptedResponse answer;
};

class DownloadStop : public testing::TestWithParam<SlowAnswer> {};

// Both entries are in flight when Stop is called. Stop must return, leave no thread busy, report
// no end and leave no segment file behind.
TEST_P(DownloadStop, EndsTransfersInFlightAndReportsNoEnd) {
  LocalServer server;
  ASSERT_TRUE(server.ok());
  const std::vector<std::string> paths = SegmentPaths(2);
  for (const std::string& path : paths) {
    server.Script(path, {GetParam().answer});
  }
  test::TempDir folder;
  const auto task = SegmentTask(server, folder.path(), paths);
  Recorder recorder;
  Download download(*task, {.threads = 2, .attempts = 1}, recorder);
  ASSERT_TRUE(download.Start({}));
  ASSERT_TRUE(WaitFor([&] { return server.RequestOrder().size() == paths.size(); }));

  const auto asked = Clock::now();
  download.Stop();
  // 2 s is far below the 60 s delays, so Stop must cut the transfers rather than wait for them.
  EXPECT_LT(Clock::now() - asked, 2s);
  EXPECT_EQ(download.Busy(), 0);
  // 300 ms of room for a late Finished call that must not come.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(recorder.Ends(), 0u);
  for (const std::string& path : paths) {
    EXPECT_FALSE(fs::exists(folder.File("t" + path))) << path;
  }
}

// Two ways to hang: no headers for 60 s, or headers sent and the body held back 60 s.
INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadStop,
    testing::Values(SlowAnswer{"NoAnswerYet", {.body = TsBody(0), .delaySeconds = 60}},
                    SlowAnswer{"HeadersThenNoBody", {.body = TsBody(0), .bodyDelaySeconds = 60}}),
    [](const testing::TestParamInfo<SlowAnswer>& param) { return std::string(param.param.name); });

// One thread and a long retry delay: the entry that failed waits in the timetable while the
// thread fetches every other entry, and comes back behind them.
TEST(Download, ARetryDelayHoldsNoThread) {
  LocalServer server;
  ASSERT_TRUE(server.ok());
  const std::vector<std::string> paths = {"/a.ts", "/b.ts", "/c.ts", "/d.ts", "/e.ts"};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    server.Script(paths[i], {{.body = TsBody(static_cast<int>(i))}});
  }
  // /a.ts answers 503 once, then its body.
  server.FailThenSucceed(paths[0], 1, {.status = 503, .body = "busy"}, {.body = TsBody(0)});
  test::TempDir folder;
  const auto task = SegmentTask(server, folder.path(), paths);
  Recorder recorder;
  // One thread, three attempts and a 1.5 s retry delay. The thread fetches /b.ts to /e.ts while
  // /a.ts waits out its delay, so /a.ts is requested again last.
  Download download(*task, {.threads = 1, .attempts = 3, .retryDelay = 1500ms}, recorder);
  ASSERT_TRUE(download.Start({}));
  const std::optional<DownloadResult> end = recorder.WaitFinished();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->end, DownloadEnd::kStored);
  EXPECT_EQ(server.RequestOrder(),
            (std::vector<std::string>{"/a.ts", "/b.ts", "/c.ts", "/d.ts", "/e.ts", "/a.ts"}));
  EXPECT_EQ(test::ReadFileBytes(folder.File("t/a.ts")), TsBody(0));
  // Two attempts on /a.ts: the 503 and the success.
  EXPECT_EQ(task->entries[0].progress.attempts.load(), 2);
}

// A real AES-128 stream (the key is "0123456789abcdef", the IV 1) and its segments decrypted
// by openssl, made once for the key cases.
class DownloadKey : public testing::Test {
 protected:
  // openssl takes the key and IV in hex, so kKeyHex must stay the hex of kKey's sixteen bytes.
  // kIvHex must match the IV the made playlist carries.
  static constexpr const char* kKey = "0123456789abcdef";
  static constexpr const char* kKeyHex = "30313233343536373839616263646566";
  static constexpr const char* kIvHex = "00000000000000000000000000000001";

  // Made once for the suite: the encrypted stream, then each .ts decrypted by openssl into plain_
  // under the same name. Those are the bytes a stored segment must equal.
  static void SetUpTestSuite() {
    // Held by pointer and freed in TearDownTestSuite, so both folders outlive every case of the
    // suite.
    stream_ = new test::TempDir;
    plain_ = new test::TempDir;
    ASSERT_TRUE(test::MakeStream(stream_->path(), {.encrypted = true}));
    const std::string playlist = test::ReadFileBytes(stream_->File("index.m3u8"));
    // The decryption uses kIvHex, so the playlist must name the same IV.
    ASSERT_NE(playlist.find(std::string("IV=0x") + kIvHex), std::string::npos) << playlist;
    for (const auto& file : fs::directory_iterator(stream_->path())) {
      if (file.path().extension() == ".ts") {
        const std::string name = file.path().filename().string();
        ASSERT_TRUE(
            test::Succeeds({"openssl", "enc", "-d", "-aes-128-cbc", "-K", kKeyHex, "-iv", kIvHex,
                            "-in", file.path().string(), "-out", plain_->File(name)}));
        segments_.push_back(name);
      }
    }
    // With no segments, the per-segment checks in each case would pass without checking anything.
    ASSERT_FALSE(segments_.empty());
  }
  // Nulls the pointers and clears the names, so no later use sees freed folders or stale segments.
  static void TearDownTestSuite() {
    delete stream_;
    delete plain_;
    stream_ = nullptr;
    plain_ = nullptr;
    segments_.clear();
  }

  // The task of the stream's playlist as the server at `server` serves it.
  static std::unique_ptr<Task> StreamTask(const LocalServer& server, const std::string& folder) {
    auto task = std::make_unique<Task>(server.Url("/index.m3u8"));
    const MediaPlaylist playlist =
        ReadMediaPlaylist(test::ReadFileBytes(stream_->File("index.m3u8")));
    const DownloadPlan plan = PlanDownload({{server.Url("/index.m3u8"), playlist}});
    task->SetEntries(plan, LocalEntryNames(plan.entries));
    task->folder = folder + "/";
    task->taskName = "t";
    fs::create_directories(folder + "/t");
    EXPECT_TRUE(WriteManifest(*task, {}));
    return task;
  }

  static inline test::TempDir* stream_ = nullptr;
  static inline test::TempDir* plain_ = nullptr;
  static inline std::vector<std::string> segments_;
};

struct KeyCase {
  const char* name;
  std::vector<ScriptedResponse> answers;  // to the key's requests, in order
  std::string why;                        // empty: the download is stored
};

class DownloadKeyCases : public DownloadKey, public testing::WithParamInterface<KeyCase> {};

TEST_P(DownloadKeyCases, TheKeyIsAskedForOncePerAttemptAndItsFailureEndsTheDownloadOnce) {
  const KeyCase& keyCase = GetParam();
  LocalServer server({.root = stream_->path()});
  ASSERT_TRUE(server.ok());
  std::vector<ScriptedResponse> answers = keyCase.answers;
  if (keyCase.why.empty()) {
    // Only a case that should succeed gets the real key as its last answer.
    answers.push_back({.body = kKey});
  }
  server.Script("/key.key", answers);
  test::TempDir folder;
  const auto task = StreamTask(server, folder.path());
  // keyEntry starts one past the last entry, so a plan with no key entry fails the ASSERT_LT.
  std::size_t keyEntry = task->EntryCount();
  for (std::size_t i = 0; i < task->EntryCount(); ++i) {
    if (task->entries[i].kind == EntryKind::kKey) {
      keyEntry = i;
    }
  }
  ASSERT_LT(keyEntry, task->EntryCount());
  const std::string keyName = std::string(task->entries[keyEntry].fileName);

  Recorder recorder;
  {
    // Five threads, three attempts, 100 ms apart.
    Download download(*task, {.threads = 5, .attempts = 3, .retryDelay = 100ms}, recorder);
    ASSERT_TRUE(download.Start({}));
    const std::optional<DownloadResult> end = recorder.WaitFinished();
    ASSERT_TRUE(end);
    if (keyCase.why.empty()) {
      EXPECT_EQ(end->end, DownloadEnd::kStored);
    } else {
      EXPECT_EQ(end->end, DownloadEnd::kFailed);
      // The reason names the key's stored file and the case's why, in full-width parentheses.
      EXPECT_EQ(std::string(end->reason), "文件下载失败:" + keyName + "（" + keyCase.why + "）");
    }
    std::this_thread::sleep_for(300ms);  // room for a second end, were there one
  }
  EXPECT_EQ(recorder.Ends(), 1u);
  // Three key requests in every case: all three attempts in the failing cases, and two failures
  // then the key in the last case.
  EXPECT_EQ(server.RequestCount("/key.key"), 3);
  for (const std::string& segment : segments_) {
    if (keyCase.why.empty()) {
      EXPECT_EQ(test::ReadFileBytes(folder.File("t/" + segment)),
                test::ReadFileBytes(plain_->File(segment)))
          << segment;
    } else {
      // The segments waited for the key and were never asked for.
      EXPECT_EQ(server.RequestCount("/" + segment), 0) << segment;
      EXPECT_FALSE(fs::exists(folder.File("t/" + segment))) << segment;
    }
  }
}

// An HTML page fails on its length, a 404 fails the key's download, and a 503 and then a reset use
// up two attempts before the third gets the key.
INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadKeyCases,
    testing::Values(
        KeyCase{"AnHtmlPage",
                {{.body = "<html><body>Please sign in</body></html>",
                  .headers = {{"Content-Type", "text/html"}}}},
                "密钥长度错误"},
        KeyCase{"NotFound", {{.status = 404, .body = "not found"}}, "密钥下载失败"},
        KeyCase{"TwoFailuresThenTheKey", {{.status = 503, .body = "busy"}, {.reset = true}}, ""}),
    [](const testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vantrel
