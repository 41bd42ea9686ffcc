#pragma once

// One download, from the parse that lists it to the merge that ends it. A parse builds a new
// task and never touches another one, so a running download reads lists that nothing
// rewrites under it.
//
// Threading: the parse fills the lists before the task is listed; a download fixes folder and
// taskName before its first entry is submitted, while no worker runs. From then on workers only
// read those and write the atomics (the state, failureFlag and each entry's progress), which
// the window's thread reads.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/segment_cipher.h"
#include "engine/transfer_meter.h"
#include "engine/worker_pool.h"
#include "net/fetch.h"
#include "net/header_fields.h"
#include "playlist/download_plan.h"
#include "runtime/text.h"

namespace vantrel {

// listed -> starting -> downloading <-> paused -> done / failed / stopped; done -> merging ->
// merged or mergeFailed, and mergeFailed -> merging again. A download may start again from
// listed, done, failed, stopped and mergeFailed.
enum class TaskState {
  kParsing,
  kListed,
  kStarting,  // the download's folder, name and pool are being set up; nothing may intervene
  kDownloading,
  kPaused,
  kDone,
  kFailed,
  kStopped,
  kMerging,
  kMerged,
  kMergeFailed,
};

// How an entry is encrypted: with the AES-128 key that entry keyEntry (from 0) holds, and
// this IV. For an init section the key in effect before its map, which may or may not cover it.
struct EntryCipher {
  std::size_t keyEntry = 0;
  AesBlock iv{};
};

// Where one entry is: before its first attempt, being fetched, stored, or failed last time.
enum class EntryState { kWaiting, kDownloading, kDone, kError };

struct EntryProgress {
  std::atomic<EntryState> state{EntryState::kWaiting};
  std::atomic<int> attempts{0};
  std::atomic<std::int64_t> size{0};  // the bytes stored, once done
};

class Task {
 public:
  explicit Task(Text address) : sourceUrl(std::move(address)) {}
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // The entries of the plan in list order, with their local names. Only while the task is
  // being parsed.
  void SetEntries(const DownloadPlan& plan, TextList names);
  std::size_t EntryCount() const { return urlList.size(); }
  // Entry i, from 0.
  EntryProgress& Progress(std::size_t i) const { return progress_[i]; }
  // Every entry back to waiting and every count to 0, before a download starts.
  void ResetProgress();
  // Entry i counts as stored with `size` bytes: one fetched now, or one kept from before.
  void MarkStored(std::size_t i, std::int64_t size);

  TaskState State() const { return state_.load(); }
  void SetState(TaskState state) { state_.store(state); }
  // Moves to `to` only from `from`; false, changing nothing, from any other state.
  bool MoveState(TaskState from, TaskState to) { return state_.compare_exchange_strong(from, to); }

  const Text sourceUrl;  // the address the parse was given
  // The user's header fields (UTF-8), for every request; set before the parse starts.
  net::HeaderFields requestHeaders;
  net::Connection connection;  // proxy and certificate checks, from the settings

  Text givenName;                // the task name the queue gave it; empty: from the window
  bool automaticName = false;    // givenName is the clock's
  Text playlistUrl;              // the media playlist's address
  TextList urlList;              // the address of each entry
  TextList fileNames;            // the local file name of each, unique within the task
  std::vector<EntryKind> kinds;  // what each entry is
  std::vector<std::optional<ByteRange>> byteRanges;  // the part of its file, when a part
  std::vector<MediaPlan> media;                      // the playlists read, the variant's first
  std::vector<std::optional<EntryCipher>> ciphers;   // per entry, the encrypted ones
  std::vector<double> durations;    // the media seconds of each entry (the variant's segments)
  double totalSeconds = 0;          // the variant's playlist's
  Text folder;                      // the download folder, ending in "/"
  Text taskName;                    // the task folder's name inside it
  std::atomic<int> failureFlag{0};  // 1 once an entry ran out of attempts
  // Why the task failed or its merge did, for the failed list; written before the state says
  // so, by the thread that decides it.
  Text failureReason;
  // What arrived: every body byte received (for the speed), and the entries stored whole.
  std::atomic<std::int64_t> bytesReceived{0};
  std::atomic<std::int64_t> bytesStored{0};
  std::atomic<int> entriesStored{0};
  std::int64_t bytesKept = 0;  // stored by an earlier run, found again when this one started
  double startedAt = 0;        // seconds on the steady clock, when the download started
  // Set by a stop that keeps the task folder for a later run.
  std::atomic<bool> folderKept{false};
  // The errno of the first write that failed, set once: it ends the download at once (no
  // retries into a full disk) and keeps the task folder. 0 while every write succeeds.
  std::atomic<int> writeError{0};
  // A fault that ends the download at once, no retry being able to mend it (a certificate
  // that fails its check): its reason, set once by the worker that meets it. False, changing
  // nothing, when one was set already.
  bool SetFault(Text reason);
  std::optional<Text> Fault() const;
  // The timer's figures; the window's thread only.
  SpeedMeter speed;

  // The routine the pool's items name while this task downloads; it refers to the task, which
  // outlives it.
  std::unique_ptr<WorkRoutine> downloader;

 private:
  std::atomic<TaskState> state_{TaskState::kParsing};
  mutable std::mutex faultMutex_;
  std::optional<Text> fault_;
  std::unique_ptr<EntryProgress[]> progress_;
};

// The task folder, ending in "/"; "" before a download fixed its folder and task name, so a
// task that never started cannot name the download folder itself.
Text TaskFolder(const Task& task);

// True from the start of the task's download to its end, paused included.
bool IsDownloading(TaskState state);

// A request of this task to `url` (GBK, as the task's addresses are): its header fields (the
// secret ones only to the origin of its own address) and its connection.
net::Request RequestFor(const Task& task, std::string_view url);

// The task the window shows, and whether a stop is still ending a download. The parse thread
// sets the task, the window's thread reads it.
class CurrentTask {
 public:
  std::shared_ptr<Task> Get() const;
  void Set(std::shared_ptr<Task> task);

  // True while a stop waits for the workers and removes the task folder: clicks served during
  // that wait may start, clear or parse nothing.
  bool Ending() const { return ending_.load(); }
  void SetEnding(bool ending) { ending_.store(ending); }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Task> task_;
  std::atomic<bool> ending_{false};
};

}  // namespace vantrel
