// Runs the download commands as the window would, on the headless window, and prints figures for
// bench/run.sh: one line of "name=value" pairs.
//
//   vantrel_bench_driver download <playlist address> <download folder> [threads] [attempts]
//     parse, download, tick every 100 ms until the tick stops the timer (no merge); prints
//     wall time, bytes stored, MB/s and peak memory, and for telling causes apart: when the
//     last entry was stored, when the pool reached its thread count, the longest tick. Exit
//     status 0 only when every entry arrived.
//   vantrel_bench_driver list <playlist address>
//   vantrel_bench_driver names <count>
//     names <count> entries that share one name (the ranges of one file); prints the time.
//   vantrel_bench_driver resolve <playlist address>
//     reads the playlist alone (fetch and parse, no rows) and prints how long it took.
//     the parse command alone; prints the time it took and the rows it listed.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "commands/download_command.h"
#include "commands/parse_command.h"
#include "commands/scheduler_tick.h"
#include "download/critical_section_lock.h"
#include "download/task.h"
#include "download/worker_pool.h"
#include "net/fetch.h"
#include "playlist/download_plan.h"
#include "playlist/resolve_playlist.h"
#include "runtime/encoding.h"
#include "support/recording_window.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kList = "超级列表框_下载";
constexpr int kParseRetries = 3;
constexpr auto kTickPeriod = std::chrono::milliseconds(100);
constexpr auto kWatchPeriod = std::chrono::milliseconds(2);
// A download that has not ended by then is reported as a failure instead of hanging the script.
constexpr auto kDeadline = std::chrono::minutes(5);

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

unsigned long long FolderBytes(const fs::path& folder) {
  unsigned long long total = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error)) {
      total += entry.file_size(error);
    }
  }
  return total;
}

// The application's objects, wired as the application wires them.
struct Commands {
  RecordingWindow window;
  CurrentTask current;
  WorkerPool pool;
  CriticalSectionLock logLock;
  CommandContext context{pool, window, logLock, current};

  explicit Commands(const std::string& address) {
    window.SetText("编辑框_网址", FromUtf8(address));
    window.SetText("编辑框_解析重试", FromUtf8(std::to_string(kParseRetries)));
    window.SetChecked("选择框_自动下载", false);
    window.SetChecked("选择框_合并视频", false);
    window.SetChecked("选择框_自动命名", false);
  }
  ~Commands() { pool.Stop(StopDiscard, 0, kNoPumping); }

  // "添加" and the wait for its thread; the listed task, or none when the playlist was not
  // read.
  std::shared_ptr<Task> Parse() {
    ParseRunner parses(context);
    parses.StartParse();
    parses.WaitForParses();
    const std::shared_ptr<Task> task = current.Get();
    return task && task->State() == TaskState::kListed ? task : nullptr;
  }
};

int List(const std::string& address) {
  Commands commands(address);
  const auto start = Clock::now();
  const bool listed = commands.Parse() != nullptr;
  const double seconds = Seconds(Clock::now() - start);
  const int rows = commands.window.RowCount(kList);
  std::printf("mode=list parse_s=%.3f rows=%d peak_rss_mb=%.1f\n", seconds, rows, PeakMegabytes());
  return listed && rows > 0 ? 0 : 1;
}

int Resolve(const std::string& address) {
  const auto start = Clock::now();
  const ResolvedPlaylist resolved = ResolvePlaylist(
      FromUtf8(address), kParseRetries,
      [](std::string_view url) {
        net::Response response = net::Fetch({.url = ToUtf8(url)});
        return PlaylistAnswer{std::move(response.body), FromUtf8(response.finalUrl), {}};
      },
      [](std::string_view) {});
  const double seconds = Seconds(Clock::now() - start);
  std::printf("mode=resolve resolve_s=%.3f segments=%d peak_rss_mb=%.1f\n", seconds,
              resolved.result, PeakMegabytes());
  return resolved.result > 0 ? 0 : 1;
}

// Names `count` entries that all share one name, as the ranges of one file do.
int Names(const std::string& countText) {
  const int count = std::atoi(countText.c_str());
  std::vector<PlannedEntry> entries;
  for (int i = 0; i < count; ++i) {
    entries.push_back({"http://127.0.0.1/v/video.ts?range=" + std::to_string(i),
                       EntryKind::kSegment, ByteRange{1000, 1000LL * i}, false});
  }
  const auto start = Clock::now();
  const TextList names = LocalEntryNames(entries);
  const double seconds = Seconds(Clock::now() - start);
  std::printf("mode=names names_s=%.3f names=%zu peak_rss_mb=%.1f\n", seconds, names.size(),
              PeakMegabytes());
  return names.size() == static_cast<std::size_t>(count) ? 0 : 1;
}

int Download(const std::string& address, const std::string& folder, int threads, int attempts) {
  const std::string taskName = "bench";
  const fs::path taskFolder = fs::path(folder) / taskName;
  std::error_code error;
  fs::remove_all(taskFolder, error);
  fs::create_directories(folder, error);

  Commands commands(address);
  commands.window.SetText("编辑框_目录", FromUtf8(folder));
  commands.window.SetText("编辑框_命名", FromUtf8(taskName));
  commands.window.SetText("编辑框_线程", FromUtf8(std::to_string(threads)));
  commands.window.SetText("编辑框_尝试次数", FromUtf8(std::to_string(attempts)));

  const auto start = Clock::now();
  const std::shared_ptr<Task> task = commands.Parse();
  if (!task) {
    std::fprintf(stderr, "the playlist could not be read: %s\n", address.c_str());
    return 1;
  }
  const auto parsed = Clock::now();
  DownloadCommand(commands.context);
  if (commands.window.TimerPeriod("时钟1") == 0) {
    std::fprintf(stderr, "the download did not start\n");
    return 1;
  }
  // Between ticks the pool is watched closely, only to tell the transfers' own time from the
  // tick's granularity; the tick alone decides when the download ends.
  std::optional<Clock::time_point> drained;
  std::optional<Clock::time_point> poolFull;
  Clock::duration longestTick{};
  auto nextTick = Clock::now() + kTickPeriod;
  while (commands.window.TimerPeriod("时钟1") != 0 && Clock::now() - start < kDeadline) {
    std::this_thread::sleep_for(kWatchPeriod);
    if (!drained && commands.pool.IsIdle()) {
      drained = Clock::now();
    }
    if (!poolFull && commands.pool.LiveThreads() >= threads) {
      poolFull = Clock::now();
    }
    if (Clock::now() >= nextTick) {
      nextTick += kTickPeriod;
      const auto tickStart = Clock::now();
      SchedulerTick(commands.context, {});
      longestTick = std::max(longestTick, Clock::now() - tickStart);
    }
  }
  const double seconds = Seconds(Clock::now() - start);
  const bool complete = task->State() == TaskState::kDone;
  const unsigned long long bytes = FolderBytes(taskFolder);
  const double megabytesPerSecond = seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0;
  std::printf(
      "mode=download wall_s=%.3f parse_s=%.3f transfer_s=%.3f bytes=%llu mb_s=%.1f "
      "peak_rss_mb=%.1f entries=%zu complete=%d pool_full_s=%.3f longest_tick_ms=%.1f\n",
      seconds, Seconds(parsed - start), Seconds(drained.value_or(Clock::now()) - start), bytes,
      megabytesPerSecond, PeakMegabytes(), task->EntryCount(), complete ? 1 : 0,
      poolFull ? Seconds(*poolFull - start) : -1.0,
      std::chrono::duration<double, std::milli>(longestTick).count());
  if (!complete) {
    std::fprintf(stderr, "%s", ToUtf8(commands.window.GetText("编辑框_日志")).c_str());
  }
  return complete ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: vantrel_bench_driver download <address> <folder> [threads] [attempts]\n"
               "       vantrel_bench_driver list <address>\n"
               "       vantrel_bench_driver resolve <address>\n"
               "       vantrel_bench_driver names <count>\n");
  return 2;
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
  if (argc < 3) {
    return vantrel::Usage();
  }
  const std::string mode = argv[1];
  if (mode == "list" && argc == 3) {
    return vantrel::List(argv[2]);
  }
  if (mode == "resolve" && argc == 3) {
    return vantrel::Resolve(argv[2]);
  }
  if (mode == "names" && argc == 3) {
    return vantrel::Names(argv[2]);
  }
  if (mode == "download" && argc >= 4 && argc <= 6) {
    const int threads = argc > 4 ? std::atoi(argv[4]) : 20;
    const int attempts = argc > 5 ? std::atoi(argv[5]) : 3;
    return vantrel::Download(argv[2], argv[3], threads, attempts);
  }
  return vantrel::Usage();
}
