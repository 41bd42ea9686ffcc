#pragma once

// The one download the program works on: its addresses, the local name of each, the folder
// and task name, and the flags the workers and the timer share. The application owns the one
// instance and passes it by reference.
//
// Threading: the parse command writes the lists and names before any entry is submitted; the
// download command writes folder and taskName before submitting; while entries run, workers
// only read those and set failureFlag, and the timer reads it.

#include <atomic>

#include "runtime/text.h"

namespace vantrel {

struct DownloadSession {
  Text folder;                      // the download folder, ending in "/"
  Text taskName;                    // the task folder's name inside it
  TextList urlList;                 // entry i (from 1) is urlList[i - 1]: playlist, key, segments
  TextList fileNames;               // the local file name of each entry, unique within the task
  std::atomic<int> failureFlag{0};  // 1 once an entry ran out of attempts
  std::atomic<int> completionFlag{0};  // 1 once every entry arrived
  Text playlistUrl;                    // the media playlist's address
  Text keyUri;                         // the key URI as the playlist gives it; "" when none
  std::atomic<bool> merging{false};    // a merge is running
};

}  // namespace vantrel
