#pragma once

// The queue of downloads: each entry is one address with the name its task folder and video
// take, where it is, and how it ended. Plain data, no threads: the window's thread (or the
// command line's loop) owns it.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/text.h"
#include "net/header_fields.h"

namespace vantrel {

// A running entry (parsing, downloading, merging) is waiting again when the program starts.
enum class QueueState { kWaiting, kParsing, kDownloading, kMerging, kDone, kFailed };

// What a task ran with: the window's settings when it started.
struct TaskSettings {
  std::string folder;  // the download folder, ending in "/"
  int threads = 0;
  int attempts = 0;
  bool merge = false;
  bool deletePieces = false;
  bool openFolder = false;
};

struct QueueEntry {
  std::uint64_t id = 0;  // stays with the entry when others move; not kept in the file
  std::string name;      // the task folder's and the video's name in the download folder
  std::string address;
  net::HeaderFields
      headers;  // UTF-8; sent with every request of its task (a pasted browser command's)
  QueueState state = QueueState::kWaiting;
  int percent = 0;     // of the entries stored, while downloading
  std::string result;  // the video's path once done, the reason once failed
  // The name is the clock's: its download may continue an unfinished folder of another name.
  // Not kept in the file: after a restart the entry's own folder has its name.
  bool automaticName = false;
  TaskSettings settings;
};

class DownloadQueue {
 public:
  const std::vector<QueueEntry>& Entries() const { return entries_; }
  std::size_t Size() const { return entries_.size(); }
  QueueEntry& At(std::size_t index) { return entries_[index]; }

  // Appends a waiting entry and returns it.
  QueueEntry& Add(std::string name, std::string address);
  // The index of the entry with this id, if it is still there.
  std::optional<std::size_t> IndexOf(std::uint64_t id) const;
  // The first waiting entry, in queue order.
  std::optional<std::size_t> NextWaiting() const;
  bool HasName(std::string_view name) const;

  void Remove(std::size_t index);
  // Swaps the entry with its neighbour above (below); false at the top (bottom).
  bool MoveUp(std::size_t index);
  bool MoveDown(std::size_t index);

  // How many entries are done, and how many failed.
  std::size_t CountIn(QueueState state) const;

 private:
  std::vector<QueueEntry> entries_;
  std::uint64_t nextId_ = 1;
};

// The word the queue list shows for an entry: "等待", "解析中", "下载中 37%", "合并中",
// "已完成", "失败".
std::string QueueStateText(const QueueEntry& entry);

// Whether a task may have this name: not empty, one folder inside the download folder (no
// "/", not "." or ".."), no control byte.
bool IsTaskName(std::string_view name);

}  // namespace vantrel
