#pragma once

// One task's download: a pool of exactly the configured number of threads fetches its entries.
// Each attempt streams the body to a staged file in the task folder (decrypted on the way when
// the entry is under an AES-128 key) and lands under the entry's local name only when the whole
// body arrived with a 2xx status (for a byte range of a file: a 206 answer of exactly that
// range) and is what its entry claims (download/media_check.h). Any other outcome is a failed
// attempt, retried after a delay that holds no thread, until the attempts are spent: then the
// download fails. A write that fails (a full disk, a folder removed or made read-only) and a
// certificate that fails its check end the download at once, keeping what was stored. Each entry
// stored is recorded in the task folder's manifest; the last one ends the download at once.
//
// Keys: each key entry is fetched once, with its own attempts; the segments that need a key
// wait for it without holding a thread, and when it fails for good the download fails once,
// with the key's reason. Segments with an init section wait for it the same way, since its
// track clocks measure their media: a segment that holds far less than its #EXTINF is a failed
// attempt.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "base/partial_file.h"
#include "download/part_source.h"
#include "download/piece_filter.h"
#include "download/task.h"
#include "download/worker_pool.h"
#include "net/fetch.h"

namespace vantrel {

// What a download runs with, read once when it starts.
struct DownloadSettings {
  int threads = 5;   // downloads at once, 1 to 99
  int attempts = 3;  // per entry; below 1, none: the download fails without a request
  // Between a failed attempt and the next; it holds no thread.
  std::chrono::milliseconds retryDelay{500};
  // kLive: the entry list grows (Add) until Close, and an entry that runs out of attempts
  // leaves a gap (logged; the segments that need it are left out too) instead of failing.
  // So does an optional entry (a subtitle's) of any download.
  enum class Entries { kFixed, kLive } entries = Entries::kFixed;
};

// How a download ended, reported once.
enum class DownloadEnd {
  kStored,       // every entry is stored
  kFailed,       // an entry ran out of attempts: the folder holds nothing worth keeping
  kInterrupted,  // a write or a check that no retry can mend ended it; what was stored stays
};

struct DownloadResult {
  DownloadEnd end = DownloadEnd::kStored;
  std::string reason{};  // for the failed list, with kFailed and kInterrupted
};

// What a download tells the outside. Every member may be called on any of the pool's threads
// (Finished also on the thread that called Start) and must return at once: no waiting, no
// call back into the download.
class DownloadObserver {
 public:
  virtual ~DownloadObserver() = default;
  // The entry's progress (state, attempts, size) changed.
  virtual void EntryChanged(const Task& task, std::size_t index) = 0;
  // Body bytes arrived (also counted in task.bytesReceived).
  virtual void BytesArrived(const Task& task, std::int64_t bytes) = 0;
  // A line for the log.
  virtual void LogLine(const std::string& line) = 0;
  // The download ended by itself; never after Stop returned.
  virtual void Finished(Task& task, const DownloadResult& result) = 0;
};

// The cause of a failed write as a user can act on it: "磁盘空间不足", "下载目录已被删除",
// "下载目录不是文件夹", "没有写入权限", else the error's number.
std::string WriteFaultCause(int error);

class Download {
 public:
  // The task (its folder and name fixed) and the observer outlive the download.
  Download(Task& task, const DownloadSettings& settings, DownloadObserver& observer);
  ~Download();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // Starts the threads and queues every entry not in `kept` (kept ones count as stored, and a
  // kept key is read back). False when no thread could be started. With nothing to fetch,
  // Finished is called before Start returns.
  bool Start(const StoredPieces& kept);
  // A live download: the entries from `first` on were appended to the task; they are queued.
  void Add(std::size_t first);
  // A live download gets no more entries: it ends once those it has are stored or given up.
  void Close();
  // Entries not yet started wait; the running ones go on to their end.
  void Pause();
  void Resume();
  // Ends the download: queued entries are dropped, running transfers end, and Finished is not
  // called any more. Returns once no thread of the download runs. Not on a pool thread.
  void Stop();

  // Entries being fetched now, and entries waiting (queued, paused, due for a retry or waiting
  // for their key).
  int Busy() const;
  int Waiting() const;

 private:
  // kFault: a failure no retry can mend (a certificate that fails its check).
  enum class Outcome { kStored, kFailed, kWriteFailed, kFault };
  struct Fetched {
    Outcome outcome = Outcome::kFailed;
    std::int64_t size = 0;                     // the bytes stored
    int error = 0;                             // errno of a failed write
    std::optional<std::string_view> reason{};  // why a body that came is no good (UTF-8)
    std::string fault{};                       // with kFault
    std::optional<double> seconds{};           // of media in a stored segment, when measured
    std::string unanswered{};  // with kFailed: why no whole answer came ("连接被拒绝：…")
  };
  // A failed attempt that brought no whole answer, with the fetch's reason.
  static Fetched Unanswered(const net::Response& answer);
  // One request for an entry: the body handed to `write` as it arrives and counted as
  // received.
  struct Asking {
    std::optional<net::ByteSpan> range{};
    std::string ifRange{};
    std::int64_t cap = net::kNoCap;
  };
  using BodyWriter = std::function<bool(const unsigned char* data, std::size_t size)>;

  // A key entry's key, fetched once; the segments that need it wait in `waiting`.
  struct KeySlot {
    enum class State { kNotFetched, kReady, kFailed } state = State::kNotFetched;
    AesBlock key{};
    std::vector<std::size_t> waiting;  // entries parked until the key is known
  };

  // An init section's track clocks, read once it is stored; the segments that are measured
  // with them wait in `waiting` until then.
  struct InitSlot {
    std::optional<TrackClocks> clocks;
    std::vector<std::size_t> waiting;
    bool failed = false;  // given up: its segments cannot be played
  };

  void Submit(std::size_t index);
  void Attempt(std::size_t index, const std::stop_token& stop);
  net::Response Ask(const std::string& url, const Asking& asking, const BodyWriter& write,
                    const std::stop_token& stop);
  // A file of this machine as an answer: all of it to `write`, or why not.
  net::Response ReadLocal(const std::string& path, const Asking& asking, const BodyWriter& write);
  static std::optional<Fetched> Fault(const net::Response& answer);

  // One attempt at the entry, stored under `path` only when whole and good; `cipher` from its
  // key, when it is under one.
  Fetched FetchEntry(std::size_t index, const std::string& path,
                     const std::optional<PieceCipher>& cipher, const TrackClocks& clocks,
                     const std::stop_token& stop);
  // A whole file: a large body cut short is kept as "<name>.part" with the version it is of,
  // and continued with a Range and If-Range request; a 206 of the rest of that version is
  // appended, a 200 replaces the part (not while decrypting).
  Fetched FetchWhole(const std::string& url, const std::string& path, const PieceSetup& setup,
                     const std::stop_token& stop);
  // A write the filter could not make, or a body it refused; nothing while all is well.
  static std::optional<Fetched> Refused(const PieceFilter& filter, int writeError);
  // A 206 answer to a part's continuation: appended when it is the rest of the same version.
  static Fetched ContinuePart(PartialFile& file, PieceFilter& filter, const PartSource& source,
                              std::int64_t kept, const net::Response& answer);
  Fetched FetchRange(const std::string& url, const std::string& path, const ByteRange& range,
                     const PieceSetup& setup, const std::stop_token& stop);
  // The key entry's attempt: fetched, checked, kept in memory and stored as it came.
  Fetched FetchKey(std::size_t index, const std::string& path, const std::stop_token& stop);
  // The key the entry needs, or nothing when the entry was parked to wait for it (or the key
  // failed for good, which ended the download). A parked entry is submitted again by KeyKnown,
  // possibly before this returns.
  struct KeyAnswer {
    std::optional<AesBlock> key;
    bool failed = false;  // the key failed for good
  };
  KeyAnswer KeyFor(std::size_t index, std::size_t keyEntry);
  void KeyKnown(std::size_t keyEntry, std::optional<AesBlock> key);
  // A key stored by an earlier run, read back; false when the file is no key.
  bool ReadKeptKey(std::size_t keyEntry);

  // The clocks of the tracks of init entry `initEntry` (none when it holds no moov), once it
  // is stored; before, nothing, and the segment is parked until InitStored submits it again.
  // A given-up init section gives up the segment (nothing, and the segment is not parked).
  std::optional<TrackClocks> InitClocksFor(std::size_t index, std::size_t initEntry);
  void InitStored(std::size_t initEntry);

  void Stored(std::size_t index, const StoredPiece& piece);
  // A live download leaves the entry out for good (and the segments that wait for it, when it
  // is a key or an init section); `reason` for the log.
  void GiveUp(std::size_t index, const std::string& reason);
  // One entry fewer to wait for: the last one of a closed list ends the download.
  void Left();
  bool Live() const { return settings_.entries == DownloadSettings::Entries::kLive; }
  // Whether running out of attempts leaves a gap rather than failing the download.
  bool MayGiveUp(std::size_t index) const { return Live() || task_.entries[index].optional; }
  void Retry(std::size_t index, const Fetched& fetched);
  // Reports the end once, after `line` for the log when there is one; later calls do nothing.
  void Finish(const DownloadResult& result, const std::string& line = {});
  bool Ended() const { return ended_.load(); }
  void Changed(std::size_t index) { observer_.EntryChanged(task_, index); }

  Task& task_;
  const DownloadSettings settings_;
  DownloadObserver& observer_;
  mutable std::mutex keysMutex_;
  std::map<std::size_t, KeySlot> keys_;  // by key entry
  mutable std::mutex initsMutex_;
  std::map<std::size_t, InitSlot> inits_;  // by init entry
  std::atomic<int> remaining_{0};          // entries not yet stored
  std::atomic<bool> ended_{false};         // Finish ran, or Stop began
  std::atomic<bool> open_{false};          // a live download's list may still grow
  std::unique_ptr<WorkerPool> pool_;
};

}  // namespace vantrel
