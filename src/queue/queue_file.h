#pragma once

// The queue kept between runs, in a text file beside the settings whose bytes are GBK
// (FormatQueueFile and ParseQueueFile work on its UTF-8 text): a first line
// "VantrelQueue 1", then one line per entry, its fields separated by tabs:
//   state, name, address, folder, threads, attempts, merge, delete pieces, open folder, result,
//   request headers
// with the state one of waiting parsing downloading merging done failed, and the flags 0 or 1.
// The request headers are "Name: value" items joined by the two characters \n, a backslash
// written \\ and a tab \t, and in an item whose text GBK cannot hold, every byte past ASCII as
// \xHH; a line without that field has none. Other tabs and line breaks
// inside a field are written as spaces. The file is replaced whole (a temporary file renamed
// over it) on every change, readable by its owner only since headers may hold cookies.

#include <optional>
#include <string_view>

#include "queue/download_queue.h"

namespace vantrel {

std::string FormatQueueFile(const DownloadQueue& queue);

// The queue the text describes, entries that were running set to waiting; nothing when the
// text is not such a file (an empty text is an empty queue).
std::optional<DownloadQueue> ParseQueueFile(std::string_view text);

// "queue.txt" beside the settings file.
std::string QueueFilePathBeside(std::string_view settingsPath);

// Writes the queue file; false when it could not be written (the old file stays whole).
bool SaveQueue(std::string_view path, const DownloadQueue& queue);

struct LoadedQueue {
  DownloadQueue queue;
  // Set when the file was damaged: the name it was set aside under (empty when even that
  // failed).
  std::optional<std::string> setAsideAs;
};

// Reads the queue file; a missing file is an empty queue. A damaged file is renamed to
// "<path>.damaged-<time>" and the queue starts empty.
LoadedQueue LoadQueue(std::string_view path);

}  // namespace vantrel
