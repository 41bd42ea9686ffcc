// Runs the session's commands as the window would and prints figures for bench/run.sh: one line
// of "name=value" pairs.
//
//   vantrel_bench_driver download <playlist address> <download folder> [threads] [attempts]
//     parse, download until the session is idle (no merge), asking for the status bar's figures
//     every 100 ms as the window does; prints wall time, bytes stored, MB/s and peak memory, and
//     for telling causes apart: when the last entry was stored, when the pool was first busy
//     with its thread count, the longest figures call. Exit status 0 only when every entry
//     arrived.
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
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "download/task.h"
#include "net/fetch.h"
#include "playlist/download_plan.h"
#include "playlist/resolve_playlist.h"
#include "queue/address_lines.h"
#include "session/session.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

// The session's reports: the log kept for a failure, and the moment the last entry was stored.
class Observer final : public SessionObserver {
 public:
  void LogLine(const std::string& line) override {
    std::lock_guard lock(mutex_);
    log_ += std::string(line) + "\n";
  }
  void CurrentTaskChanged(const std::shared_ptr<Task>&, bool) override {}
  void TaskListed(const Task&) override {}
  void TaskStateChanged(const Task&) override {}
  void EntryChanged(const Task& task, std::size_t) override {
    if (task.entriesStored == static_cast<int>(task.EntryCount())) {
      std::lock_guard lock(mutex_);
      lastStored_ = lastStored_.value_or(Clock::now());
    }
  }
  void TaskFailed(const std::string&, const std::string&) override {}
  void QueueChanged(const DownloadQueue&, std::optional<std::size_t>, bool) override {}
  void OpenFolder(const std::string&) override {}
  void Refused(const Answer& answer) override { LogLine(answer.reason); }
  std::size_t ChooseVariant(const MasterPlaylist&, std::size_t preselected) override {
    return preselected;
  }

  std::string Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::optional<Clock::time_point> LastStored() {
    std::lock_guard lock(mutex_);
    return lastStored_;
  }

 private:
  std::mutex mutex_;
  std::string log_;
  std::optional<Clock::time_point> lastStored_;
};

// A session as the window drives it: no merge, no questions.
struct Commands {
  explicit Commands(Settings given) : settings(std::move(given)) {}

  // "添加" and the wait for its parse; the listed task, or none when the playlist was not read.
  std::shared_ptr<Task> Parse(const std::string& address) {
    session.Add(std::string(address));
    std::shared_ptr<Task> task = session.CurrentTask();
    while (task && task->State() == TaskState::kParsing) {
      std::this_thread::sleep_for(kWatchPeriod);
    }
    session.Figures();  // after the parse's end has been carried out
    return task && task->State() == TaskState::kListed ? task : nullptr;
  }

  const Settings settings;
  Observer observer;
  Session session{observer, [this] { return settings; }};
};

Settings ListSettings() {
  Settings settings;
  settings.parseRetries = kParseRetries;
  return settings;
}

int List(const std::string& address) {
  Commands commands(ListSettings());
  const auto start = Clock::now();
  const std::shared_ptr<Task> task = commands.Parse(address);
  const double seconds = Seconds(Clock::now() - start);
  const int rows = task ? static_cast<int>(task->EntryCount()) : 0;
  std::printf("mode=list parse_s=%.3f rows=%d peak_rss_mb=%.1f\n", seconds, rows, PeakMegabytes());
  return task && rows > 0 ? 0 : 1;
}

int Resolve(const std::string& address) {
  const auto start = Clock::now();
  const ResolvedPlaylist resolved = ResolvePlaylist(
      std::string(address), kParseRetries,
      [](std::string_view url) {
        net::Response response = net::Fetch({.url = std::string(url)});
        return PlaylistAnswer{std::move(response.body), std::string(response.finalUrl), {}};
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
  const std::vector<std::string> names = LocalEntryNames(entries);
  const double seconds = Seconds(Clock::now() - start);
  std::printf("mode=names names_s=%.3f names=%zu peak_rss_mb=%.1f\n", seconds, names.size(),
              PeakMegabytes());
  return names.size() == static_cast<std::size_t>(count) ? 0 : 1;
}

// Reads one pasted line of `count` commas: a name, then ",http://a" over and over.
int Lines(const std::string& countText) {
  const int count = std::atoi(countText.c_str());
  std::string line = "x";
  for (int i = 0; i < count; ++i) {
    line += ",http://a";
  }
  const auto start = Clock::now();
  const AddressLines read = ReadAddressLines(line);
  const double seconds = Seconds(Clock::now() - start);
  std::printf("mode=lines lines_s=%.3f addresses=%zu commas=%d\n", seconds, read.addresses.size(),
              count);
  return read.addresses.size() == 1 ? 0 : 1;
}

int TimeDownload(const std::string& address, const std::string& folder, int threads, int attempts) {
  const std::string taskName = "bench";
  const fs::path taskFolder = fs::path(folder) / taskName;
  std::error_code error;
  fs::remove_all(taskFolder, error);
  fs::create_directories(folder, error);

  Settings settings = ListSettings();
  settings.folder = folder;
  settings.name = taskName;
  settings.threads = threads;
  settings.attempts = attempts;
  Commands commands(settings);

  const auto start = Clock::now();
  const std::shared_ptr<Task> task = commands.Parse(address);
  if (!task) {
    std::fprintf(stderr, "the playlist could not be read: %s\n", address.c_str());
    return 1;
  }
  const auto parsed = Clock::now();
  if (!commands.session.Start().ok || !IsDownloading(task->State())) {
    std::fprintf(stderr, "the download did not start\n");
    return 1;
  }
  // The window asks for the status bar's figures once a second; here more often, to see
  // whether asking ever holds the session up.
  // The end is watched closely, so the figures' period does not round the wall time.
  std::optional<Clock::time_point> poolFull;
  Clock::duration longestFigures{};
  auto nextFigures = Clock::now();
  while (!commands.session.Idle() && Clock::now() - start < kDeadline) {
    std::this_thread::sleep_for(kWatchPeriod);
    if (Clock::now() < nextFigures) {
      continue;
    }
    nextFigures += kTickPeriod;
    const auto asked = Clock::now();
    const SessionFigures figures = commands.session.Figures();
    longestFigures = std::max(longestFigures, Clock::now() - asked);
    if (!poolFull && figures.busy >= threads) {
      poolFull = Clock::now();
    }
  }
  const double seconds = Seconds(Clock::now() - start);
  const bool complete = task->State() == TaskState::kDone;
  const unsigned long long bytes = FolderBytes(taskFolder);
  const double megabytesPerSecond = seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0;
  std::printf(
      "mode=download wall_s=%.3f parse_s=%.3f transfer_s=%.3f bytes=%llu mb_s=%.1f "
      "peak_rss_mb=%.1f entries=%zu complete=%d pool_full_s=%.3f longest_tick_ms=%.1f\n",
      seconds, Seconds(parsed - start),
      Seconds(commands.observer.LastStored().value_or(Clock::now()) - start), bytes,
      megabytesPerSecond, PeakMegabytes(), task->EntryCount(), complete ? 1 : 0,
      poolFull ? Seconds(*poolFull - start) : -1.0,
      std::chrono::duration<double, std::milli>(longestFigures).count());
  if (!complete) {
    std::fprintf(stderr, "%s", commands.observer.Log().c_str());
  }
  return complete ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: vantrel_bench_driver download <address> <folder> [threads] [attempts]\n"
               "       vantrel_bench_driver list <address>\n"
               "       vantrel_bench_driver resolve <address>\n"
               "       vantrel_bench_driver names <count>\n"
               "       vantrel_bench_driver lines <count>\n");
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
  if (mode == "lines" && argc == 3) {
    return vantrel::Lines(argv[2]);
  }
  if (mode == "download" && argc >= 4 && argc <= 6) {
    const int threads = argc > 4 ? std::atoi(argv[4]) : 20;
    const int attempts = argc > 5 ? std::atoi(argv[5]) : 3;
    return vantrel::TimeDownload(argv[2], argv[3], threads, attempts);
  }
  return vantrel::Usage();
}
