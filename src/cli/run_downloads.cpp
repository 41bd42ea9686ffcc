#include "cli/run_downloads.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>

#include "base/byte_units.h"
#include "base/files.h"
#include "cli/list_playlist.h"
#include "cli/options.h"
#include "download/now_milliseconds.h"
#include "download/transfer_meter.h"
#include "queue/address_lines.h"
#include "session/session.h"
#include "settings/settings.h"

namespace vantrel {
namespace {

constexpr auto kRefreshPeriod = std::chrono::milliseconds(100);
// Off a terminal (a log file, a pipe), a line of figures this often while a task downloads.
constexpr double kPlainFiguresSeconds = 10;
constexpr int kInterruptedStatus = 130;

// The session's line for a stopped queue names the window's button; here the same command
// continues.
constexpr std::string_view kInterruptedLine = "已中断，再次运行同一命令即可继续下载";

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int signal) {
  interrupted = true;
  // A second Ctrl-C ends the program at once.
  std::signal(signal, SIG_DFL);
}

// Ctrl-C and SIGTERM set the flag while the downloads run; the old handlers come back after.
class InterruptFlag {
 public:
  InterruptFlag() {
    interrupted = false;
    oldInterrupt_ = std::signal(SIGINT, OnInterrupt);
    oldTerminate_ = std::signal(SIGTERM, OnInterrupt);
  }
  ~InterruptFlag() {
    std::signal(SIGINT, oldInterrupt_);
    std::signal(SIGTERM, oldTerminate_);
  }
  InterruptFlag(const InterruptFlag&) = delete;
  InterruptFlag& operator=(const InterruptFlag&) = delete;

 private:
  void (*oldInterrupt_)(int) = SIG_DFL;
  void (*oldTerminate_)(int) = SIG_DFL;
};

// The settings file's values with the options over them. No folder at all: the current one.
Settings SettingsFor(const CommandLineOptions& options) {
  const std::string config = options.config ? std::string(*options.config) : ConfigFilePath();
  Settings settings = ReadSettings(config, Settings{});
  namespace fs = std::filesystem;
  std::error_code error;
  if (options.folder) {
    settings.folder = fs::absolute(*options.folder, error).string();
  } else if (Trim(settings.folder).empty()) {
    // A current folder that was removed has no name; "." still fails the tasks with a reason.
    const fs::path current = fs::current_path(error);
    settings.folder = error ? "." : current.string();
  } else {
    settings.folder = Trim(settings.folder);
  }
  // The window's name and its check boxes belong to the window: a video is what the command
  // line is for, unless --no-merge.
  settings.name = options.name.value_or(std::string());
  settings.automaticName = false;
  settings.openFolder = false;
  settings.threads = options.threads.value_or(settings.threads);
  settings.attempts = options.attempts.value_or(settings.attempts);
  settings.merge = !options.noMerge;
  settings.streams = options.streams;
  settings.deletePieces = options.deletePieces;
  settings.autoDownload = true;
  net::Connection& connection = settings.connection;
  connection.proxy = options.proxy.value_or(connection.proxy);
  connection.verifyCertificates = connection.verifyCertificates || options.verifyCertificates;
  connection.caFile = options.caFile.value_or(connection.caFile);
  return settings;
}

// What the session reports, kept for the command line's own thread to print: the log's lines
// (workers write them too, so they wait behind a mutex) and the queue as it last was.
class ConsoleObserver final : public SessionObserver {
 public:
  void LogLine(const std::string& line) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(line == kQueueStoppedLine ? std::string(kInterruptedLine) : line);
  }
  void Refused(const Answer& answer) override { LogLine(answer.reason); }
  void QueueChanged(const DownloadQueue& queue, std::optional<std::size_t>, bool) override {
    std::lock_guard lock(mutex_);
    queue_ = queue;
  }
  void CurrentTaskChanged(const std::shared_ptr<Task>& task, bool) override {
    std::lock_guard lock(mutex_);
    task_ = task;
  }
  void TaskListed(const Task&) override {}
  void TaskStateChanged(const Task&) override {}
  void EntryChanged(const Task&, std::size_t) override {}
  void TaskFailed(const std::string&, const std::string&) override {}
  void OpenFolder(const std::string&) override {}
  std::size_t ChooseVariant(const MasterPlaylist&, std::size_t preselected) override {
    return preselected;
  }

  std::vector<std::string> TakeLines() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    lines.swap(lines_);
    return lines;
  }
  DownloadQueue Queue() {
    std::lock_guard lock(mutex_);
    return queue_;
  }
  std::shared_ptr<Task> CurrentTask() {
    std::lock_guard lock(mutex_);
    return task_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  DownloadQueue queue_;
  std::shared_ptr<Task> task_;
};

// One line of the summary: a queued task, or an address refused before it was queued.
struct SummaryRow {
  std::optional<std::uint64_t> id;
  std::string address;  // UTF-8, for a refused one
  std::string reason;
};

class CommandLineRun {
 public:
  CommandLineRun(const CommandLineOptions& options, std::istream& in, std::ostream& out,
                 std::ostream& err)
      : options_(options),
        settings_(SettingsFor(options)),
        in_(in),
        out_(out),
        err_(err),
        live_(isatty(STDERR_FILENO) == 1) {}

  int Run() {
    for (const AddressSource& source : options_.sources) {
      if (source.kind == AddressSource::Kind::kAddress) {
        AddAddress({}, std::string(source.text));
      } else {
        AddInputFile(source.text);
      }
    }
    PrintLog();
    InterruptFlag flag;
    if (session_.Queue().NextWaiting()) {
      session_.StartAll();
    }
    // Woken by the end of the run, or after a refresh period for the progress and a Ctrl-C.
    while (!session_.WaitUntilIdleFor(kRefreshPeriod) && !interrupted) {
      PrintLog();
      PrintProgress();
    }
    if (interrupted) {
      Interrupt();
    }
    PrintLog();
    EndLiveLine();
    return PrintSummary();
  }

 private:
  // An address, or a browser's "Copy as cURL" command with its headers; the options' headers
  // go over those.
  void AddAddress(const std::string& name, const std::string& text) {
    const Answer answer = session_.Enqueue(name, text, options_.headers);
    if (!answer.ok) {
      const AddressReading reading = ReadGivenAddress(text);
      const std::string shown = reading.given ? std::string(Trim(reading.given->address)) : "curl";
      rows_.push_back({{}, shown, answer.reason});
      return;
    }
    rows_.push_back({session_.Queue().Entries().back().id, {}, {}});
  }

  void AddInputFile(const std::string& path) {
    std::string bytes;
    if (path == "-") {
      bytes.assign(std::istreambuf_iterator<char>(in_), {});
    } else {
      const Bytes file = ReadWholeFile(std::string(path));
      bytes.assign(file.begin(), file.end());
    }
    const AddressLines lines = ReadAddressLines(ImportedText(bytes));
    if (lines.addresses.empty()) {
      const std::string shown = path == "-" ? "standard input" : path;
      rows_.push_back(
          {{},
           shown,
           bytes.empty() ? "no input (empty or unreadable): " + shown : "no address in " + shown});
      return;
    }
    if (lines.skipped > 0) {
      err_ << "vantrel: " << (path == "-" ? "standard input" : path) << ": skipped "
           << lines.skipped << " line(s) that are not addresses\n";
    }
    for (const NamedAddress& named : lines.addresses) {
      AddAddress(named.name, named.address);
    }
  }

  // Ends the running task keeping its folder (a merge ends its transcoder at once), so a later
  // run finds what arrived.
  void Interrupt() {
    session_.Stop();
    session_.WaitUntilIdle();
  }

  void PrintLog() {
    for (const std::string& line : observer_.TakeLines()) {
      EndLiveLine();
      err_ << "  " << line << "\n";
    }
    err_.flush();
  }

  // "37%  12.3 MB / 33.0 MB  2.10 MB/s  剩余 0:00:12" while the task downloads, else its state.
  std::string Figures(const QueueEntry& entry) {
    // The queue's running task is the session's current one.
    const std::shared_ptr<Task> task = observer_.CurrentTask();
    if (entry.state != QueueState::kDownloading || !task || !IsDownloading(task->State())) {
      return QueueStateText(entry);
    }
    speed_.Sample(NowSeconds(), task->bytesReceived);
    return DownloadFigures(ProgressOf(*task, speed_.BytesPerSecond()));
  }

  void PrintProgress() {
    const DownloadQueue queue = observer_.Queue();
    const auto& entries = queue.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const QueueEntry& entry = entries[i];
      if (entry.state != QueueState::kParsing && entry.state != QueueState::kDownloading &&
          entry.state != QueueState::kMerging) {
        continue;
      }
      const std::string prefix = "[" + std::to_string(i + 1) + "/" +
                                 std::to_string(entries.size()) + "] " + entry.name + " ";
      // Every refresh, so that the speed is measured over its whole window.
      const std::string figures = Figures(entry);
      const double now = NowSeconds();
      if (live_) {
        err_ << "\r\033[K" << prefix << figures;
        liveShown_ = true;
      } else if (entry.state != lastState_ || entry.id != lastId_) {
        err_ << prefix << QueueStateText(entry) << "\n";
        lastPlainAt_ = now;
      } else if (entry.state == QueueState::kDownloading &&
                 now - lastPlainAt_ >= kPlainFiguresSeconds) {
        err_ << prefix << figures << "\n";
        lastPlainAt_ = now;
      }
      lastState_ = entry.state;
      lastId_ = entry.id;
    }
    err_.flush();
  }

  void EndLiveLine() {
    if (liveShown_) {
      err_ << "\r\033[K";
      liveShown_ = false;
    }
  }

  int PrintSummary() {
    const DownloadQueue queue = session_.Queue();
    bool allDone = true;
    for (const SummaryRow& row : rows_) {
      std::optional<std::size_t> index;
      if (row.id) {
        index = queue.IndexOf(*row.id);
      }
      if (!index) {
        out_ << "failed - " << row.address << " " << row.reason << "\n";
        allDone = false;
        continue;
      }
      const QueueEntry& entry = queue.Entries()[*index];
      const bool done = entry.state == QueueState::kDone;
      const std::string result = done || entry.state == QueueState::kFailed
                                     ? entry.result
                                     : std::string("not run (interrupted)");
      out_ << (done ? "done " : "failed ") << entry.name << " " << entry.address << " " << result
           << "\n";
      allDone = allDone && done;
    }
    out_.flush();
    // Ctrl-C ends a live recording with its video: only a task it cut short makes it 130.
    if (interrupted && !allDone) {
      return kInterruptedStatus;
    }
    return allDone ? 0 : 1;
  }

  const CommandLineOptions& options_;
  const Settings settings_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  const bool live_;
  bool liveShown_ = false;
  double lastPlainAt_ = 0;  // seconds on the steady clock
  QueueState lastState_ = QueueState::kWaiting;
  std::uint64_t lastId_ = 0;
  std::vector<SummaryRow> rows_;
  SpeedMeter speed_;

  ConsoleObserver observer_;
  Session session_{observer_, [this] { return settings_; }};
};

}  // namespace

int RunCommandLine(const std::vector<std::string>& words, std::istream& in, std::ostream& out,
                   std::ostream& err) {
  const ParsedCommandLine parsed = ParseCommandLine(words);
  if (!parsed.options) {
    err << "vantrel: " << parsed.error << "\n" << kUsageText;
    return 2;
  }
  const CommandLineOptions& options = *parsed.options;
  if (options.action == CommandLineAction::kHelp) {
    out << kUsageText;
    return 0;
  }
  if (options.action == CommandLineAction::kVersion) {
    out << kVersionLine;
    return 0;
  }
  if (options.action == CommandLineAction::kWindow) {
    err << "vantrel: " << kWindowWord << " asks for the window, not the command line\n";
    return 2;
  }
  if (options.action == CommandLineAction::kList) {
    return ListPlaylist(options, SettingsFor(options), out, err);
  }
  CommandLineRun run(options, in, out, err);
  return run.Run();
}

}  // namespace vantrel
