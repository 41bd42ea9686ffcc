#pragma once

// The figures of a running download: the speed over the last few seconds (not since the
// start, so a stall shows at once) and the time left. Plain arithmetic over samples the
// timer takes; no threads.

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "base/text.h"
#include "download/task.h"

namespace vantrel {

class SpeedMeter {
 public:
  static constexpr double kWindowSeconds = 5;

  // The bytes received so far at a moment (seconds on any steady clock). A count below the
  // last one (a new download) starts the meter again.
  void Sample(double atSeconds, std::int64_t totalBytes);
  // Bytes per second over the samples of the last kWindowSeconds; 0 before two samples.
  double BytesPerSecond() const;
  void Clear() { samples_.clear(); }

 private:
  std::deque<std::pair<double, std::int64_t>> samples_;
};

// What the total size and the time left are worked out from.
struct ProgressInputs {
  std::int64_t storedBytes = 0;
  int storedSegments = 0;
  int segmentCount = 0;
  double storedSeconds = 0;  // the media duration of the stored segments
  double totalSeconds = 0;   // the playlist's
  double bytesPerSecond = 0;
};

// Once a few segments are stored the total is their mean size times the segments; before,
// the bytes per second of media so far times the playlist's duration. Nothing without a basis.
std::optional<std::int64_t> EstimatedTotalBytes(const ProgressInputs& inputs);
// The estimated bytes still to come at the speed; nothing without speed or without a total.
std::optional<double> SecondsLeft(const ProgressInputs& inputs);

// A running download as a view shows it.
struct TaskProgress {
  int percent = 0;                           // 0 to 100; 100 only once every entry is stored
  std::int64_t arrivedBytes = 0;             // kept from before and received, whole or not
  std::optional<std::int64_t> totalBytes{};  // the estimate, once there is one
  double bytesPerSecond = 0;
  std::optional<double> secondsLeft{};
  // A live recording has no whole to be a part of: the media recorded so far instead.
  std::optional<double> recordedSeconds{};
};

TaskProgress ProgressOf(const Task& task, double bytesPerSecond);

// "37%  12.3 MB / 33.0 MB  2.10 MB/s  剩余 0:00:12": the percentage, what arrived of the
// estimated total, the speed and the time left (dashes until they can be told); for a live
// recording "录制中 0:01:23  45.6 MB  2.10 MB/s".
std::string DownloadFigures(const TaskProgress& progress);

// Entries stored of all, as a whole percentage from 0 to 100.
int PercentOf(std::int64_t stored, std::int64_t count);

}  // namespace vantrel
