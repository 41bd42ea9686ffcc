/*
 * Turns a download plan into per-entry lists indexed alike and keeps the task's progress, counts
 * and fault. SetEntries copies the plan's entries and takes durations from the first media plan.
 * It derives each entry's cipher and allocates one atomic progress record per entry, which
 * ResetProgress and MarkStored then update. The fault and the current task are each guarded by
 * their own mutex, so any thread may read or set them.
 */
#include "engine/task.h"

#include "runtime/encoding.h"

namespace vantrel {
namespace {

// The key and IV of every segment under an AES-128 key (the explicit IV, else the segment's
// media sequence number), and of every init section whose first segment has one.
std::vector<std::optional<EntryCipher>> EntryCiphers(const std::vector<MediaPlan>& media,
                                                     std::size_t entryCount) {
  // Every slot starts empty, and an unencrypted entry stays empty.
  std::vector<std::optional<EntryCipher>> ciphers(entryCount);
  for (const MediaPlan& plan : media) {
    const MediaPlaylist& playlist = plan.playlist;
    for (std::size_t i = 0; i < playlist.segments.size(); ++i) {
      const MediaSegment& segment = playlist.segments[i];
      if (!segment.key) {
        continue;
      }
      // segment.key indexes playlist.keys and plan.keyEntries alike.
      const SegmentKey& key = playlist.keys[*segment.key];
      const EntryCipher cipher{plan.keyEntries[*segment.key],
                               ReadIvAttribute(key.iv).value_or(SequenceIv(segment.sequence))};
      // segmentEntries maps segment i of this playlist to its entry index in the task.
      ciphers[plan.segmentEntries[i]] = cipher;
      // An init section keeps the cipher of the first encrypted segment that uses it. If segments
      // 0 and 1 share init 0 under keys A and B, the init gets A's.
      if (segment.init && !ciphers[plan.initEntries[*segment.init]]) {
        ciphers[plan.initEntries[*segment.init]] = cipher;
      }
    }
  }
  return ciphers;
}

}  // namespace

void Task::SetEntries(const DownloadPlan& plan, TextList names) {
  urlList.clear();
  kinds.clear();
  byteRanges.clear();
  for (const PlannedEntry& entry : plan.entries) {
    urlList.push_back(entry.url);
    kinds.push_back(entry.kind);
    byteRanges.push_back(entry.byteRange);
  }
  fileNames = std::move(names);
  media = plan.media;
  // Entries other than the variant's segments keep duration 0.
  durations.assign(urlList.size(), 0);
  totalSeconds = 0;
  if (!media.empty()) {
    const MediaPlan& variant = media.front();
    for (std::size_t i = 0; i < variant.segmentEntries.size(); ++i) {
      durations[variant.segmentEntries[i]] = variant.playlist.segments[i].duration;
      // For example, segments of 6.0, 6.0 and 4.5 s give totalSeconds 16.5.
      totalSeconds += variant.playlist.segments[i].duration;
    }
  }
  ciphers = EntryCiphers(media, urlList.size());
  // The progress records are replaced, so Progress(i) and MarkStored are valid only for i below
  // the new EntryCount.
  progress_ = std::make_unique<EntryProgress[]>(urlList.size());
}

void Task::MarkStored(std::size_t i, std::int64_t size) {
  progress_[i].size = size;
  progress_[i].state = EntryState::kDone;
  // Both counters are atomic, so workers storing entries at once do not lose counts.
  bytesStored += size;
  ++entriesStored;
}

void Task::ResetProgress() {
  for (std::size_t i = 0; i < EntryCount(); ++i) {
    progress_[i].state = EntryState::kWaiting;
    progress_[i].attempts = 0;
    progress_[i].size = 0;
  }
  failureFlag = 0;
  bytesReceived = 0;
  bytesStored = 0;
  entriesStored = 0;
  bytesKept = 0;
  writeError = 0;
  {
    std::lock_guard lock(faultMutex_);
    // Clearing the fault under the mutex lets the next run's first SetFault succeed again.
    fault_.reset();
  }
  folderKept = false;
  speed.Clear();
}

Text TaskFolder(const Task& task) {
  if (task.folder.empty() || task.taskName.empty()) {
    return {};
  }
  // For example, folder "D:/dl/" and name "show" give "D:/dl/show/".
  return ConcatText(task.folder, task.taskName, "/");
}

bool IsDownloading(TaskState state) {
  return state == TaskState::kStarting || state == TaskState::kDownloading ||
         state == TaskState::kPaused;
}

bool Task::SetFault(Text reason) {
  std::lock_guard lock(faultMutex_);
  if (fault_) {
    return false;
  }
  // The first reason wins; a later caller gets false and the stored reason stays.
  fault_ = std::move(reason);
  return true;
}

std::optional<Text> Task::Fault() const {
  std::lock_guard lock(faultMutex_);
  return fault_;
}

std::shared_ptr<Task> CurrentTask::Get() const {
  std::lock_guard lock(mutex_);
  return task_;
}

void CurrentTask::Set(std::shared_ptr<Task> task) {
  std::lock_guard lock(mutex_);
  task_ = std::move(task);
}

net::Request RequestFor(const Task& task, std::string_view url) {
  net::Request request;
  request.url = ToUtf8(url);
  // The header fields are chosen from the user's headers, given the task's source address and this
  // request's address.
  request.fields = net::FieldsFor(task.requestHeaders, ToUtf8(task.sourceUrl), request.url);
  request.connection = task.connection;
  return request;
}

}  // namespace vantrel
