#include "download/live_recording.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "base/byte_units.h"
#include "base/text.h"
#include "playlist/tags.h"

namespace vantrel {

namespace {

double SecondsOf(const std::vector<MediaSegment>& segments) {
  double seconds = 0;
  for (const MediaSegment& segment : segments) {
    seconds += segment.duration;
  }
  return seconds;
}

// The last segments of a playlist that cover `seconds` before its end (at least one).
void KeepLast(MediaPlaylist& playlist, double seconds) {
  std::vector<MediaSegment>& segments = playlist.segments;
  double covered = 0;
  std::size_t from = segments.size();
  while (from > 0 && (covered < seconds - 1e-6 || from == segments.size())) {
    covered += segments[--from].duration;
  }
  segments.erase(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(from));
}

// The first segments of a playlist up to `seconds` (the one that reaches it included).
void KeepFirst(MediaPlaylist& playlist, double seconds) {
  std::vector<MediaSegment>& segments = playlist.segments;
  double covered = 0;
  std::size_t to = 0;
  while (to < segments.size() && covered < seconds - 1e-6) {
    covered += segments[to++].duration;
  }
  segments.resize(std::max<std::size_t>(to, segments.empty() ? 0 : 1));
}

// The first segment kept starts the playlist; a discontinuity before it means nothing now.
void Rebase(MediaPlaylist& playlist) {
  if (!playlist.segments.empty()) {
    playlist.mediaSequence = playlist.segments.front().sequence;
    playlist.segments.front().discontinuity = false;
  }
}

template <typename Trim>
void TrimEach(ResolvedPlaylist& resolved, const Trim& trim) {
  trim(resolved.media);
  if (resolved.audio) {
    trim(resolved.audio->playlist);
  }
  for (MediaSource& subtitle : resolved.subtitles) {
    trim(subtitle.playlist);
  }
}

}  // namespace

void StartOfRecording(ResolvedPlaylist& resolved, const StreamChoice& streams) {
  if (streams.liveStart && *streams.liveStart >= 0) {
    std::vector<MediaSegment>& segments = resolved.media.segments;
    const std::size_t keep =
        std::min(segments.size(), static_cast<std::size_t>(*streams.liveStart));
    const double seconds =
        SecondsOf({segments.end() - static_cast<std::ptrdiff_t>(keep), segments.end()});
    segments.erase(segments.begin(), segments.end() - static_cast<std::ptrdiff_t>(keep));
    TrimEach(resolved, [&](MediaPlaylist& playlist) {
      if (&playlist != &resolved.media) {
        KeepLast(playlist, seconds);
      }
    });
  }
  if (streams.liveSeconds > 0) {
    TrimEach(resolved, [&](MediaPlaylist& playlist) { KeepFirst(playlist, streams.liveSeconds); });
  }
  TrimEach(resolved, Rebase);
  resolved.result = static_cast<int>(resolved.media.segments.size());
}

std::int64_t FirstSequence(const ResolvedPlaylist& resolved) {
  return resolved.media.segments.empty() ? resolved.media.mediaSequence
                                         : resolved.media.segments.front().sequence;
}

StoredPieces StoredEntries(const Task& task) {
  StoredPieces stored;
  for (std::size_t i = 0; i < task.EntryCount(); ++i) {
    const EntryProgress& progress = task.entries[i].progress;
    if (progress.state == EntryState::kDone) {
      const double seconds = progress.mediaSeconds;
      stored[i] = {.size = progress.size,
                   .seconds = seconds >= 0 ? std::optional(seconds) : std::nullopt};
    }
  }
  return stored;
}

double RecordedSeconds(const Task& task) {
  double seconds = 0;
  for (const Entry& entry : task.entries) {
    if (entry.variant && entry.progress.state == EntryState::kDone) {
      const double measured = entry.progress.mediaSeconds;
      seconds += measured >= 0 ? measured : entry.seconds;
    }
  }
  return seconds;
}

namespace {

// The most segments one reload adds, and the highest media sequence number taken (far below
// the numbers' limit, so no sum of them overflows).
constexpr std::size_t kMostNewSegments = 10'000;
constexpr std::int64_t kLastSequence = std::numeric_limits<std::int64_t>::max() / 2;
// The wait between reloads, whatever target duration the playlist names (half of it after an
// unchanged reload).
constexpr double kShortestWait = 1;
constexpr double kLongestWait = 60;
// Without a new segment for this many target durations (and at least a minute) the stream
// is taken for over.
constexpr double kStalledTargets = 10;
constexpr double kShortestStall = 60;

}  // namespace

std::string MissedSegmentsText(std::int64_t first, std::int64_t last) {
  return first == last ? ConcatText("第 ", std::to_string(first), " 段")
                       : ConcatText("第 ", std::to_string(first), "–", std::to_string(last), " 段");
}

// One media playlist of the task as the recorder follows it.
struct LiveRecorder::Track {
  std::string url;
  std::int64_t next = 0;  // the media sequence number of the segment expected next
  bool ended = false;     // #EXT-X-ENDLIST seen
  bool full = false;      // the task holds as many entries as it can
  int failures = 0;       // failed reloads in a row
  std::chrono::steady_clock::time_point lastNewAt = std::chrono::steady_clock::now();
};

LiveRecorder::LiveRecorder(Task& task, Download& download, LiveRecordingSetup setup)
    : task_(task), download_(download), setup_(std::move(setup)) {}

LiveRecorder::~LiveRecorder() {
  Stop();
}

bool LiveRecorder::Start() {
  try {
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void LiveRecorder::Stop() {
  if (thread_.joinable()) {
    thread_.request_stop();
    wake_.notify_all();
    thread_.join();
  }
}

bool LiveRecorder::LimitReached() const {
  return setup_.limitSeconds > 0 && task_.totalSeconds.load() >= setup_.limitSeconds - 1e-6;
}

bool LiveRecorder::Reload(std::size_t m, Track& track, bool& grew, const std::stop_token& stop) {
  const PlaylistAnswer answer = setup_.fetch(track.url);
  if (stop.stop_requested()) {
    return true;  // a stop cut the request short: no failure of the stream
  }
  const std::string text(reinterpret_cast<const char*>(answer.body.data()), answer.body.size());
  const std::string address = answer.address.empty() ? track.url : answer.address;
  MediaPlaylist reloaded = ReadMediaPlaylist(ValidUtf8(text), {.address = address});
  std::string why = !answer.failure.empty()    ? answer.failure
                    : !answer.whyEmpty.empty() ? answer.whyEmpty
                    : text.empty()             ? std::string("服务器返回的内容为空")
                    : !HasTag(text, "#EXTM3U") ? std::string("服务器返回的不是播放列表")
                    : reloaded.problem         ? ProblemText(*reloaded.problem)
                                               : std::string();
  // Numbers no stream reaches are taken for a damaged answer rather than followed.
  if (why.empty() && !reloaded.segments.empty() &&
      (reloaded.segments.front().sequence < 0 ||
       reloaded.segments.back().sequence > kLastSequence)) {
    why = "媒体序号超出范围";
  }
  if (!why.empty()) {
    ++track.failures;
    setup_.log(ConcatText("直播播放列表刷新失败（", why, "），稍后重试"));
    return false;
  }
  track.failures = 0;
  // The server started counting again (an encoder restart): what it lists now is new. An edge
  // server a few segments behind the others is not mistaken for one.
  const auto listed = static_cast<std::int64_t>(reloaded.segments.size());
  if (!reloaded.segments.empty() &&
      reloaded.segments.back().sequence + 2 * listed + 2 < track.next) {
    setup_.log(ConcatText("直播分段序号从 ", std::to_string(reloaded.segments.front().sequence),
                          " 重新开始"));
    track.next = reloaded.segments.front().sequence;
    reloaded.segments.front().discontinuity = true;
  }
  std::vector<std::size_t> fresh;
  for (std::size_t i = 0; i < reloaded.segments.size(); ++i) {
    if (reloaded.segments[i].sequence >= track.next) {
      fresh.push_back(i);
    }
  }
  // A server that jumps ahead by more than a recording can hold is taken from its last ones.
  if (fresh.size() > kMostNewSegments) {
    fresh.erase(fresh.begin(), fresh.end() - static_cast<std::ptrdiff_t>(kMostNewSegments));
  }
  if (!fresh.empty()) {
    MediaSegment& first = reloaded.segments[fresh.front()];
    if (first.sequence > track.next) {
      setup_.log(ConcatText("直播分段已错过：", MissedSegmentsText(track.next, first.sequence - 1),
                            "（在读到之前已移出播放列表）"));
      first.discontinuity = true;
    }
  }
  // The variant stops at the asked length; the other playlists follow it until the end.
  if (m == 0 && setup_.limitSeconds > 0) {
    double recorded = task_.totalSeconds.load();
    std::size_t kept = 0;
    while (kept < fresh.size() && recorded < setup_.limitSeconds - 1e-6) {
      recorded += reloaded.segments[fresh[kept++]].duration;
    }
    fresh.resize(kept);
  }
  if (!fresh.empty()) {
    const std::int64_t last = reloaded.segments[fresh.back()].sequence;
    const std::optional<std::size_t> firstEntry =
        last < kLastSequence ? task_.AppendSegments(m, address, reloaded, fresh) : std::nullopt;
    if (!firstEntry) {
      setup_.log("直播分段过多，录制结束");
      track.full = true;
      return true;
    }
    track.next = last + 1;
    if (setup_.added) {
      setup_.added(*firstEntry);
    }
    download_.Add(*firstEntry);
    grew = true;
    track.lastNewAt = std::chrono::steady_clock::now();
  }
  if (reloaded.endList && !track.ended) {
    track.ended = true;
    if (m == 0) {
      setup_.log("直播已结束（播放列表出现 #EXT-X-ENDLIST）");
    }
  }
  return true;
}

void LiveRecorder::Run(std::stop_token stop) {
  std::vector<Track> tracks;
  for (const MediaPlan& plan : task_.media) {
    const std::vector<MediaSegment>& segments = plan.playlist.segments;
    const std::int64_t last =
        segments.empty() ? plan.playlist.mediaSequence - 1 : segments.back().sequence;
    tracks.push_back({.url = task_.entries[plan.playlistEntry].url,
                      .next = std::clamp<std::int64_t>(last, -1, kLastSequence) + 1,
                      .ended = plan.playlist.endList});
  }
  double target = task_.media.empty() ? 0 : task_.media.front().playlist.targetDuration;
  if (target <= 0) {
    target = setup_.defaultTargetSeconds;
  }
  target = std::clamp(target, kShortestWait, kLongestWait);
  const auto stallLimit =
      std::chrono::duration<double>(std::max(kShortestStall, target * kStalledTargets));
  bool grew = true;
  while (!tracks.empty() && !tracks.front().ended && !tracks.front().full && !LimitReached()) {
    // After a reload that brought nothing new, the next comes sooner.
    const auto wait = std::chrono::duration<double>(grew ? target : target / 2);
    {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, stop, wait, [] { return false; }) || stop.stop_requested()) {
        return;
      }
    }
    grew = false;
    for (std::size_t m = 0; m < tracks.size() && !stop.stop_requested(); ++m) {
      if (!tracks[m].ended && !tracks[m].full) {
        Reload(m, tracks[m], grew, stop);
      }
    }
    if (stop.stop_requested()) {
      return;
    }
    if (tracks.front().failures >= setup_.reloadFailures) {
      setup_.log(ConcatText("直播播放列表连续 ", std::to_string(tracks.front().failures),
                            " 次刷新失败，录制结束"));
      break;
    }
    if (std::chrono::steady_clock::now() - tracks.front().lastNewAt > stallLimit) {
      setup_.log("直播播放列表长时间没有新的分段，录制结束");
      break;
    }
  }
  if (LimitReached()) {
    setup_.log(ConcatText("已录制到设定的时长：", FormatClock(task_.totalSeconds.load())));
  }
  download_.Close();
}

}  // namespace vantrel
