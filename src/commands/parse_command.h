#pragma once

// "添加": a new task for the typed address, read on a thread of its own; its entries listed;
// the download started after it when "自动下载" is checked.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/command_context.h"
#include "queue/address_lines.h"

namespace vantrel {

// A parse the queue asks for: its address and name, no question to the user and no start
// after it (the queue starts the download itself), the log kept.
struct QueuedParse {
  Text address;
  net::HeaderFields headers;
  Text name;
  bool automaticName = false;  // the clock's, not one the user gave
};

// Runs parses on threads of their own, one at a time. Destroying the runner makes a running
// parse give up its remaining requests and waits for its thread.
class ParseRunner {
 public:
  // The context is the application's and outlives the runner.
  explicit ParseRunner(CommandContext& context);
  ~ParseRunner();
  ParseRunner(const ParseRunner&) = delete;
  ParseRunner& operator=(const ParseRunner&) = delete;

  // The click handler of "添加". Refused, with a log line, while a parse runs and while the
  // current task downloads or merges; otherwise the new task becomes the current one at once
  // (the list and the log emptied) and is read on a new thread. A browser's "Copy as cURL"
  // command in the address box gives the task its headers and leaves its plain address in the
  // box; one that cannot be read is refused with the reason. Any thread.
  void StartParse();
  // The same for a queued task: the task, or nothing (the reason logged) when refused.
  std::shared_ptr<Task> StartParse(const QueuedParse& request);
  // Waits for every parse started so far; for tests and the exit routine.
  void WaitForParses();

 private:
  std::shared_ptr<Task> Start(GivenAddress given, const QueuedParse* queued);

  CommandContext& context_;
  std::atomic<bool> closing_{false};
  std::atomic<bool> parsing_{false};
  std::mutex threadsMutex_;  // guards threads_
  std::vector<std::thread> threads_;
};

// Reads the task's playlist and lists its entries, then runs the download command when
// "自动下载" is checked. True when the list was filled, false when the playlist could not be
// read (the task is then failed). `closing` makes the remaining requests give up.
// A queued task (one with a given name) is never asked about and never started here.
bool ParseCommand(CommandContext& context, const std::shared_ptr<Task>& task,
                  const std::atomic<bool>& closing);

}  // namespace vantrel
