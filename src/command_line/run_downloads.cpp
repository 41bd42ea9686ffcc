/*
 * Runs the command line's downloads through the queue runner, parse runner and scheduler tick,
 * with a headless window standing in for the window's controls. The constructor fills that
 * window's boxes and check boxes from the settings file and the options. Run queues each address
 * or address file, starts the queue, then loops: wait for a tick, run the scheduler tick and the
 * queue tick, then print the log and the progress. ConsoleWindow collects what commands write to
 * the log and to message boxes, so the loop's own thread can print it. A Ctrl-C or SIGTERM ends
 * the loop and keeps the current task's folder; then one summary line per address goes to standard
 * output, and the exit status is returned.
 */
#include "command_line/run_downloads.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "command_line/options.h"
#include "commands/download_buttons.h"
#include "commands/merge_command.h"
#include "commands/queue_runner.h"
#include "commands/scheduler_tick.h"
#include "queue/address_lines.h"
#include "runtime/convert.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "settings/settings_store.h"
#include "window/headless_window.h"

namespace vantrel {
namespace {

// One tick at most every 100 ms. WaitForTick checks in kWakeCheckMs steps, so it can only return
// early at a multiple of 5 ms.
constexpr int kTickPeriodMs = 100;
constexpr int kWakeCheckMs = 5;
// 128 plus SIGINT's number 2, the status shells report for a Ctrl-C.
constexpr int kInterruptedStatus = 130;

// The window the commands write to, passing on what a user would read: the log's lines and
// the message boxes. Workers append to the log, so the lines wait behind a mutex.
class ConsoleWindow : public HeadlessWindow {
 public:
  void AppendToEdit(std::string_view editBox,
                    std::initializer_list<std::string_view> texts) override {
    // Only the log box's text is collected, but every append, the log's included, still goes on to
    // HeadlessWindow.
    if (editBox == kLogBox) {
      std::lock_guard lock(linesMutex_);
      for (const std::string_view text : texts) {
        pending_ += text;
      }
    }
    HeadlessWindow::AppendToEdit(editBox, texts);
  }

  MessageBoxButton ShowMessage(std::string_view message, int style, std::string_view title,
                               bool ownedByMainWindow) override {
    {
      std::lock_guard lock(linesMutex_);
      // A message box becomes one log line, its title then its message. The CRLF ending lets
      // TakeLines split it like the log's own lines.
      pending_ += ConcatText(title, " ", message, "\r\n");
    }
    return HeadlessWindow::ShowMessage(message, style, title, ownedByMainWindow);
  }

  // The lines written since the last call, in UTF-8, without their line ends.
  std::vector<std::string> TakeLines() {
    std::string text;
    {
      std::lock_guard lock(linesMutex_);
      // Only text up to the last line end is taken; a line a worker is still writing stays
      // pending. For example, pending "a\r\nb" yields "a" and keeps "b".
      const std::size_t end = pending_.rfind('\n');
      if (end == std::string::npos) {
        return {};
      }
      text = pending_.substr(0, end + 1);
      pending_.erase(0, end + 1);
    }
    std::vector<std::string> lines;
    for (const std::string_view line : SplitText(text, "\n")) {
      std::string_view content = line;
      // Splitting "a\r\n\r\nb\n" on "\n" gives "a\r", "\r", "b" and ""; the CRs are cut and the
      // empty pieces dropped, leaving "a" and "b".
      if (!content.empty() && content.back() == '\r') {
        content.remove_suffix(1);
      }
      if (!content.empty()) {
        lines.push_back(ToUtf8(content));
      }
    }
    return lines;
  }

 private:
  std::mutex linesMutex_;
  Text pending_;
};

// The signal handler writes this flag and the loop reads it.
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
    // Cleared first, so that a flag left by an earlier run in the same process does not end this
    // one at once.
    interrupted = false;
    // std::signal returns the handler it replaces; the destructor puts that one back.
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

// The settings file's values, then the options over them.
void ApplySettings(Controls& window, const CommandLineOptions& options) {
  const Text config = options.config ? FromUtf8(*options.config) : ConfigFilePath();
  // A video is what the command line is for: merged unless the settings or --no-merge say no.
  window.SetChecked(kMergeCheck, true);
  LoadCheckBoxes(window, config);
  LoadEditBoxes(window, config);
  namespace fs = std::filesystem;
  std::error_code error;
  // On failure, the error-code overload of fs::absolute returns an empty path. The folder box then
  // stays empty, and StartDownload refuses with its message box.
  if (options.folder) {
    window.SetText(kFolderBox, FromUtf8(fs::absolute(*options.folder, error).string()));
  } else if (TrimBlanks(window.GetText(kFolderBox)).empty()) {
    window.SetText(kFolderBox, FromUtf8(fs::current_path(error).string()));
  }
  // Numbers go through the edit boxes as text; StartDownload reads the thread count back with
  // ToInteger.
  if (options.threads) {
    window.SetText(kThreadBox, ToText(*options.threads));
  }
  if (options.attempts) {
    window.SetText(kAttemptsBox, ToText(*options.attempts));
  }
  if (options.noMerge) {
    window.SetChecked(kMergeCheck, false);
  }
  window.SetChecked(kDeletePiecesCheck, options.deletePieces);
  // These follow only the options. With automatic naming off, TaskName takes the name box, so an
  // empty name makes StartDownload refuse any task that has no given name.
  window.SetChecked(kOpenFolderCheck, false);
  window.SetChecked(kAutoNamingCheck, false);
  window.SetText(kNameBox, options.name ? FromUtf8(*options.name) : Text());
}

// The settings file's proxy and certificate settings with the options over them.
net::Connection ConnectionFor(const CommandLineOptions& options) {
  net::Connection connection = ConnectionOf(
      ReadNetworkSettings(options.config ? FromUtf8(*options.config) : ConfigFilePath()));
  connection.proxy = options.proxy.value_or(connection.proxy);
  // Certificate checking can only be switched on here: a file that enables it stays enabled
  // whatever the option says.
  connection.verifyCertificates = connection.verifyCertificates || options.verifyCertificates;
  connection.caFile = options.caFile.value_or(connection.caFile);
  return connection;
}

// One line of the summary: a queued task, or an address refused before it was queued.
struct SummaryRow {
  // Set only for a queued address; PrintSummary looks the entry up by it.
  std::optional<std::uint64_t> id;
  std::string address;  // UTF-8, for a refused one
  std::string reason;
};

class CommandLineRun {
 public:
  CommandLineRun(const CommandLineOptions& options, std::istream& in, std::ostream& out,
                 std::ostream& err)
      : options_(options), in_(in), out_(out), err_(err), live_(isatty(STDERR_FILENO) == 1) {
    // Done before Run queues anything, so StartDownload later finds the folder, thread and name
    // boxes filled.
    ApplySettings(window_, options);
  }

  int Run() {
    for (const AddressSource& source : options_.sources) {
      if (source.kind == AddressSource::Kind::kAddress) {
        // A command-line address has no name, so the name box decides.
        AddAddress({}, FromUtf8(source.text));
      } else {
        AddInputFile(source.text);
      }
    }
    PrintLog();
    // Installed only now, so a Ctrl-C while address files are still being read ends the program
    // the default way.
    InterruptFlag flag;
    // When every address was refused, nothing starts, and each refused address gets a failed line
    // in the summary.
    if (queue_.Queue().NextWaiting()) {
      queue_.StartAll();
    }
    // The flag is checked once per pass, so an interrupt is seen within about one tick. The merge
    // goes to SchedulerTick as a callback.
    while (queue_.Running() && !interrupted) {
      WaitForTick();
      SchedulerTick(context_, [this] { MergeCommand(context_); });
      queue_.Tick();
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
  // The tick's period, cut short when the download asks for the next tick sooner (its last
  // entry was stored): the merge then starts at once.
  void WaitForTick() {
    // A period of 10 returns when waited reaches 10, after two 5 ms sleeps. A period of 0, which
    // EndDownload sets, or 1000, which StartDownload sets, waits the full 100 ms.
    for (int waited = 0; waited < kTickPeriodMs; waited += kWakeCheckMs) {
      const int period = window_.TimerPeriod(kDownloadTimer);
      if (period > 0 && period < kTickPeriodMs && waited >= period) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kWakeCheckMs));
    }
  }

  // An address, or a browser's "Copy as cURL" command with its headers; the options' headers
  // go over those.
  void AddAddress(const Text& name, const Text& text) {
    // A text that cannot be read as an address or a cURL command becomes a refused row shown as
    // "curl", with the reader's error as its reason.
    const AddressReading reading = ReadGivenAddress(text);
    if (!reading.given) {
      rows_.push_back({{}, "curl", ToUtf8(reading.error)});
      return;
    }
    const Text& address = reading.given->address;
    const net::HeaderFields headers = net::Overlay(reading.given->headers, options_.headers);
    // A refused address becomes a summary row with no id.
    if (const std::optional<Text> refusal = queue_.Refusal(name, address)) {
      rows_.push_back({{}, ToUtf8(address), ToUtf8(*refusal)});
      return;
    }
    queue_.Add(name, address, headers);
    // The new entry is the queue's last, so its id is read right after Add.
    rows_.push_back({queue_.Queue().Entries().back().id, {}, {}});
  }

  void AddInputFile(const std::string& path) {
    std::string bytes;
    if (path == "-") {
      bytes.assign(std::istreambuf_iterator<char>(in_), {});
    } else {
      const Bytes file = ReadWholeFile(FromUtf8(path));
      bytes.assign(file.begin(), file.end());
    }
    const AddressLines lines = ReadAddressLines(TextFileAsGbk(bytes));
    // The reason tells an empty byte string apart from input that has lines but no address.
    if (lines.addresses.empty()) {
      const std::string shown = path == "-" ? "standard input" : path;
      rows_.push_back(
          {{},
           shown,
           bytes.empty() ? "no input (empty or unreadable): " + shown : "no address in " + shown});
      return;
    }
    // Skipped lines are only reported on standard error; they get no summary row and do not change
    // the exit status.
    if (lines.skipped > 0) {
      err_ << "vantrel: " << (path == "-" ? "standard input" : path) << ": skipped "
           << lines.skipped << " line(s) that are not addresses\n";
    }
    for (const NamedAddress& named : lines.addresses) {
      AddAddress(named.name, named.address);
    }
  }

  // Ends the running task keeping its folder, so a later run finds what arrived.
  void Interrupt() {
    // Clears the live progress line so the message starts on a fresh line.
    EndLiveLine();
    err_ << "vantrel: interrupted; the current task's folder is kept\n";
    const std::shared_ptr<Task> task = current_.Get();
    // EndDownload moves a running or paused task to stopped and keeps its folder.
    if (task && IsDownloading(task->State())) {
      EndDownload(context_, *task, FolderAfterStop::kKeep);
    }
    queue_.Stop();
    // Any parse still running is waited for before the summary reads the queue.
    parses_.WaitForParses();
  }

  void PrintLog() {
    for (const std::string& line : window_.TakeLines()) {
      EndLiveLine();
      err_ << "  " << line << "\n";
    }
    err_.flush();
  }

  void PrintProgress() {
    const auto& entries = queue_.Queue().Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const QueueEntry& entry = entries[i];
      if (entry.state != QueueState::kParsing && entry.state != QueueState::kDownloading &&
          entry.state != QueueState::kMerging) {
        continue;
      }
      // For example, the second of five entries, named clip, gives "[2/5] clip " followed by its
      // state text.
      const std::string line = "[" + std::to_string(i + 1) + "/" + std::to_string(entries.size()) +
                               "] " + ToUtf8(entry.name) + " " + ToUtf8(QueueStateText(entry));
      // On a terminal every active entry overwrites the same line, so only the last one stays
      // visible.
      if (live_) {
        err_ << "\r\033[K" << line;
        liveShown_ = true;
      } else if (entry.state != lastState_ || entry.id != lastId_) {
        err_ << line << "\n";
      }
      // These are updated for every active entry, printed or not. Two active entries in different
      // states therefore both print on every tick.
      lastState_ = entry.state;
      lastId_ = entry.id;
    }
    err_.flush();
  }

  void EndLiveLine() {
    if (liveShown_) {
      // The carriage return goes back to column 0 and ESC[K erases to the end of the line.
      err_ << "\r\033[K";
      liveShown_ = false;
    }
  }

  int PrintSummary() {
    bool allDone = true;
    for (const SummaryRow& row : rows_) {
      std::optional<std::size_t> index;
      if (row.id) {
        index = queue_.Queue().IndexOf(*row.id);
      }
      if (!index) {
        out_ << "failed - " << row.address << " " << row.reason << "\n";
        allDone = false;
        continue;
      }
      const QueueEntry& entry = queue_.Queue().Entries()[*index];
      const bool done = entry.state == QueueState::kDone;
      // An entry neither done nor failed reads "not run (interrupted)", yet its line still starts
      // with "failed".
      const std::string result = done || entry.state == QueueState::kFailed
                                     ? ToUtf8(entry.result)
                                     : std::string("not run (interrupted)");
      out_ << (done ? "done " : "failed ") << ToUtf8(entry.name) << " " << ToUtf8(entry.address)
           << " " << result << "\n";
      allDone = allDone && done;
    }
    out_.flush();
    // Any interrupt gives 130, even when every entry had already finished. Otherwise the status is
    // 0 only when every row is done, which includes having no rows at all.
    if (interrupted) {
      return kInterruptedStatus;
    }
    return allDone ? 0 : 1;
  }

  const CommandLineOptions& options_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  const bool live_;
  bool liveShown_ = false;
  QueueState lastState_ = QueueState::kWaiting;
  std::uint64_t lastId_ = 0;
  std::vector<SummaryRow> rows_;

  // Members are built in declaration order, so window_, the lock, current_ and pool_ exist before
  // context_ takes references to them, and context_ exists before parses_ and queue_.
  ConsoleWindow window_;
  CriticalSectionLock logLock_;
  CurrentTask current_;
  WorkerPool pool_;
  CommandContext context_{pool_, window_, logLock_, current_, ConnectionFor(options_)};
  ParseRunner parses_{context_};
  QueueRunner queue_{context_, parses_, {}};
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
  // Help and version never read the settings or install the signal handlers.
  if (options.action == CommandLineAction::kHelp) {
    out << kUsageText;
    return 0;
  }
  if (options.action == CommandLineAction::kVersion) {
    out << kVersionLine;
    return 0;
  }
  CommandLineRun run(options, in, out, err);
  return run.Run();
}

}  // namespace vantrel
