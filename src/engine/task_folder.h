#pragma once

// Where a task's download goes inside the download folder, and the manifest that lets a later
// run find it again. The manifest ("<task folder>/.vantrel-task") is written whole when the
// download starts: "VantrelTask 2", "address<TAB><the task's address>", "entries<TAB><count>",
// one "<address><TAB><local name>" line per entry; each entry stored whole then appends
// "stored<TAB><entry index from 0><TAB><bytes>". An entry counts as stored only when that line
// is there and its file has that size, so a file cut short by a kill, or a line cut short,
// is fetched again.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "engine/task.h"
#include "runtime/text.h"

namespace vantrel {

inline constexpr std::string_view kManifestName = ".vantrel-task";

// Whether the download folder already holds something of that name: a task folder or a
// video.
bool NameUsedInFolder(std::string_view folder, std::string_view name);

// `base` itself, or base + "_2", "_3", ... : the first that `taken` says is free.
Text UniqueTaskName(std::string_view base, const std::function<bool(std::string_view)>& taken);

// The entries of `task` already stored whole in `taskFolder` (ending in "/"), by index, with
// their sizes; nothing when the folder holds no manifest of this task (another address,
// other entries, a damaged or missing manifest).
std::optional<std::map<std::size_t, std::int64_t>> StoredEntries(std::string_view taskFolder,
                                                                 const Task& task);

// Whether a download may continue in a folder of another name.
enum class OtherFolders { kIgnore, kSearch };

// Where a download of `task` named `name` goes in `downloadFolder` (ending in "/"):
// the folder of that name when it holds this task's manifest and no video stands beside it;
// else, with kSearch, such a folder of another name; else `name`, or the first free "name_N"
// when `name` is taken by another task or a video. `kept` lists what a resumed folder holds.
struct TaskFolderChoice {
  Text name;
  std::map<std::size_t, std::int64_t> kept;
  bool resumed = false;
};
TaskFolderChoice ChooseTaskFolder(std::string_view downloadFolder, std::string_view name,
                                  const Task& task, OtherFolders others);

// Writes the manifest of the task (folder and name fixed) with the `kept` entries recorded as
// stored. False when it could not be written.
bool WriteManifest(const Task& task, const std::map<std::size_t, std::int64_t>& kept);

// Appends the record of entry `index` stored with `size` bytes. Any thread.
bool RecordStored(const Task& task, std::size_t index, std::int64_t size);

}  // namespace vantrel
