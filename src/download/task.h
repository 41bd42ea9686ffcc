#pragma once

// One download, from the parse that lists it to the merge that ends it: its address and
// request settings, its entries (the playlists, keys, init sections and segments, in list
// order), where it goes, and how far it got. A parse builds a new task and never touches
// another one, so a running download reads entries that nothing rewrites under it.
//
// Threading: the parse fills the entries before the task is listed; the session fixes folder
// and taskName before the download starts. From then on workers only read those and write the
// atomics (each entry's progress and the counts), which any thread may read. The state is
// the session's: only its thread changes it.

#include <atomic>
#include <map>
#include <memory>
#include <optional>

#include "base/append_only_list.h"
#include "base/files.h"
#include "base/text.h"
#include "download/segment_cipher.h"
#include "net/fetch.h"
#include "net/header_fields.h"
#include "playlist/download_plan.h"

namespace vantrel {

// listed -> downloading <-> paused -> done / failed / stopped; done -> merging -> merged or
// mergeFailed, and mergeFailed -> merging again. A download may start again from listed, done,
// failed, stopped and mergeFailed.
enum class TaskState {
  kParsing,
  kListed,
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

// Written by the worker that has the entry, read by anyone.
struct EntryProgress {
  EntryProgress() = default;
  EntryProgress(const EntryProgress& other) { *this = other; }
  EntryProgress& operator=(const EntryProgress& other);

  std::atomic<EntryState> state{EntryState::kWaiting};
  std::atomic<int> attempts{0};
  std::atomic<std::int64_t> size{0};  // the bytes stored, once done
  // The seconds of media a stored segment holds, as measured from its bytes; below 0 when not
  // known (not measured yet, or not a format that can be).
  std::atomic<double> mediaSeconds{-1};
};

// An entry stored whole: its bytes and, for a segment, the seconds of media measured in it.
struct StoredPiece {
  std::int64_t size = 0;
  std::optional<double> seconds{};
  bool operator==(const StoredPiece&) const = default;
};
using StoredPieces = std::map<std::size_t, StoredPiece>;  // by entry

struct Entry {
  std::string url;
  std::string fileName;  // the local name, unique within the task
  EntryKind kind = EntryKind::kSegment;
  std::optional<ByteRange> byteRange{};    // the part of its file, when a part
  std::optional<EntryCipher> cipher{};     // when encrypted
  std::optional<std::size_t> initEntry{};  // a segment's init section, for its track clocks
  double seconds = 0;                      // the playlist's #EXTINF (segments)
  bool variant = false;  // a segment of the variant's playlist, whose length the video has
  // A subtitle's playlist or segment: when its attempts run out it is left out, and the
  // video is made without it.
  bool optional = false;
  EntryProgress progress{};
};

class Task {
 public:
  explicit Task(std::string address) : sourceUrl(std::move(address)) {}
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // The entries of the plan in list order, with their local names. Only while the task is
  // being parsed.
  void SetEntries(const DownloadPlan& plan, const std::vector<std::string>& names);
  std::size_t EntryCount() const { return entries.size(); }
  // Appends the given segments (indexes into `reloaded`, in order) of a reloaded live playlist
  // of media[m], which answered from `answeredUrl`, with their keys and init sections when
  // they are new; returns the index of the first entry added, or nothing (and adds nothing)
  // when the task cannot hold them. Only the recorder's thread, while nothing else writes the
  // task.
  std::optional<std::size_t> AppendSegments(std::size_t m, const std::string& answeredUrl,
                                            const MediaPlaylist& reloaded,
                                            const std::vector<std::size_t>& segments);
  // Every entry back to waiting and every count to 0, before a download starts.
  void ResetProgress();
  // Entry i counts as stored: one fetched now, or one kept from before.
  void MarkStored(std::size_t i, const StoredPiece& piece);

  TaskState State() const { return state_.load(); }
  void SetState(TaskState state) { state_.store(state); }

  const std::string sourceUrl;  // the address the parse was given
  // The user's header fields (UTF-8), for every request; set before the parse starts.
  net::HeaderFields requestHeaders;
  net::Connection connection;  // proxy and certificate checks, from the settings

  std::string givenName;       // the task name the queue gave it; empty: from the window
  bool automaticName = false;  // givenName is the clock's
  std::string playlistUrl;     // the media playlist's address
  std::string title;           // the playlist's own title, "" when it names none
  // Appended to while a live playlist is recorded; an entry once listed never moves.
  AppendOnlyList<Entry> entries;
  // The playlists read, the variant's first. A live recording appends its segments on the
  // recorder's thread; others read it only once the recording ended.
  std::vector<MediaPlan> media;
  std::atomic<double> totalSeconds{0};  // the variant's playlist's
  // A live playlist being recorded: it grows while the download runs, and an entry that runs
  // out of attempts leaves a gap instead of failing the task.
  bool live = false;
  std::string folder;    // the download folder, ending in "/"
  std::string taskName;  // the task folder's name inside it
  // Why the task failed or its merge did, for the failed list; the session's thread.
  std::string failureReason;
  // What arrived: every body byte received (for the speed), and the entries stored whole.
  std::atomic<std::int64_t> bytesReceived{0};
  std::atomic<std::int64_t> bytesStored{0};
  std::atomic<int> entriesStored{0};
  std::int64_t bytesKept = 0;  // stored by an earlier run, found again when this one started
  double startedAt = 0;        // seconds on the steady clock, when the download started
  // Held from the start of the download to the end of the task's merge: no other run of the
  // program takes the task folder meanwhile.
  std::optional<FolderLock> folderLock;

 private:
  std::atomic<TaskState> state_{TaskState::kParsing};
};

// Where an entry starts in the file it is a byte range of; 0 for a whole file.
inline std::uint64_t OffsetInFile(const Entry& entry) {
  return entry.byteRange ? static_cast<std::uint64_t>(entry.byteRange->offset) : 0;
}

// The task folder, ending in "/"; "" before a download fixed its folder and task name, so a
// task that never started cannot name the download folder itself.
std::string TaskFolder(const Task& task);
// The video a merge of the task makes: download folder + task name + ".mp4".
std::string VideoPath(const Task& task);

// True from the start of the task's download to its end, paused included.
bool IsDownloading(TaskState state);

// A request of this task to `url`: its header fields (the
// secret ones only to the origin of its own address) and its connection.
net::Request RequestFor(const Task& task, std::string_view url);

}  // namespace vantrel
