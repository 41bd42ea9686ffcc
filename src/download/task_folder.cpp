/*
 * Keeps a task's folder on disk. Its manifest holds the task's address and each entry's URL and
 * local name, then one record line per stored piece, merge or kept video, and it is read back to
 * continue an unfinished download. ChooseTaskFolder tries the task's own name, then another
 * subfolder whose manifest matches, then a fresh unused name. WriteManifest rewrites the manifest
 * and the Record functions append lines, all under one process-wide mutex. The rest measures the
 * variant's media, checks for downloaded data, takes the folder lock and rewrites fetched
 * playlists to name local files.
 */
#include "download/task_folder.h"

#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <mutex>

#include "base/files.h"
#include "base/folders.h"
#include "base/lines.h"
#include "base/naming.h"
#include "download/media_span.h"

namespace vantrel {
namespace {

// The lock file lives in the task folder; like the manifest, it is not counted as downloaded data.
constexpr std::string_view kLockName = ".vantrel-lock";

// Form 2 stores encrypted pieces decrypted; a folder of form 1 may hold them as they came, so
// it is not continued.
constexpr std::string_view kHeader = "VantrelTask 2";

// Folders of the download folder looked into for an unfinished download, at most.
constexpr int kFoldersSearched = 2000;

// Rejects an empty field, trailing characters and negatives, so "12x" and "-1" are not counts.
std::optional<std::int64_t> ReadCount(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

// Seconds of media as the manifest keeps them: a fixed-point number, whatever the locale.
std::optional<double> ReadSeconds(std::string_view text) {
  // The fixed format takes no exponent, so "1e3" stops at "e" and is rejected; !(value >= 0) also
  // rejects NaN.
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value >= 0)) {
    return std::nullopt;
  }
  return value;
}

// "stored<TAB><index><TAB><bytes>[<TAB><seconds>]" and its line break.
std::string StoredRecord(std::size_t index, const StoredPiece& piece) {
  // Entry 7 of 1234 bytes and 4.004 seconds gives stored, 7, 1234 and 4.004000 separated by tabs;
  // without seconds the fourth field is left out.
  std::string record =
      ConcatText("stored\t", std::to_string(index), "\t", std::to_string(piece.size));
  if (piece.seconds) {
    char text[64];
    const auto written =
        std::to_chars(text, text + sizeof text, *piece.seconds, std::chars_format::fixed, 6);
    record += ConcatText("\t", std::string_view(text, written.ptr - text));
  }
  return record + "\n";
}

std::string ManifestHead(const Task& task) {
  // The head pins a folder to this exact task: a change of address, entry count, URL or name makes
  // ReadManifest refuse it.
  std::string text = ConcatText(kHeader, "\n", "address\t", task.sourceUrl, "\n", "entries\t",
                                std::to_string(task.EntryCount()), "\n");
  for (std::size_t i = 0; i < task.EntryCount(); ++i) {
    text += ConcatText(task.entries[i].url, "\t", task.entries[i].fileName, "\n");
  }
  return text;
}

std::optional<std::int64_t> FileSize(const std::string& path) {
  struct stat info {};
  // Only a regular file has a size here; a folder or a missing path gives nothing, so a record for
  // it is dropped.
  if (::stat(std::string(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(info.st_size);
}

std::mutex& ManifestMutex() {
  // One mutex for every task's manifest in the process, so an appended record and a full rewrite
  // never interleave.
  static std::mutex mutex;
  return mutex;
}

// The names of the folders in the download folder, at most kFoldersSearched of them.
std::vector<std::string> SubfolderNames(std::string_view downloadFolder) {
  std::vector<std::string> names;
  DIR* folder = ::opendir(std::string(downloadFolder).c_str());
  if (folder == nullptr) {
    return names;
  }
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    // Past the limit, further names are skipped but the listing is still read to its end; which
    // folders are kept depends on readdir's order.
    if (name == "." || name == ".." || static_cast<int>(names.size()) >= kFoldersSearched) {
      continue;
    }
    // downloadFolder is joined without a separator, so it must end in "/".
    if (IsDirectory(ConcatText(downloadFolder, name))) {
      names.emplace_back(name);
    }
  }
  ::closedir(folder);
  return names;
}

// Appends one record line to the task's manifest; any thread.
bool AppendRecord(const Task& task, std::string_view line) {
  std::lock_guard lock(ManifestMutex());
  // Without O_CREAT, a record goes only into a manifest that already exists, as WriteManifest
  // makes it.
  const int fd = ::open(std::string(ConcatText(TaskFolder(task), kManifestName)).c_str(),
                        O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  // A short write counts as a failure; the file is closed either way.
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return ::close(fd) == 0 && written;
}

}  // namespace

namespace {

// A subtitle file a merge writes beside the video ("<name>.en.vtt") is the name's too: a new
// task of that name would write over it.
bool HasSubtitleFile(const std::string& root, std::string_view name) {
  // For "show", "show.en.vtt" matches; "show.vtt" is too short to hold a tag, and "shows.en.vtt"
  // lacks the dot after the name.
  const std::string prefix = ConcatText(name, ".");
  constexpr std::string_view kSuffix = ".vtt";
  // An error opening or stepping through the folder ends the search with no match.
  std::error_code error;
  for (std::filesystem::directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    const std::string file = it->path().filename().string();
    // "<name>.<tag>.vtt": a tag stands between the two.
    if (file.size() > prefix.size() + kSuffix.size() && file.starts_with(prefix) &&
        file.ends_with(kSuffix)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool NameUsedInFolder(std::string_view folder, std::string_view name) {
  // A name is taken by its task folder, its video or a subtitle file beside them, since a new task
  // would overwrite any of these.
  const std::string root = WithTrailingSlash(folder);
  return PathExists(ConcatText(root, name)) || PathExists(ConcatText(root, name, ".mp4")) ||
         HasSubtitleFile(root, name);
}

std::string UniqueTaskName(std::string_view base,
                           const std::function<bool(std::string_view)>& taken) {
  std::string name(base);
  // Base itself is tried first; when "show" and "show_2" are taken, "show_3" is returned.
  for (int suffix = 2; taken(name); ++suffix) {
    name = ConcatText(base, "_", std::to_string(suffix));
  }
  return name;
}

std::optional<ManifestRecords> ReadManifest(std::string_view taskFolder, const Task& task) {
  const Bytes bytes = ReadWholeFile(ConcatText(taskFolder, kManifestName));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string head = ManifestHead(task);
  // The head is rebuilt from the task's entries, so they must be set before the manifest is read.
  if (!text.starts_with(head)) {
    return std::nullopt;
  }
  ManifestRecords read;
  const std::vector<TextLine> records = SplitLines(text.substr(head.size()));
  for (const TextLine& record : records) {
    // A line without its line break was cut off while it was written.
    if (record.ending.empty()) {
      // Reading stops there; the records before it still count.
      break;
    }
    const std::vector<std::string> fields = Split(record.content, "\t");
    if (fields.size() == 2 && fields[0] == "merged") {
      read.merged = true;
      continue;
    }
    if (fields.size() == 2 && fields[0] == "kept") {
      read.keptUnchecked = true;
      continue;
    }
    if ((fields.size() != 3 && fields.size() != 4) || fields[0] != "stored") {
      // Any other line makes the whole manifest unreadable, not just that line.
      return std::nullopt;
    }
    const std::optional<std::int64_t> index = ReadCount(fields[1]);
    const std::optional<std::int64_t> size = ReadCount(fields[2]);
    if (!index || !size || static_cast<std::size_t>(*index) >= task.EntryCount()) {
      return std::nullopt;
    }
    const auto entry = static_cast<std::size_t>(*index);
    // A piece counts only while its file has exactly the recorded size and is not empty; otherwise
    // it is dropped without refusing the manifest. A later record for the same entry replaces an
    // earlier one.
    if (FileSize(ConcatText(taskFolder, task.entries[entry].fileName)) == size && *size > 0) {
      read.stored[entry] = {*size, fields.size() == 4 ? ReadSeconds(fields[3]) : std::nullopt};
    }
  }
  return read;
}

TaskFolderChoice ChooseTaskFolder(std::string_view downloadFolder, std::string_view name,
                                  const Task& task, OtherFolders others) {
  const auto folderOf = [&](std::string_view candidate) {
    return ConcatText(downloadFolder, candidate, "/");
  };
  const auto resumable = [&](std::string_view candidate) -> std::optional<ManifestRecords> {
    std::optional<ManifestRecords> read = ReadManifest(folderOf(candidate), task);
    // A merged or kept record explains the video beside the folder; without one, the video is
    // someone else's and the folder is not continued.
    if (read && PathExists(ConcatText(downloadFolder, candidate, ".mp4")) && !read->merged &&
        !read->keptUnchecked) {
      return std::nullopt;  // a video that is not this task's stands beside the folder
    }
    return read;
  };
  if (auto read = resumable(name)) {
    // Merged only while the recorded video is still there.
    const bool merged = read->merged && PathExists(ConcatText(downloadFolder, name, ".mp4"));
    return {std::string(name), std::move(read->stored), true, merged};
  }
  for (const std::string& candidate : others == OtherFolders::kSearch
                                          ? SubfolderNames(downloadFolder)
                                          : std::vector<std::string>()) {
    if (candidate != name) {
      // Another folder is continued only when unmerged; a merged one holds a finished video of its
      // own.
      if (auto read = resumable(candidate); read && !read->merged) {
        return {candidate, std::move(read->stored), true};
      }
    }
  }
  // Nothing to continue: a fresh name that no folder, video or subtitle file uses, with no stored
  // pieces.
  return {UniqueTaskName(name,
                         [&](std::string_view candidate) {
                           return NameUsedInFolder(downloadFolder, candidate);
                         }),
          {},
          false};
}

bool WriteManifest(const Task& task, const StoredPieces& kept) {
  // Earlier records are replaced: only the pieces in kept stay listed.
  std::string text = ManifestHead(task);
  for (const auto& [index, piece] : kept) {
    text += StoredRecord(index, piece);
  }
  std::lock_guard lock(ManifestMutex());
  return WriteWholeFile(ConcatText(TaskFolder(task), kManifestName), {text});
}

bool RecordMerged(const Task& task) {
  // ReadManifest checks only the first field and the field count; MergedVideoOf needs this exact
  // text.
  return AppendRecord(task, ConcatText("merged\t", task.taskName, ".mp4\n"));
}

bool RecordKeptUnchecked(const Task& task) {
  return AppendRecord(task, ConcatText("kept\t", task.taskName, ".mp4\n"));
}

bool RecordStored(const Task& task, std::size_t index, const StoredPiece& piece) {
  return AppendRecord(task, StoredRecord(index, piece));
}

std::optional<std::string> MergedVideoOf(std::string_view downloadFolder, std::string_view name,
                                         std::string_view address) {
  const std::string video = ConcatText(downloadFolder, name, ".mp4");
  if (!PathExists(video)) {
    return std::nullopt;
  }
  const Bytes bytes = ReadWholeFile(ConcatText(downloadFolder, name, "/", kManifestName));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Only the header and address are compared, not the entries, so the merged video is found
  // without the task's entry list.
  if (!text.starts_with(ConcatText(kHeader, "\n", "address\t", address, "\n"))) {
    return std::nullopt;
  }
  for (const TextLine& line : SplitLines(text)) {
    // A line cut off before its break does not count.
    if (!line.ending.empty() && line.content == ConcatText("merged\t", name, ".mp4")) {
      return video;
    }
  }
  return std::nullopt;
}

TrackClocks StoredInitClocks(const Task& task, std::size_t initEntry) {
  const Bytes stored = ReadWholeFile(TaskFolder(task) + task.entries[initEntry].fileName);
  // An unreadable init section gives default clocks.
  return ReadTrackClocks(stored.data(), stored.size()).value_or(TrackClocks{});
}

std::optional<double> VariantMediaSeconds(const Task& task, const std::function<bool()>& stop) {
  const std::string folder = TaskFolder(task);
  std::map<std::size_t, TrackClocks> clocks;  // by init entry
  // Each init section is read once; its clocks are reused for every segment that names it.
  const auto clocksOf = [&](const Entry& segment) {
    if (!segment.initEntry) {
      return TrackClocks{};
    }
    const auto [known, added] = clocks.try_emplace(*segment.initEntry);
    if (added) {
      known->second = StoredInitClocks(task, *segment.initEntry);
    }
    return known->second;
  };
  double total = 0;
  bool measured = false;
  for (const Entry& entry : task.entries) {
    if (entry.kind != EntryKind::kSegment || !entry.variant) {
      continue;
    }
    // A recording's segment never stored is not in the video.
    if (task.live && entry.progress.state != EntryState::kDone) {
      continue;
    }
    double seconds = entry.progress.mediaSeconds;
    if (seconds < 0) {
      // stop is asked before each file is measured, and a stop discards the partial total.
      if (stop && stop()) {
        return std::nullopt;
      }
      seconds = MeasureMediaFile(folder + entry.fileName, clocksOf(entry), OffsetInFile(entry))
                    .value_or(-1);
    }
    measured = measured || seconds >= 0;
    // An unmeasured segment counts its #EXTINF: measured 4.0, unmeasurable 6 and measured 3.9 give
    // 13.9.
    total += seconds >= 0 ? seconds : entry.seconds;
  }
  // With nothing measured, the total would be only the playlist's, so no value is returned.
  return measured ? std::optional(total) : std::nullopt;
}

FolderLock::Attempt LockTaskFolder(const Task& task) {
  return FolderLock::TryLock(ConcatText(TaskFolder(task), kLockName));
}

bool HoldsDownloadedData(const Task& task) {
  namespace fs = std::filesystem;
  std::error_code error;
  // Before the folder is fixed TaskFolder is empty; an iteration error ends the scan with false.
  for (fs::directory_iterator it(TaskFolder(task), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Any non-empty regular file besides the manifest and the lock counts; an error reading a
    // file's type or size ends the scan.
    if (name != kManifestName && name != kLockName && it->is_regular_file(error) &&
        it->file_size(error) > 0 && !error) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> LocalPlaylistNames(const Task& task) {
  std::vector<std::string> names;
  for (const MediaPlan& media : task.media) {
    // Subtitles reach the video as WebVTT files the merge joins, not through a playlist.
    if (media.role != MediaRole::kSubtitles) {
      names.push_back(task.entries[media.playlistEntry].fileName);
    }
  }
  return names;
}

namespace {

// A live recording's playlist as far as it was stored: a segment never fetched (stopped, given
// up, or whose init section is missing) is left out, and the next one starts a discontinuity, since
// its time stamps jump.
MediaPlan StoredPart(const Task& task, const MediaPlan& media) {
  // Keys and init sections are kept whole; only the segment list is filtered.
  MediaPlan stored = media;
  stored.playlist.segments.clear();
  stored.segmentEntries.clear();
  bool gap = false;
  for (std::size_t i = 0; i < media.segmentEntries.size(); ++i) {
    const Entry& entry = task.entries[media.segmentEntries[i]];
    // A segment whose init section was not stored is skipped like one never fetched.
    if (entry.progress.state != EntryState::kDone ||
        (entry.initEntry && task.entries[*entry.initEntry].progress.state != EntryState::kDone)) {
      // A gap is marked only after a stored segment, so skipped leading segments add no
      // discontinuity; with A stored, B missing and C stored, the list is A, then C with a
      // discontinuity.
      gap = !stored.segmentEntries.empty();
      continue;
    }
    MediaSegment segment = media.playlist.segments[i];
    segment.discontinuity = segment.discontinuity || gap;
    gap = false;
    stored.playlist.segments.push_back(std::move(segment));
    stored.segmentEntries.push_back(media.segmentEntries[i]);
  }
  return stored;
}

}  // namespace

bool PrepareLocalPlaylist(const Task& task) {
  const std::string folder = TaskFolder(task);
  std::vector<std::string> fileNames;
  for (const Entry& entry : task.entries) {
    fileNames.push_back(entry.fileName);
  }
  // Without playlists, nothing counts as written.
  bool written = !task.media.empty();
  for (const MediaPlan& media : task.media) {
    const std::string path = folder + fileNames[media.playlistEntry];
    const Bytes fetched = ReadWholeFile(path);
    if (fetched.empty()) {
      written = false;
      continue;
    }
    const std::string_view original(reinterpret_cast<const char*>(fetched.data()), fetched.size());
    // Only the line ending is taken from the fetched text: CRLF when it has any, else LF.
    const std::string_view ending = original.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    // A recording lists only what it stored; otherwise the whole plan is used.
    const std::string local =
        LocalMediaPlaylistText(task.live ? StoredPart(task, media) : media, fileNames, ending);
    // A failure does not stop the other playlists; the result is false if any was empty or not
    // written.
    written = WriteWholeFile(path, {local}) && written;
  }
  return written;
}

}  // namespace vantrel
