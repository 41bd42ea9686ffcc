#include "download/transfer_meter.h"

#include <algorithm>

#include "base/byte_units.h"

namespace vantrel {
namespace {

// Segments whose mean size stands for the rest.
constexpr int kSegmentsForMeanSize = 3;

}  // namespace

void SpeedMeter::Sample(double atSeconds, std::int64_t totalBytes) {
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
  const double seconds = samples_.back().first - samples_.front().first;
  const auto bytes = static_cast<double>(samples_.back().second - samples_.front().second);
  return seconds > 0 ? bytes / seconds : 0;
}

std::optional<double> SecondsLeft(const ProgressInputs& inputs) {
  if (inputs.bytesPerSecond <= 0 || inputs.storedBytes <= 0) {
    return std::nullopt;
  }
  double total = 0;
  if (inputs.storedSegments >= kSegmentsForMeanSize && inputs.segmentCount > 0) {
    total = static_cast<double>(inputs.storedBytes) / inputs.storedSegments * inputs.segmentCount;
  } else if (inputs.storedSeconds > 0 && inputs.totalSeconds > 0) {
    total = static_cast<double>(inputs.storedBytes) * inputs.totalSeconds / inputs.storedSeconds;
  } else {
    return std::nullopt;
  }
  return std::max(0.0, total - static_cast<double>(inputs.storedBytes)) / inputs.bytesPerSecond;
}

int PercentOf(std::int64_t stored, std::int64_t count) {
  if (count <= 0) {
    return 0;
  }
  return static_cast<int>(std::clamp<std::int64_t>(stored * 100 / count, 0, 100));
}

std::string DownloadFigures(const Task& task, double bytesPerSecond) {
  ProgressInputs inputs;
  inputs.storedBytes = task.bytesStored;
  inputs.totalSeconds = task.totalSeconds;
  inputs.bytesPerSecond = bytesPerSecond;
  for (const Entry& entry : task.entries) {
    const bool segment = entry.kind == EntryKind::kSegment;
    inputs.segmentCount += segment ? 1 : 0;
    if (segment && entry.progress.state == EntryState::kDone) {
      ++inputs.storedSegments;
      inputs.storedSeconds += entry.variant ? entry.seconds : 0;
    }
  }
  const std::optional<double> left = SecondsLeft(inputs);
  return ConcatText(FormatBytes(inputs.storedBytes), "  ", FormatSpeed(bytesPerSecond), "  剩余 ",
                    left ? FormatClock(*left) : "-:--:--");
}

}  // namespace vantrel
