#include "download/task.h"

namespace vantrel {
namespace {

// The key and IV of every segment under an AES-128 key (the explicit IV, else the segment's
// media sequence number), and of every init section whose first segment has one.
void SetCiphers(const std::vector<MediaPlan>& media, std::vector<Entry>& entries) {
  for (const MediaPlan& plan : media) {
    const MediaPlaylist& playlist = plan.playlist;
    for (std::size_t i = 0; i < playlist.segments.size(); ++i) {
      const MediaSegment& segment = playlist.segments[i];
      if (!segment.key) {
        continue;
      }
      const SegmentKey& key = playlist.keys[*segment.key];
      const EntryCipher cipher{plan.keyEntries[*segment.key],
                               ReadIvAttribute(key.iv).value_or(SequenceIv(segment.sequence))};
      entries[plan.segmentEntries[i]].cipher = cipher;
      if (segment.init && !entries[plan.initEntries[*segment.init]].cipher) {
        entries[plan.initEntries[*segment.init]].cipher = cipher;
      }
    }
  }
}

}  // namespace

EntryProgress& EntryProgress::operator=(const EntryProgress& other) {
  state = other.state.load();
  attempts = other.attempts.load();
  size = other.size.load();
  mediaSeconds = other.mediaSeconds.load();
  return *this;
}

void Task::SetEntries(const DownloadPlan& plan, const std::vector<std::string>& names) {
  entries.clear();
  entries.reserve(plan.entries.size());
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    const PlannedEntry& planned = plan.entries[i];
    entries.push_back(Entry{.url = planned.url,
                            .fileName = i < names.size() ? names[i] : std::string(),
                            .kind = planned.kind,
                            .byteRange = planned.byteRange});
  }
  media = plan.media;
  totalSeconds = 0;
  for (const MediaPlan& playlist : media) {
    for (std::size_t i = 0; i < playlist.segmentEntries.size(); ++i) {
      const MediaSegment& segment = playlist.playlist.segments[i];
      Entry& entry = entries[playlist.segmentEntries[i]];
      entry.seconds = segment.duration;
      entry.variant = &playlist == &media.front();
      if (segment.init) {
        entry.initEntry = playlist.initEntries[*segment.init];
      }
      if (entry.variant) {
        totalSeconds += segment.duration;
      }
    }
  }
  SetCiphers(media, entries);
}

void Task::MarkStored(std::size_t i, const StoredPiece& piece) {
  entries[i].progress.size = piece.size;
  entries[i].progress.mediaSeconds = piece.seconds.value_or(-1);
  entries[i].progress.state = EntryState::kDone;
  bytesStored += piece.size;
  ++entriesStored;
}

void Task::ResetProgress() {
  for (Entry& entry : entries) {
    entry.progress = EntryProgress{};
  }
  bytesReceived = 0;
  bytesStored = 0;
  entriesStored = 0;
  bytesKept = 0;
}

std::string TaskFolder(const Task& task) {
  if (task.folder.empty() || task.taskName.empty()) {
    return {};
  }
  return ConcatText(task.folder, task.taskName, "/");
}

std::string VideoPath(const Task& task) {
  return ConcatText(task.folder, task.taskName, ".mp4");
}

bool IsDownloading(TaskState state) {
  return state == TaskState::kDownloading || state == TaskState::kPaused;
}

net::Request RequestFor(const Task& task, std::string_view url) {
  net::Request request;
  request.url = url;
  request.fields = net::FieldsFor(task.requestHeaders, task.sourceUrl, request.url);
  request.connection = task.connection;
  return request;
}

}  // namespace vantrel
