#pragma once

// One attempt of one entry of the download, run by the pool's threads. The body streams to a
// staged file in the task folder (decrypted on the way when the entry is under an AES-128
// key) and lands under the entry's local name only when the whole body arrived with a 2xx
// status (for a byte range of a file: a 206 answer of exactly that range) and is what its
// entry claims (engine/media_check.h); any other outcome is a failed attempt, retried after
// 500 ms at the back of the queue until the attempt limit of "编辑框_尝试次数" (read at every
// attempt) is passed, which marks the whole download failed. A write that fails (a full disk,
// a folder removed or made read-only) ends the download at once with its cause. Each entry
// stored is recorded in the task folder's manifest, and the last one wakes the timer at once.

#include <cstdint>
#include <functional>

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "engine/critical_section_lock.h"
#include "engine/part_source.h"
#include "engine/piece_filter.h"
#include "engine/task.h"
#include "engine/worker_pool.h"
#include "net/fetch.h"
#include "runtime/partial_file.h"
#include "window/controls.h"

namespace vantrel {

// The cause of a failed write as a user can act on it: "磁盘空间不足", "下载目录已被删除",
// "下载目录不是文件夹", "没有写入权限", else the error's number.
Text WriteFaultCause(int error);

// The routine the pool's items name while a task downloads: (entry index from 1, attempt
// number from 1). Each attempt is recorded in the task's progress, then shown in the entry's
// row. The task owns the routine; the pool, window and lock are the application's and outlive
// every item.
class SegmentDownloader final : public WorkRoutine {
 public:
  SegmentDownloader(Task& task, WorkerPool& pool, Controls& window, CriticalSectionLock& logLock);

  void Run(std::int32_t index, std::int32_t attempt) override { DownloadSegment(index, attempt); }
  void DownloadSegment(int index, int attempt);

 private:
  // kFault: a failure no retry can mend (a certificate that fails its check), which ends the
  // download at once.
  enum class Outcome { kStored, kFailed, kWriteFailed, kFault };
  struct Fetched {
    Outcome outcome = Outcome::kFailed;
    std::int64_t size = 0;                     // the bytes stored
    int error = 0;                             // errno of a failed write
    std::optional<std::string_view> reason{};  // why a body that came is no good (UTF-8)
    Text fault{};                              // with kFault
  };
  // One request for an entry: the body handed to `write` as it arrives and counted as
  // received.
  struct Asking {
    std::optional<net::ByteSpan> range{};
    std::string ifRange{};
    std::int64_t cap = net::kNoCap;
  };
  using BodyWriter = std::function<bool(const unsigned char* data, std::size_t size)>;
  net::Response Ask(const Text& url, const Asking& asking, const BodyWriter& write);
  static std::optional<Fetched> Fault(const net::Response& answer);

  // One attempt at the entry, stored under `path` only when whole and good: a key is kept in
  // memory for the segments it decrypts and stored as it came; an encrypted segment is stored
  // decrypted; every piece passes the media check of its kind.
  Fetched FetchEntry(int row, const Text& path);
  // A whole file: a large body cut short is kept as "<name>.part" with the version it is of,
  // and continued with a Range and If-Range request; a 206 of the rest of that version is
  // appended, a 200 replaces the part (not while decrypting).
  Fetched FetchWhole(const Text& url, const Text& path, EntryKind kind,
                     const std::optional<PieceCipher>& cipher, CipherUse use);
  // A write the filter could not make, or a body it refused; nothing while all is well.
  static std::optional<Fetched> Refused(const PieceFilter& filter, int writeError);
  // A 206 answer to a part's continuation: appended when it is the rest of the same version.
  static Fetched ContinuePart(PartialFile& file, PieceFilter& filter, const PartSource& source,
                              std::int64_t kept, const net::Response& answer);
  Fetched FetchRange(const Text& url, const Text& path, const ByteRange& range, EntryKind kind,
                     const std::optional<PieceCipher>& cipher, CipherUse use);

  // The key entry keyRow holds, fetched once per download and kept in memory; the workers
  // that need it meanwhile wait for it. A key stored by an earlier run is read back.
  struct KeyAnswer {
    std::optional<AesBlock> key;
    std::optional<std::string_view> reason;  // when there is none
    Text fault{};                            // a failure that ends the download
  };
  KeyAnswer LoadKey(std::size_t keyRow);
  static Fetched KeyFailure(const KeyAnswer& key);
  Fetched StoreKey(int row, const Text& path);
  void Stored(int row, std::int64_t size);
  // The first write that fails ends the download: its cause is kept and nothing retried.
  void EndOnWriteFault(const Text& name, int error);
  void EndOnFault(const Text& reason);

  void ShowProgress(int row);

  struct KeySlot {
    std::mutex lock;
    std::optional<AesBlock> key;
  };

  Task& task_;
  std::unique_ptr<KeySlot[]> keys_;  // per entry; only key entries' slots are used
  WorkerPool& pool_;
  Controls& window_;
  CriticalSectionLock& logLock_;
};

}  // namespace vantrel
