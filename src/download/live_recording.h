#pragma once

// Recording a live playlist (one without #EXT-X-ENDLIST): while the task's download runs, the
// recorder reloads each of the task's media playlists every target duration (half of it after
// a reload that brought nothing new, RFC 8216 section 6.3.4) and appends the segments whose
// media sequence numbers follow the last one it has, with the keys and init sections they
// name. A segment that left the playlist before a reload saw it is logged as missed with its
// number, and the next one starts a discontinuity. The recording ends on #EXT-X-ENDLIST, once
// the variant's segments reach the asked length, after too many failed reloads in a row, or
// on Stop, or when the playlist brought nothing new for a long time; then the download's list
// is closed and it ends once the last entry is in.
//
// Threading: one thread of its own, which alone appends to the task while it runs.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "download/download.h"
#include "download/task.h"
#include "playlist/resolve_playlist.h"

namespace vantrel {

struct LiveRecordingSetup {
  FetchFunction fetch;  // one playlist request of the task
  LogFunction log;
  // Entries from this index on were appended (called on the recorder's thread).
  std::function<void(std::size_t first)> added{};
  double limitSeconds = 0;  // of the variant's media; 0: until the stream ends or a stop
  // Failed reloads in a row that end the recording.
  int reloadFailures = 10;
  // The wait when a playlist gives no target duration.
  double defaultTargetSeconds = 2;
};

// Where a recording starts: with `--live-start N` the variant's last N segments (the other
// playlists keep the segments that cover as much time before their own end), else every
// segment the playlist still lists; with a length asked for, no more from the start than that
// length. The first segment's sequence number is the recording's first.
void StartOfRecording(ResolvedPlaylist& resolved, const StreamChoice& streams);
std::int64_t FirstSequence(const ResolvedPlaylist& resolved);

// The entries of a task stored whole, as a manifest lists them.
StoredPieces StoredEntries(const Task& task);
// The seconds of the variant's segments stored (measured, else their #EXTINF).
double RecordedSeconds(const Task& task);

// "第 5 段", "第 5–7 段": the media sequence numbers of missed segments, for the log.
std::string MissedSegmentsText(std::int64_t first, std::int64_t last);

class LiveRecorder {
 public:
  // The task is listed and its download started (Entries::kLive); both outlive the recorder.
  LiveRecorder(Task& task, Download& download, LiveRecordingSetup setup);
  // Stops the recording and waits for its thread.
  ~LiveRecorder();
  LiveRecorder(const LiveRecorder&) = delete;
  LiveRecorder& operator=(const LiveRecorder&) = delete;

  // Starts the reloads; false when no thread could be started. With the asked length already
  // reached, the download's list is closed at once.
  bool Start();
  // Ends the reloads and waits for the thread; the download is left as it is.
  void Stop();

 private:
  struct Track;
  void Run(std::stop_token stop);
  // One reload of the track's playlist; false when it failed.
  bool Reload(std::size_t m, Track& track, bool& grew, const std::stop_token& stop);
  // True when the variant's media reached the asked length.
  bool LimitReached() const;

  Task& task_;
  Download& download_;
  const LiveRecordingSetup setup_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

}  // namespace vantrel
