/*
 * Turns timer samples and a task's entry states into the figures a view shows. SpeedMeter keeps a
 * sliding window of (seconds, bytes) samples and reports the rate between its oldest and newest.
 * ProgressOf tallies the task's segments into ProgressInputs, which EstimatedTotalBytes and
 * SecondsLeft turn into a total and a time left. DownloadFigures formats the resulting
 * TaskProgress; live tasks skip the estimate.
 */
#include "download/transfer_meter.h"

#include <algorithm>

#include "base/byte_units.h"

namespace vantrel {
namespace {

// Segments whose mean size stands for the rest.
constexpr int kSegmentsForMeanSize = 3;

}  // namespace

void SpeedMeter::Sample(double atSeconds, std::int64_t totalBytes) {
  // A byte count or a time going backwards drops the history, so the rate never spans two
  // downloads and never goes negative.
  if (!samples_.empty() &&
      (totalBytes < samples_.back().second || atSeconds < samples_.back().first)) {
    samples_.clear();
  }
  samples_.emplace_back(atSeconds, totalBytes);
  // One sample older than the window stays, so the window is spanned whole.
  while (samples_.size() > 2 && samples_[1].first <= atSeconds - kWindowSeconds) {
    samples_.pop_front();
  }
}

double SpeedMeter::BytesPerSecond() const {
  if (samples_.size() < 2) {
    return 0;
  }
  // Only the oldest and newest samples count. Two samples at the same moment give 0 rather than a
  // division by zero.
  const double seconds = samples_.back().first - samples_.front().first;
  const auto bytes = static_cast<double>(samples_.back().second - samples_.front().second);
  return seconds > 0 ? bytes / seconds : 0;
}

std::optional<std::int64_t> EstimatedTotalBytes(const ProgressInputs& inputs) {
  if (inputs.storedBytes <= 0) {
    return std::nullopt;
  }
  double total = 0;
  // With at least three segments stored, 6 MB over 3 segments of 100 gives 200 MB. Otherwise the
  // duration is used: 10 MB for 20 s of a 600 s playlist gives 300 MB.
  if (inputs.storedSegments >= kSegmentsForMeanSize && inputs.segmentCount > 0) {
    total = static_cast<double>(inputs.storedBytes) / inputs.storedSegments * inputs.segmentCount;
  } else if (inputs.storedSeconds > 0 && inputs.totalSeconds > 0) {
    total = static_cast<double>(inputs.storedBytes) * inputs.totalSeconds / inputs.storedSeconds;
  } else {
    return std::nullopt;
  }
  // The estimate is never below what is already stored.
  return std::max(static_cast<std::int64_t>(total), inputs.storedBytes);
}

std::optional<double> SecondsLeft(const ProgressInputs& inputs) {
  const std::optional<std::int64_t> total = EstimatedTotalBytes(inputs);
  if (inputs.bytesPerSecond <= 0 || !total) {
    return std::nullopt;
  }
  // With a 200 MB total, 50 MB stored and 5 MB/s, this gives 30 s.
  return static_cast<double>(*total - inputs.storedBytes) / inputs.bytesPerSecond;
}

TaskProgress ProgressOf(const Task& task, double bytesPerSecond) {
  ProgressInputs inputs;
  inputs.storedBytes = task.bytesStored;
  inputs.totalSeconds = task.totalSeconds;
  inputs.bytesPerSecond = bytesPerSecond;
  // Only segment entries are counted, and only those with `variant` set add their seconds to
  // storedSeconds.
  for (const Entry& entry : task.entries) {
    const bool segment = entry.kind == EntryKind::kSegment;
    inputs.segmentCount += segment ? 1 : 0;
    if (segment && entry.progress.state == EntryState::kDone) {
      ++inputs.storedSegments;
      inputs.storedSeconds += entry.variant ? entry.seconds : 0;
    }
  }
  TaskProgress progress;
  // A live task gets no total, time left or percent. Setting recordedSeconds is what makes
  // DownloadFigures choose the live format.
  if (task.live) {
    progress.arrivedBytes =
        std::max<std::int64_t>(task.bytesStored, task.bytesKept + task.bytesReceived);
    progress.bytesPerSecond = bytesPerSecond;
    progress.recordedSeconds = inputs.storedSeconds;
    return progress;
  }
  const auto count = static_cast<std::int64_t>(task.EntryCount());
  const bool allStored = count > 0 && task.entriesStored >= count;
  // Bytes of pieces still arriving count too, so a few large segments do not hold the
  // figures still; an attempt that failed may have counted some twice, hence the clamps.
  progress.arrivedBytes =
      std::max<std::int64_t>(task.bytesStored, task.bytesKept + task.bytesReceived);
  progress.totalBytes = EstimatedTotalBytes(inputs);
  if (progress.totalBytes) {
    progress.totalBytes = std::max(*progress.totalBytes, progress.arrivedBytes);
  }
  progress.bytesPerSecond = bytesPerSecond;
  progress.secondsLeft = SecondsLeft(inputs);
  const int byEntries = PercentOf(task.entriesStored, count);
  const int byBytes =
      progress.totalBytes ? PercentOf(progress.arrivedBytes, *progress.totalBytes) : 0;
  // The larger of the two fractions is taken, capped at 99 until every entry is stored. For
  // example, 40 of 100 entries and 12.3 of 33 MB give 40 against 37, so 40.
  progress.percent = allStored ? 100 : std::min(99, std::max(byEntries, byBytes));
  return progress;
}

std::string DownloadFigures(const TaskProgress& progress) {
  if (progress.recordedSeconds) {
    return ConcatText("录制中 ", FormatClock(*progress.recordedSeconds), "  ",
                      FormatBytes(progress.arrivedBytes), "  ",
                      FormatSpeed(progress.bytesPerSecond));
  }
  std::string size = FormatBytes(progress.arrivedBytes);
  if (progress.totalBytes) {
    size += ConcatText(" / ", FormatBytes(*progress.totalBytes));
  }
  return ConcatText(std::to_string(progress.percent), "%  ", size, "  ",
                    FormatSpeed(progress.bytesPerSecond), "  剩余 ",
                    progress.secondsLeft ? FormatClock(*progress.secondsLeft) : "-:--:--");
}

int PercentOf(std::int64_t stored, std::int64_t count) {
  if (count <= 0) {
    return 0;
  }
  // Integer division truncates: 2 of 3 gives 66. The clamp keeps a stored count above `count` at
  // 100.
  return static_cast<int>(std::clamp<std::int64_t>(stored * 100 / count, 0, 100));
}

}  // namespace vantrel
