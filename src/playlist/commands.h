#pragma once

// The commands that lead from a typed address to running downloads: "添加" reads the playlist
// on a thread of its own and lists every entry; "开始" fixes the folder and the task name,
// starts the pool and submits every entry.

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/critical_section_lock.h"
#include "engine/download_segment.h"
#include "engine/download_session.h"
#include "engine/worker_pool.h"
#include "ui/controls.h"

namespace vantrel {

// The application's objects a download works with, shared by reference.
struct DownloadRoad {
  DownloadSession& session;
  WorkerPool& pool;
  Controls& window;
  CriticalSectionLock& logLock;
  SegmentDownloader& downloader;
};

// Runs the parse command on threads of its own. Parses never overlap: a second click waits
// for the first parse to end, then reads the address again. Destroying the runner makes the
// running parse give up its remaining requests and waits for its thread.
class ParseRunner {
 public:
  explicit ParseRunner(DownloadRoad road);
  ~ParseRunner();
  ParseRunner(const ParseRunner&) = delete;
  ParseRunner& operator=(const ParseRunner&) = delete;

  // The click handler of "添加". Any thread.
  void StartParse();
  // Waits for every parse started so far; for tests and the exit routine.
  void WaitForParses();

 private:
  DownloadRoad road_;
  std::atomic<bool> closing_{false};
  std::mutex parseMutex_;    // one parse at a time
  std::mutex threadsMutex_;  // guards threads_
  std::vector<std::thread> threads_;
};

// Resets the session and the list, reads the playlist and lists its entries; runs the
// download command after it when "自动下载" is checked. 1 when the list was filled, 0 when
// the playlist could not be read. `closing` makes the remaining requests give up.
int ParseCommand(DownloadRoad& road, const std::atomic<bool>& closing);

// The click handler of "开始" (and the end of an automatic parse).
void DownloadCommand(DownloadRoad& road);

}  // namespace vantrel
