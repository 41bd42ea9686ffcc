#pragma once

// How many seconds of media a downloaded (and decrypted) segment holds, measured from its bytes
// as they stream past: a segment cut short (a server that sends only its first packets with an
// honest short Content-Length) measures less than a whole one, and a merged video's length can
// be checked against what its pieces hold rather than against the playlist's rounded #EXTINF.
// Only headers are read; nothing is kept that grows with the segment beyond the small boxes
// that describe an fMP4 fragment.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// The clock of one track of an fMP4 (CMAF) stream, read from its init section: the moov box's
// trak (tkhd track_ID, mdia/mdhd timescale) and the mvex/trex defaults that fragments may
// leave out.
struct TrackClock {
  std::uint32_t trackId = 0;
  std::uint32_t timescale = 0;              // ticks per second
  std::uint32_t defaultSampleDuration = 0;  // ticks; 0 when the init section gives none
  std::uint32_t defaultSampleSize = 0;      // bytes; 0 when the init section gives none
};
using TrackClocks = std::vector<TrackClock>;

// The clocks of the tracks (those with a timescale) in the moov box among the bytes' top-level
// boxes; none when there is no such moov. Pure, any thread.
std::optional<TrackClocks> ReadTrackClocks(const unsigned char* data, std::size_t size);

// Measures one segment, fed its bytes in arrival order. The format is told from the first
// bytes:
// - MPEG-TS (or M2TS): an audio stream whose PES hold frames read here (as below) lasts as
//   long as its whole frames; any other audio or video stream with n PES time stamps spans
//   (highest - lowest) x n / (n - 1), the last PES taken to be as long as the average one.
//   The longest stream counts.
// - fMP4 fragments (moof + mdat): the durations of the samples whose bytes all arrived, over
//   the track's timescale from `clocks` (or from a moov in the segment itself). The longest
//   track counts.
// - raw audio (ADTS AAC, MPEG audio layers I-III, AC-3, E-AC-3), also behind ID3 tags as HLS
//   packed audio has it: the samples of the frames that arrived whole, over their rate.
// One meter per download attempt, used by one thread at a time; it shares nothing. A moved-from
// meter may only be destroyed or assigned.
class MediaSpanMeter {
 public:
  // `clocks` are those of the init section (ReadTrackClocks), needed for fMP4 fragments only;
  // `fileOffset` is where the segment starts in its file, when it is a byte range of one (an
  // fMP4 fragment may place its samples by offsets into the whole file).
  explicit MediaSpanMeter(TrackClocks clocks = {}, std::uint64_t fileOffset = 0);
  ~MediaSpanMeter();
  MediaSpanMeter(MediaSpanMeter&& other) noexcept;
  MediaSpanMeter& operator=(MediaSpanMeter&& other) noexcept;

  // The next bytes of the segment, in chunks of any size; the meter keeps no pointer to them.
  void Take(const unsigned char* data, std::size_t size);

  // The seconds of media in the bytes taken so far (after the last, the segment's). None when
  // the format is not one measured (WebVTT, anything unknown) or the bytes give no span: a
  // transport stream with neither audio frames nor two time stamps in a stream, an fMP4 fragment of
  // tracks without clocks, audio without a frame header. Zero when a fragment's or an audio
  // stream's first frame was cut short.
  std::optional<double> Seconds() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The seconds of media in a stored segment's file, read through a meter; none when it cannot
// be read or measured.
std::optional<double> MeasureMediaFile(const std::string& path, const TrackClocks& clocks,
                                       std::uint64_t fileOffset);

}  // namespace vantrel
