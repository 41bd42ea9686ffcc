#pragma once

// Where a task's download goes inside the download folder, and the manifest that lets a later
// run find it again. The manifest ("<task folder>/.vantrel-task") is written whole when the
// download starts: "VantrelTask 2", "address<TAB><the task's address>", "entries<TAB><count>",
// one "<address><TAB><local name>" line per entry; each entry stored whole then appends
// "stored<TAB><entry index from 0><TAB><bytes>[<TAB><seconds of media>]", and a merge
// "merged<TAB><video>" or, when the video's check failed, "kept<TAB><video>". An entry counts as
// stored only when that line is there and its file has that size, so a file cut short by a kill, or
// a line cut short, is fetched again.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "download/media_span.h"
#include "download/task.h"

namespace vantrel {

inline constexpr std::string_view kManifestName = ".vantrel-task";

// Whether the download folder already holds something of that name: a task folder, a video or
// a subtitle file beside one ("<name>.en.vtt").
bool NameUsedInFolder(std::string_view folder, std::string_view name);

// `base` itself, or base + "_2", "_3", ... : the first that `taken` says is free.
std::string UniqueTaskName(std::string_view base,
                           const std::function<bool(std::string_view)>& taken);

// What a task folder's manifest says: the entries of the task stored whole (by index, with
// their sizes; only those whose file still has that size), and whether the video beside the
// folder was merged from them.
struct ManifestRecords {
  StoredPieces stored;
  bool merged = false;
  bool keptUnchecked = false;  // a merge made the video beside it, but its check failed
};
// Nothing when `taskFolder` (ending in "/") holds no manifest of this task (another address,
// other entries, a damaged or missing manifest).
std::optional<ManifestRecords> ReadManifest(std::string_view taskFolder, const Task& task);

// Whether a download may continue in a folder of another name.
enum class OtherFolders { kIgnore, kSearch };

// Where a download of `task` named `name` goes in `downloadFolder` (ending in "/"):
// the folder of that name when it holds this task's manifest, and either no video stands
// beside it or the manifest says that video was merged from it (then `merged`: the task is
// done already); else, with kSearch, an unfinished folder of this task under another name;
// else `name`, or the first free "name_N" when `name` is taken by another task or a video.
// `kept` lists what a resumed folder holds.
struct TaskFolderChoice {
  std::string name;
  StoredPieces kept{};
  bool resumed = false;
  bool merged = false;
};
TaskFolderChoice ChooseTaskFolder(std::string_view downloadFolder, std::string_view name,
                                  const Task& task, OtherFolders others);

// Writes the manifest of the task (folder and name fixed) with the `kept` entries recorded as
// stored. False when it could not be written.
bool WriteManifest(const Task& task, const StoredPieces& kept);

// Turns the task's fetched playlists into the transcoder's input: each playlist in the task
// folder is written anew naming only the local files. True when every playlist was written;
// one that cannot be read is left alone, never replaced by an empty file.
bool PrepareLocalPlaylist(const Task& task);
// The local playlists the transcoder reads: the variant's, then its audio rendition's (not
// the subtitle renditions').
std::vector<std::string> LocalPlaylistNames(const Task& task);

// The video "<name>.mp4" in `downloadFolder` (ending in "/") when the manifest of the folder
// "<name>" says a merge of a task of `address` made it; read without knowing the task's
// entries, so a rerun can end before asking the server for anything.
std::optional<std::string> MergedVideoOf(std::string_view downloadFolder, std::string_view name,
                                         std::string_view address);

// Appends the record of a merge that made the task's video. False when it could not be written.
bool RecordMerged(const Task& task);
// Appends the record of a merge that made the task's video and kept it although its check
// failed: the video is this task's, so a rerun continues the folder and merges again.
bool RecordKeptUnchecked(const Task& task);

// The lock on the task folder (its folder and name fixed) that a run holds while it downloads
// into it or merges from it: the file ".vantrel-lock" inside it.
FolderLock::Attempt LockTaskFolder(const Task& task);

// Whether the task folder holds a downloaded byte: a file other than the manifest and the
// lock that is not empty.
bool HoldsDownloadedData(const Task& task);

// Appends the record of entry `index` stored whole. Any thread.
bool RecordStored(const Task& task, std::size_t index, const StoredPiece& piece);

// The track clocks of the stored init section entry `initEntry`; none when it holds no moov.
TrackClocks StoredInitClocks(const Task& task, std::size_t initEntry);

// The seconds of media the variant's segments hold, as the download measured them; a segment
// measured by none (stored before its init section, or kept by an earlier run) is measured
// from its file now, and one that cannot be measured counts with its #EXTINF. None when no
// segment could be measured at all, or when `stop` said so. Reads files: not on the session's
// thread.
std::optional<double> VariantMediaSeconds(const Task& task, const std::function<bool()>& stop);

}  // namespace vantrel
