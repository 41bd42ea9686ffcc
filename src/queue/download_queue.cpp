/*
 * Keeps the download list as one vector in display order, each entry given an id from a counter
 * that only grows. Indices shift whenever Remove, MoveUp or MoveDown runs, so a caller that must
 * find an entry again later keeps its id and asks IndexOf. Every lookup and count is a linear scan
 * of that vector, and reordering is a swap of neighbours. The free functions give an entry's list
 * text and check a task name.
 */
#include "queue/download_queue.h"

#include <algorithm>
#include <utility>

namespace vantrel {

// The returned reference points into the vector, so a later Add or Remove may move the entry and
// leave it dangling; keep the id instead.
QueueEntry& DownloadQueue::Add(std::string name, std::string address) {
  QueueEntry entry;
  entry.id = nextId_++;
  entry.name = std::move(name);
  entry.address = std::move(address);
  entries_.push_back(std::move(entry));
  return entries_.back();
}

std::optional<std::size_t> DownloadQueue::IndexOf(std::uint64_t id) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].id == id) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> DownloadQueue::NextWaiting() const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].state == QueueState::kWaiting) {
      return i;
    }
  }
  return std::nullopt;
}

bool DownloadQueue::HasName(std::string_view name) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [name](const QueueEntry& entry) { return entry.name == name; });
}

void DownloadQueue::Remove(std::size_t index) {
  // The index must be below Size(); nothing checks it here.
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool DownloadQueue::MoveUp(std::size_t index) {
  if (index == 0 || index >= entries_.size()) {
    return false;
  }
  std::swap(entries_[index - 1], entries_[index]);
  return true;
}

bool DownloadQueue::MoveDown(std::size_t index) {
  // One test covers both the last entry and any index past the end.
  if (index + 1 >= entries_.size()) {
    return false;
  }
  std::swap(entries_[index], entries_[index + 1]);
  return true;
}

std::size_t DownloadQueue::CountIn(QueueState state) const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(),
                    [state](const QueueEntry& entry) { return entry.state == state; }));
}

std::string QueueStateText(const QueueEntry& entry) {
  switch (entry.state) {
    case QueueState::kWaiting:
      return "等待";
    case QueueState::kParsing:
      return "解析中";
    case QueueState::kDownloading:
      return ConcatText("下载中 ", std::to_string(entry.percent), "%");
    case QueueState::kMerging:
      return "合并中";
    case QueueState::kDone:
      return "已完成";
    case QueueState::kFailed:
      return "失败";
  }
  return {};
}

bool IsTaskName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return false;
  }
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace vantrel
