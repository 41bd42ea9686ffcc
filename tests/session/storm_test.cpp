// A storm of commands: random sequences of what the window and the command line ask of the
// session ("添加", "开始", "暂停", "恢复", "停止", "合并视频", "清除任务" and the status bar's
// figures) against real streams on a local server that answers after random short delays.
// Afterwards everything has ended, nothing was written outside the download folder, and every
// task's state agrees with its files, the failed list and the log.
//
// A random seed decides the commands: each test below has its own, and VANTREL_STORM_SEED
// replaces them all; VANTREL_STORM_COMMANDS gives how many commands run (two hundred by
// default). Each run prints its seed, and a failing run its whole trace, to replay it with;
// VANTREL_STORM_TRACE=1 prints each trace line as it comes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "download/segment_cipher.h"
#include "session_fixture.h"

namespace vantrel {
namespace {

using test::ReadFileBytes;
using test::ScriptedResponse;
using test::SessionTest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class Command { kAdd, kStart, kPause, kResume, kStop, kMerge, kClear, kFigures };

const char* CommandName(Command command) {
  switch (command) {
    case Command::kAdd:
      return "add";
    case Command::kStart:
      return "start";
    case Command::kPause:
      return "pause";
    case Command::kResume:
      return "resume";
    case Command::kStop:
      return "stop";
    case Command::kMerge:
      return "merge";
    case Command::kClear:
      return "clear";
    case Command::kFigures:
      return "figures";
  }
  return "?";
}

const char* StateName(TaskState state) {
  switch (state) {
    case TaskState::kParsing:
      return "parsing";
    case TaskState::kListed:
      return "listed";
    case TaskState::kDownloading:
      return "downloading";
    case TaskState::kPaused:
      return "paused";
    case TaskState::kDone:
      return "done";
    case TaskState::kFailed:
      return "failed";
    case TaskState::kStopped:
      return "stopped";
    case TaskState::kMerging:
      return "merging";
    case TaskState::kMerged:
      return "merged";
    case TaskState::kMergeFailed:
      return "mergeFailed";
  }
  return "?";
}

// States after which neither a parse thread nor a worker writes the task's folder or name.
bool Settled(TaskState state) {
  return state == TaskState::kDone || state == TaskState::kFailed || state == TaskState::kStopped ||
         state == TaskState::kMergeFailed || state == TaskState::kMerged;
}

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string Join(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    text += (text.empty() ? "" : " ") + name;
  }
  return text;
}

// The streams "添加" picks from: where they are served, and how.
struct StormStream {
  const char* path;    // the playlist's path on the server
  const char* source;  // the folder its files come from; nullptr: nothing is served
  double minDelay;     // each answer waits between these, in seconds
  double maxDelay;
  const char* missingFile;  // answered with 404, or nullptr
};

constexpr StormStream kStreams[] = {
    {"/plain/index.m3u8", "plain", 0, 0.05, nullptr},
    {"/aes/index.m3u8", "aes", 0, 0.05, nullptr},
    {"/missing/index.m3u8", nullptr, 0, 0, nullptr},
    {"/slow/index.m3u8", "plain", 0.2, 0.5, nullptr},
    {"/broken/index.m3u8", "plain", 0, 0.05, "seg-1.ts"},
};

class CommandStormTest : public SessionTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    seed_ = static_cast<unsigned>(EnvInt("VANTREL_STORM_SEED", GetParam()));
    commandCount_ = EnvInt("VANTREL_STORM_COMMANDS", 200);
    traceAsItGoes_ = EnvInt("VANTREL_STORM_TRACE", 0) != 0;
    std::printf("command storm: seed %u, %d commands\n", seed_, commandCount_);
    top_.seed(seed_);

    // The download folder lies one level below a folder of the test's own, so anything
    // written beside it shows in a listing nothing else touches.
    outside_ = downloads.File("outside");
    folder_ = outside_ + "/downloads";
    fs::create_directories(folder_);
    deletePieces_ = Coin(top_, 0.5);
    Configure([&](Settings& s) {
      s.folder = folder_;
      s.attempts = 2;
      s.parseRetries = 1;
      s.deletePieces = deletePieces_;
    });

    std::mt19937 delays(seed_ + 17u);
    for (const StormStream& stream : kStreams) {
      if (stream.source) {
        ScriptStream(stream, delays);
      }
    }
  }

  // Every file of the stream's source folder under the stream's folder on the server, each
  // request answered after its own random delay.
  void ScriptStream(const StormStream& stream, std::mt19937& random) {
    const std::string served = fs::path(stream.path).parent_path().string();
    std::uniform_real_distribution<double> delay(stream.minDelay, stream.maxDelay);
    for (const std::string& name : Listing(streams_->File(stream.source))) {
      const std::string path = served + "/" + name;
      std::vector<ScriptedResponse> answers(32);
      for (ScriptedResponse& answer : answers) {
        answer.delaySeconds = delay(random);
        if (stream.missingFile && name == stream.missingFile) {
          answer.status = 404;
        } else {
          answer.body = Stream(std::string(stream.source) + "/" + name);
        }
      }
      if (!stream.missingFile || name != stream.missingFile) {
        bodies_[path] = answers[0].body;
      }
      server.Script(path, answers);
    }
  }

  static bool Coin(std::mt19937& random, double p) {
    return std::uniform_real_distribution<double>(0, 1)(random) < p;
  }

  Command RandomCommand(std::mt19937& random) {
    // add, start, pause, resume, stop, merge, clear, figures
    std::discrete_distribution<int> pick({14, 16, 10, 10, 8, 8, 6, 28});
    return static_cast<Command>(pick(random));
  }

  std::string NextName() { return "t" + std::to_string(++names_); }

  std::string Describe(const std::shared_ptr<Task>& task) {
    if (!task) {
      return "none";
    }
    const auto at = std::find(tasks_.begin(), tasks_.end(), task);
    return "task" + std::to_string(at - tasks_.begin()) + ":" + StateName(task->State());
  }

  void Trace(const std::string& line) {
    std::lock_guard lock(traceMutex_);
    trace_ += line + "\n";
    if (traceAsItGoes_) {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }

  // One command, on this thread, which plays the window's. `random` picks its details.
  void Fire(Command command, std::mt19937& random) {
    const std::shared_ptr<Task> before = session.CurrentTask();
    const std::string was = Describe(before);
    std::string detail;
    // The name a settled current task carries, read before a start may give it another.
    std::string settledName;
    TaskState settledState = TaskState::kListed;
    switch (command) {
      case Command::kAdd: {
        const StormStream& stream = kStreams[std::uniform_int_distribution<int>(0, 4)(random)];
        const bool automatic = Coin(random, 0.3);
        const bool merge = Coin(random, 0.5);
        const std::string name = NextName();
        Configure([&](Settings& s) {
          s.autoDownload = automatic;
          s.merge = merge;
          s.name = name;
        });
        detail = std::string(stream.path) + " name=" + name + (automatic ? " auto" : "") +
                 (merge ? " merge" : "");
        session.Add(std::string(server.Url(stream.path)));
        const std::shared_ptr<Task> made = session.CurrentTask();
        if (made && made != before &&
            std::find(tasks_.begin(), tasks_.end(), made) == tasks_.end()) {
          tasks_.push_back(made);
        }
        break;
      }
      case Command::kStart: {
        const std::string name = NextName();
        Configure([&](Settings& s) { s.name = std::string(name); });
        detail = "name=" + name;
        if (before && Settled(before->State())) {
          settledState = before->State();
          settledName = before->taskName;
        }
        session.Start();
        if (!settledName.empty() && std::string(before->taskName) != settledName) {
          superseded_.push_back({before, settledName, settledState});
          detail += " (" + settledName + " left as " + StateName(settledState) + ")";
        }
        break;
      }
      case Command::kPause:
        session.Pause();
        break;
      case Command::kResume:
        session.Resume();
        break;
      case Command::kStop:
        session.Stop();
        break;
      case Command::kMerge:
        session.Merge();
        break;
      case Command::kClear: {
        const TaskState from = before ? before->State() : TaskState::kListed;
        session.Clear();
        // A clear that acted lets go of the task and removes the folder it names, whatever
        // state the task is left in.
        if (before && !session.CurrentTask() && (Settled(from) || IsDownloading(from))) {
          cleared_.insert(std::string(before->taskName));
        }
        break;
      }
      case Command::kFigures:
        session.Figures();
        break;
    }
    Trace(label_ + CommandName(command) + " " + detail + ": " + was + " -> " +
          Describe(session.CurrentTask()));
  }

  // What the storm left of one start of a task: the folder name it fixed and the state its
  // download ended in.
  struct Outcome {
    std::shared_ptr<Task> task;
    std::string name;
    TaskState state;
  };

  std::string ServerPath(const Task& task, std::size_t entry) {
    return task.entries[entry].url.substr(task.entries[entry].url.find('/', 8));
  }

  // What the server sent for an entry; an encrypted segment decrypted with the key it sent.
  std::string Sent(const Task& task, std::size_t entry) {
    const std::string& body = bodies_[ServerPath(task, entry)];
    const std::optional<EntryCipher>& cipher = task.entries[entry].cipher;
    if (!cipher) {
      return body;
    }
    const std::string& keyText = bodies_[ServerPath(task, cipher->keyEntry)];
    AesBlock key{};
    std::copy_n(keyText.begin(), std::min(keyText.size(), key.size()), key.begin());
    Aes128CbcDecryptor decryptor(key, cipher->iv);
    Bytes plain;
    decryptor.Update(reinterpret_cast<const unsigned char*>(body.data()), body.size(), plain);
    decryptor.Finish(plain);
    return std::string(plain.begin(), plain.end());
  }

  // The task's downloaded files lie in the folder, as the server sent them (decrypted).
  void ExpectFiles(const Task& task, const std::string& folder, const std::string& what) {
    for (std::size_t i = 0; i < task.EntryCount(); ++i) {
      const std::string file = folder + "/" + std::string(task.entries[i].fileName);
      if (task.entries[i].kind == EntryKind::kSegment) {
        EXPECT_EQ(ReadFileBytes(file), Sent(task, i)) << what << ": " << file;
      } else if (task.entries[i].kind == EntryKind::kPlaylist) {
        EXPECT_FALSE(ReadFileBytes(file).empty()) << what << ": " << file;
      }
    }
  }

  unsigned seed_ = 1;
  int commandCount_ = 200;
  bool traceAsItGoes_ = false;  // each trace line to stderr at once, for a run that crashes
  std::mt19937 top_;
  std::string outside_;
  std::string folder_;
  bool deletePieces_ = false;
  std::map<std::string, std::string> bodies_;  // server path -> body
  int names_ = 0;
  std::string label_;  // the command's number, for the trace
  std::vector<std::shared_ptr<Task>> tasks_;
  std::vector<Outcome> superseded_;
  std::set<std::string> cleared_;  // the folder names "清除任务" removed
  std::mutex traceMutex_;
  std::string trace_;
};

TEST_P(CommandStormTest, EveryTaskEndsInAStateItsFilesAndLogExplain) {
  const std::set<std::string> outsideBefore = Listing(outside_);
  const std::set<std::string> workingBefore = Listing(fs::current_path().string());

  // A storm that does not end is reported with its trace.
  std::mutex watchMutex;
  std::condition_variable watchDone;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock lock(watchMutex);
    if (!watchDone.wait_for(lock, std::chrono::seconds(240), [&] { return finished; })) {
      std::lock_guard traceLock(traceMutex_);
      std::fprintf(stderr, "command storm (seed %u) hangs; trace:\n%s", seed_, trace_.c_str());
      std::abort();
    }
  });
  const auto start = Clock::now();

  for (int i = 0; i < commandCount_; ++i) {
    label_ = "#" + std::to_string(i) + " ";
    Fire(RandomCommand(top_), top_);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 40)(top_)));
  }

  // Let what runs end: a paused download resumed, the rest to its end.
  Trace("-- end of storm");
  std::mt19937 drain(seed_ + 3u);
  label_ = "drain ";
  const std::shared_ptr<Task> last = session.CurrentTask();
  if (last && last->State() == TaskState::kPaused) {
    Fire(Command::kResume, drain);
  }
  session.WaitUntilIdle();
  {
    std::lock_guard lock(watchMutex);
    finished = true;
  }
  watchDone.notify_all();
  watchdog.join();
  std::map<std::string, int> ends;
  for (const std::shared_ptr<Task>& task : tasks_) {
    ++ends[StateName(task->State())];
  }
  std::string endText;
  for (const auto& [state, count] : ends) {
    endText += " " + state + "=" + std::to_string(count);
  }
  std::printf(
      "command storm: %lld ms, %zu tasks (%s ), %zu restarts\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()),
      tasks_.size(), endText.c_str(), superseded_.size());
  EXPECT_TRUE(session.Idle());

  // Every start of every task, with the folder name it fixed and the state it ended in.
  std::vector<Outcome> outcomes = superseded_;
  for (const std::shared_ptr<Task>& task : tasks_) {
    const TaskState state = task->State();
    EXPECT_TRUE(state == TaskState::kListed || Settled(state)) << Describe(task) << " did not end";
    if (!task->taskName.empty()) {
      outcomes.push_back({task, std::string(task->taskName), state});
    }
  }

  // The download folder holds exactly what those outcomes leave: a done or stopped download's
  // folder, a merged one's video (and its folder when the pieces are kept), nothing of a
  // failed one.
  std::set<std::string> expected;
  std::set<std::string> failedNames;
  for (const Outcome& outcome : outcomes) {
    const std::string folder = folder_ + "/" + outcome.name;
    const std::string what =
        outcome.name + " (" + Describe(outcome.task) + ", left " + StateName(outcome.state) + ")";
    switch (outcome.state) {
      case TaskState::kDone:
      case TaskState::kMergeFailed:
        expected.insert(outcome.name);
        if (!cleared_.contains(outcome.name) && fs::is_directory(folder)) {
          ExpectFiles(*outcome.task, folder, what);
        }
        break;
      case TaskState::kMerged:
        expected.insert(outcome.name + ".mp4");
        EXPECT_NEAR(test::ProbeDuration(folder + ".mp4"), 3.0, 0.5) << what;
        if (!deletePieces_) {
          expected.insert(outcome.name);
          if (fs::is_directory(folder)) {
            ExpectFiles(*outcome.task, folder, what);
          }
        }
        break;
      case TaskState::kFailed:
        failedNames.insert(outcome.name);
        break;
      case TaskState::kStopped:
        // A stop keeps what was stored: the pieces a merge was joining, or a download's.
        expected.insert(outcome.name);
        break;
      default:
        break;
    }
  }
  for (const std::string& name : cleared_) {
    expected.erase(name);
  }
  EXPECT_EQ(Join(Listing(folder_)), Join(expected)) << "the download folder";

  // A download that failed has its row in the failed list, and only such a download has one.
  std::set<std::string> failedRows;
  for (const std::string& row : observer.Failed()) {
    failedRows.insert(row.substr(0, row.find(' ')));
  }
  EXPECT_EQ(Join(failedRows), Join(failedNames)) << "the failed list";

  // The log tells the current task's outcome.
  if (const std::shared_ptr<Task> shown = session.CurrentTask()) {
    switch (shown->State()) {
      case TaskState::kDone:
        EXPECT_TRUE(observer.Logged("文件全部下载完成"));
        break;
      case TaskState::kMergeFailed:
        EXPECT_TRUE(observer.Logged("视频文件合并失败"));
        break;
      case TaskState::kFailed:
        EXPECT_TRUE(shown->taskName.empty()
                        ? observer.Logged("地址无效")
                        : observer.Logged("文件下载失败:") || observer.Logged("文件写入失败:"));
        break;
      default:
        break;
    }
  }

  // Nothing beside the download folder, nothing in the working folder.
  EXPECT_EQ(Join(Listing(outside_)), Join(outsideBefore)) << "beside the download folder";
  EXPECT_EQ(Join(Listing(fs::current_path().string())), Join(workingBefore))
      << "in the working folder";

  if (HasFailure()) {
    std::lock_guard lock(traceMutex_);
    std::printf("command storm failed with seed %u (VANTREL_STORM_SEED=%u); trace:\n%s", seed_,
                seed_, trace_.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CommandStormTest, ::testing::Values(1, 2, 3));

}  // namespace
}  // namespace vantrel
