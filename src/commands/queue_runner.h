#pragma once

// The queue of downloads behind "队列任务" and "全部开始": addresses wait in order and run one
// at a time, each through parse, download and merge with the window's settings when it
// starts. A task that fails goes to the failed list with its reason and the queue goes on;
// "停止" halts the queue, and "全部开始" continues it. The queue is kept in a file on every
// change and read back at start-up. UI thread (the timer's), like the commands it runs.

#include <memory>
#include <optional>

#include "commands/command_context.h"
#include "commands/parse_command.h"
#include "queue/download_queue.h"

namespace vantrel {

// The settings the window holds now, for a task that starts.
TaskSettings SettingsFromWindow(Controls& window);

class QueueRunner {
 public:
  // `queuePath` is the queue file; empty keeps nothing.
  QueueRunner(CommandContext& context, ParseRunner& parses, Text queuePath);

  // Reads the kept queue and shows it; a damaged file is set aside and logged. Failed entries
  // fill the failed list again.
  void Load();

  // "添加": while the current task is busy or the queue runs, the address box goes into the
  // queue (true); otherwise (false) the click is the parse's.
  bool AddFromAddressBox();
  // Addresses as text, one per line (the clipboard, a drop): each added, the count and the
  // lines skipped logged; or one browser's "Copy as cURL" command, added with its headers.
  // Returns how many were added.
  std::size_t AddLines(std::string_view text);
  // A text file of such lines; an empty or unreadable file is logged.
  std::size_t ImportFile(std::string_view path);
  // Adds one address under `name` (empty: the name box, else an automatic one), made unique
  // in the queue and the download folder. False, logged, when Refusal has a reason.
  bool Add(std::string_view name, std::string_view address, const net::HeaderFields& headers = {});
  // Why Add would refuse the address and name: an address that is not http(s), a name that
  // is no task name. Nothing when it would add them.
  std::optional<Text> Refusal(std::string_view name, std::string_view address);

  // The context menu's commands on a row of the queue list; rows out of range do nothing.
  void Remove(int row);
  void MoveUp(int row);
  void MoveDown(int row);
  void OpenFolder(int row);
  void Retry(int row);

  // "全部开始": runs the waiting entries in order.
  void StartAll();
  // "停止" while the queue runs: the current download stops, the running entry waits again
  // and nothing further starts.
  void Stop();
  // From the timer, after the download's own tick: follows the running entry, and starts the
  // next once it ended. Keeps the timer running while the queue does.
  void Tick();

  bool Running() const { return running_ || active_.has_value(); }
  const DownloadQueue& Queue() const { return queue_; }

 private:
  struct Active {
    std::uint64_t id = 0;
    std::shared_ptr<Task> task;
  };

  void StartNext();
  // Ends the running entry: done or failed with its result, or waiting again.
  void Finish(QueueEntry& entry, QueueState state, Text result);
  void Log(std::string_view gbk);
  void Save();
  void ShowQueue();
  void ShowRow(std::size_t index);
  bool IsActive(std::size_t index) const;
  Text NameFor(std::string_view given);

  CommandContext& context_;
  ParseRunner& parses_;
  Text queuePath_;
  bool keepFile_ = true;  // false when a damaged file could not be set aside
  bool saveFailed_ = false;
  bool stopEnabled_ = false;  // "停止" was enabled for the queue's run
  DownloadQueue queue_;
  bool running_ = false;
  std::optional<Active> active_;
};

}  // namespace vantrel
