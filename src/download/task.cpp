/*
 * Builds a task's entry list from a download plan, grows it while a live playlist is recorded, and
 * keeps its progress counts. SetEntries turns a parsed plan into entries once. It marks subtitle
 * playlists and segments optional and describes each segment's length, init section and cipher.
 * AppendSegments later adds a reloaded playlist's new segments, with any new keys and init
 * sections, and takes the new entries' names from names computed over the whole list. Both go
 * through DescribeSegment, which writes only entries that are not yet listed.
 */
#include "download/task.h"

#include <algorithm>
#include <functional>

#include "playlist/url.h"

namespace vantrel {
namespace {

// The key and IV of a segment under an AES-128 key (the explicit IV, else the segment's media
// sequence number).
std::optional<EntryCipher> CipherOf(const MediaPlan& plan, const MediaSegment& segment) {
  if (!segment.key) {
    return std::nullopt;
  }
  // segment.key indexes the playlist's keys; keyEntries holds, at the same index, the entry that
  // fetches that key.
  const SegmentKey& key = plan.playlist.keys[*segment.key];
  // value_or builds the sequence IV even when the tag has an IV, but uses it only when
  // ReadIvAttribute gives nothing: sequence 5 gives fifteen zero bytes, then 0x05.
  return EntryCipher{plan.keyEntries[*segment.key],
                     ReadIvAttribute(key.iv).value_or(SequenceIv(segment.sequence))};
}

// An entry that may still be written: one not yet listed (nullptr for a listed one, which
// workers may be reading).
using WritableEntry = std::function<Entry*(std::size_t)>;

// What a segment's entry knows of its playlist: its length, its init section and its cipher,
// which an init section takes from its first segment when it has none.
void DescribeSegment(const MediaPlan& plan, std::size_t i, bool variant,
                     const WritableEntry& writable) {
  const MediaSegment& segment = plan.playlist.segments[i];
  // The segment's own entry must be writable; in AppendSegments every described segment is new, so
  // writable never returns nullptr for it.
  Entry& entry = *writable(plan.segmentEntries[i]);
  entry.seconds = segment.duration;
  entry.variant = variant;
  if (segment.init) {
    entry.initEntry = plan.initEntries[*segment.init];
  }
  entry.cipher = CipherOf(plan, segment);
  // An init section takes the cipher of the first described segment that has one, and only while
  // it is unlisted; a listed one (writable gives nullptr) keeps what it had.
  if (Entry* init = segment.init ? writable(*entry.initEntry) : nullptr;
      init && entry.cipher && !init->cipher) {
    init->cipher = entry.cipher;
  }
}

}  // namespace

// Atomics cannot be copied, so each field is loaded and stored on its own; the copy is field by
// field, not one snapshot.
EntryProgress& EntryProgress::operator=(const EntryProgress& other) {
  state = other.state.load();
  attempts = other.attempts.load();
  size = other.size.load();
  mediaSeconds = other.mediaSeconds.load();
  return *this;
}

void Task::SetEntries(const DownloadPlan& plan, const std::vector<std::string>& names) {
  // The list is rebuilt from scratch; an entry past the end of names gets an empty file name.
  entries.clear();
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    const PlannedEntry& planned = plan.entries[i];
    entries.push_back(Entry{.url = planned.url,
                            .fileName = i < names.size() ? names[i] : std::string(),
                            .kind = planned.kind,
                            .byteRange = planned.byteRange});
  }
  media = plan.media;
  // Only a subtitle playlist's own entry and its segments become optional; its keys and init
  // sections stay required.
  for (const MediaPlan& playlist : media) {
    if (playlist.role == MediaRole::kSubtitles) {
      entries[playlist.playlistEntry].optional = true;
      for (const std::size_t segment : playlist.segmentEntries) {
        entries[segment].optional = true;
      }
    }
  }
  double seconds = 0;
  for (const MediaPlan& playlist : media) {
    // The variant is the first plan, found by address; only its durations count, so #EXTINF 4, 4
    // and 2.5 give a totalSeconds of 10.5.
    const bool variant = &playlist == &media.front();
    for (std::size_t i = 0; i < playlist.segmentEntries.size(); ++i) {
      // During the parse nothing is listed yet, so every entry is writable.
      DescribeSegment(playlist, i, variant, [this](std::size_t at) { return &entries[at]; });
      if (variant) {
        seconds += playlist.playlist.segments[i].duration;
      }
    }
  }
  totalSeconds = seconds;
}

std::optional<std::size_t> Task::AppendSegments(std::size_t m, const std::string& answeredUrl,
                                                const MediaPlaylist& reloaded,
                                                const std::vector<std::size_t>& segments) {
  const std::size_t first = entries.size();
  // Each segment may bring a key and an init section of its own.
  if (first + segments.size() * 3 > AppendOnlyList<Entry>::max_size()) {
    // The worst case is checked before anything changes, so a refusal leaves the entries and the
    // plan as they were; 100 entries and 5 segments need room for 115.
    return std::nullopt;
  }
  MediaPlan& plan = media[m];
  std::vector<PlannedEntry> planned;
  planned.reserve(entries.size() + segments.size() * 3);
  // The listed entries are replayed as planned entries so that LocalEntryNames sees the list that
  // named them; fragmented follows whether an entry has an init section.
  for (const Entry& entry : entries) {
    planned.push_back({.url = entry.url,
                       .kind = entry.kind,
                       .byteRange = entry.byteRange,
                       .fragmented = entry.initEntry.has_value()});
  }
  const std::size_t listed = planned.size();
  // A key or init section of this playlist (or another) already listed is not fetched again.
  const auto entryFor = [&](const PlannedEntry& wanted) {
    // Matching is on kind, URL and byte range, over listed and just-added entries alike, so two
    // new segments sharing a new key add it once.
    for (std::size_t i = 0; i < planned.size(); ++i) {
      if (planned[i].kind == wanted.kind && planned[i].url == wanted.url &&
          planned[i].byteRange == wanted.byteRange) {
        return i;
      }
    }
    planned.push_back(wanted);
    return planned.size() - 1;
  };
  // A key or init section's index in this playlist's own list, added with its entry when new.
  const auto indexIn = [&entryFor](auto& known, std::vector<std::size_t>& knownEntries,
                                   const auto& item, const PlannedEntry& wanted) {
    // The key or init section is compared with the plan's own list; only a new one gets an index
    // and an entry, which entryFor may still find among those listed.
    const auto found = std::find(known.begin(), known.end(), item);
    if (found != known.end()) {
      return static_cast<std::size_t>(found - known.begin());
    }
    known.push_back(item);
    knownEntries.push_back(entryFor(wanted));
    return known.size() - 1;
  };
  for (const std::size_t at : segments) {
    // A copy, because its key and init indexes are renumbered from the reloaded playlist's lists
    // into the plan's.
    MediaSegment segment = reloaded.segments[at];
    if (segment.key) {
      const SegmentKey& key = reloaded.keys[*segment.key];
      segment.key = indexIn(plan.playlist.keys, plan.keyEntries, key,
                            {.url = ResolveUrl(answeredUrl, key.uri),
                             .kind = EntryKind::kKey,
                             .byteRange = std::nullopt,
                             .fragmented = false});
    }
    if (segment.init) {
      const InitSection& init = reloaded.inits[*segment.init];
      segment.init = indexIn(plan.playlist.inits, plan.initEntries, init,
                             {.url = ResolveUrl(answeredUrl, init.uri),
                              .kind = EntryKind::kInit,
                              .byteRange = init.byteRange,
                              .fragmented = false});
    }
    // A segment always gets a new entry; it is never matched against listed ones.
    planned.push_back({.url = ResolveUrl(answeredUrl, segment.uri),
                       .kind = EntryKind::kSegment,
                       .byteRange = segment.byteRange,
                       .fragmented = segment.init.has_value()});
    plan.segmentEntries.push_back(planned.size() - 1);
    plan.playlist.segments.push_back(std::move(segment));
  }
  // Every name found again as it was: the names of earlier entries do not depend on later ones.
  const std::vector<std::string> names = LocalEntryNames(planned);
  std::vector<Entry> fresh;
  for (std::size_t i = listed; i < planned.size(); ++i) {
    fresh.push_back(Entry{.url = planned[i].url,
                          .fileName = names[i],
                          .kind = planned[i].kind,
                          .byteRange = planned[i].byteRange});
  }
  // Index 0 is the variant's plan, as media.front() is in SetEntries.
  const bool variant = m == 0;
  for (std::size_t i = plan.segmentEntries.size() - segments.size(); i < plan.segmentEntries.size();
       ++i) {
    // Only the new segments follow the playlist's role; new keys and init sections stay required.
    fresh[plan.segmentEntries[i] - listed].optional = plan.role == MediaRole::kSubtitles;
  }
  const WritableEntry writable = [&](std::size_t at) {
    // Workers may be reading listed entries, so DescribeSegment is kept off them.
    return at >= listed ? &fresh[at - listed] : nullptr;
  };
  double seconds = 0;
  for (std::size_t i = plan.segmentEntries.size() - segments.size(); i < plan.segmentEntries.size();
       ++i) {
    DescribeSegment(plan, i, variant, writable);
    seconds += plan.playlist.segments[i].duration;
  }
  // Entries are appended only once each new one is complete, since a listed entry is not written
  // again.
  for (Entry& entry : fresh) {
    entries.push_back(std::move(entry));
  }
  if (variant) {
    totalSeconds += seconds;
  }
  return first;
}

void Task::MarkStored(std::size_t i, const StoredPiece& piece) {
  // size and mediaSeconds are stored before state, so with these atomics' default ordering a
  // thread that reads kDone finds them set; no seconds is stored as -1.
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
  // Unlike TaskFolder, this does not check for empty parts.
  return ConcatText(task.folder, task.taskName, ".mp4");
}

bool IsDownloading(TaskState state) {
  return state == TaskState::kDownloading || state == TaskState::kPaused;
}

net::Request RequestFor(const Task& task, std::string_view url) {
  net::Request request;
  request.url = url;
  // The fields are chosen from the task's headers by comparing its source address with this URL.
  request.fields = net::FieldsFor(task.requestHeaders, task.sourceUrl, request.url);
  request.connection = task.connection;
  return request;
}

}  // namespace vantrel
