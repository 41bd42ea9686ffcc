#include "download/media_span.h"

#include <cstdio>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <variant>

namespace vantrel {
namespace {

using ByteSpan = std::span<const unsigned char>;

std::uint64_t BigEndian(const unsigned char* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value = value << 8 | bytes[i];
  }
  return value;
}

// Fields read in order from a box's body. Reading past its end yields 0 and clears ok(), so a
// damaged box gives no values instead of reading beyond its bytes.
class FieldReader {
 public:
  explicit FieldReader(ByteSpan bytes) : bytes_(bytes) {}

  std::uint64_t Read(std::size_t count) {
    if (!Has(count)) {
      return 0;
    }
    const std::uint64_t value = BigEndian(bytes_.data() + at_, count);
    at_ += count;
    return value;
  }
  void Skip(std::size_t count) {
    if (Has(count)) {
      at_ += count;
    }
  }
  bool Has(std::uint64_t count) {
    ok_ = ok_ && count <= bytes_.size() - at_;
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  ByteSpan bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

constexpr std::uint32_t BoxType(const char (&name)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
         static_cast<unsigned char>(name[3]);
}

constexpr std::uint32_t kMoov = BoxType("moov");
constexpr std::uint32_t kTrak = BoxType("trak");
constexpr std::uint32_t kTkhd = BoxType("tkhd");
constexpr std::uint32_t kMdia = BoxType("mdia");
constexpr std::uint32_t kMdhd = BoxType("mdhd");
constexpr std::uint32_t kMvex = BoxType("mvex");
constexpr std::uint32_t kTrex = BoxType("trex");
constexpr std::uint32_t kMoof = BoxType("moof");
constexpr std::uint32_t kTraf = BoxType("traf");
constexpr std::uint32_t kTfhd = BoxType("tfhd");
constexpr std::uint32_t kTrun = BoxType("trun");

// The top-level boxes a segment may start with, as the media check accepts them.
constexpr std::array<std::uint32_t, 10> kFirstBoxes = {
    BoxType("ftyp"), BoxType("styp"), BoxType("sidx"), kMoof,           BoxType("mdat"),
    kMoov,           BoxType("emsg"), BoxType("prft"), BoxType("free"), BoxType("skip")};

constexpr std::size_t kBoxHeader = 8;
constexpr std::size_t kLargeBoxHeader = 16;

// ISO BMFF boxes laid end to end: a 32-bit size and a type, the size in 64 bits after the type
// when the 32-bit one is 1, the rest of the parent when it is 0. Stops at the first box that
// does not fit.
template <typename Visit>
void ForEachBox(ByteSpan bytes, Visit&& visit) {
  while (bytes.size() >= kBoxHeader) {
    std::uint64_t size = BigEndian(bytes.data(), 4);
    std::size_t header = kBoxHeader;
    if (size == 1) {
      if (bytes.size() < kLargeBoxHeader) {
        return;
      }
      size = BigEndian(bytes.data() + kBoxHeader, 8);
      header = kLargeBoxHeader;
    } else if (size == 0) {
      size = bytes.size();
    }
    if (size < header || size > bytes.size()) {
      return;
    }
    visit(static_cast<std::uint32_t>(BigEndian(bytes.data() + 4, 4)),
          bytes.subspan(header, size - header));
    bytes = bytes.subspan(size);
  }
}

// The 32-bit field after a full box's creation and modification times, 32 bits each in
// version 0 and 64 in version 1: tkhd's track_ID, mdhd's timescale. 0 when it is missing.
std::uint32_t FieldAfterTimes(ByteSpan body) {
  FieldReader fields(body);
  const std::uint64_t version = fields.Read(1);
  fields.Skip(3);
  fields.Skip(version == 1 ? 16 : 8);
  return static_cast<std::uint32_t>(fields.Read(4));
}

TrackClock ReadTrak(ByteSpan trak) {
  TrackClock clock;
  ForEachBox(trak, [&](std::uint32_t type, ByteSpan body) {
    if (type == kTkhd) {
      clock.trackId = FieldAfterTimes(body);
    } else if (type == kMdia) {
      ForEachBox(body, [&](std::uint32_t inner, ByteSpan mdhd) {
        if (inner == kMdhd) {
          clock.timescale = FieldAfterTimes(mdhd);
        }
      });
    }
  });
  return clock;
}

void ApplyTrex(ByteSpan trex, TrackClocks& clocks) {
  FieldReader fields(trex);
  fields.Skip(4);
  const std::uint64_t trackId = fields.Read(4);
  fields.Skip(4);  // default_sample_description_index
  const auto duration = static_cast<std::uint32_t>(fields.Read(4));
  const auto size = static_cast<std::uint32_t>(fields.Read(4));
  for (TrackClock& clock : clocks) {
    if (fields.ok() && clock.trackId == trackId) {
      clock.defaultSampleDuration = duration;
      clock.defaultSampleSize = size;
    }
  }
}

TrackClocks ReadMoov(ByteSpan moov) {
  TrackClocks clocks;
  std::vector<ByteSpan> trexes;
  ForEachBox(moov, [&](std::uint32_t type, ByteSpan body) {
    if (type == kTrak) {
      const TrackClock clock = ReadTrak(body);
      if (clock.timescale > 0) {
        clocks.push_back(clock);
      }
    } else if (type == kMvex) {
      ForEachBox(body, [&](std::uint32_t inner, ByteSpan trex) {
        if (inner == kTrex) {
          trexes.push_back(trex);
        }
      });
    }
  });
  for (ByteSpan trex : trexes) {
    ApplyTrex(trex, clocks);
  }
  return clocks;
}

std::optional<TrackClocks> ClocksIn(ByteSpan bytes) {
  TrackClocks clocks;
  ForEachBox(bytes, [&](std::uint32_t type, ByteSpan body) {
    if (type == kMoov && clocks.empty()) {
      clocks = ReadMoov(body);
    }
  });
  return clocks.empty() ? std::nullopt : std::optional(std::move(clocks));
}

// One raw audio frame as its header describes it.
struct AudioFrame {
  std::size_t length = 0;     // bytes, header included
  std::uint32_t samples = 0;  // 0: a frame that adds no time (an E-AC-3 dependent substream)
  std::uint32_t rate = 0;
};

// Enough bytes for the header of every kind below.
constexpr std::size_t kAudioHeader = 7;

// ADTS AAC: the sync word 0xFFF with layer 00, a sample rate index, a 13-bit frame length
// and up to four raw data blocks of 1024 samples.
std::optional<AudioFrame> AdtsFrame(const unsigned char* h) {
  static constexpr std::array<std::uint32_t, 13> kRates = {
      96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) {
    return std::nullopt;
  }
  const std::size_t rateIndex = (h[2] >> 2) & 0xF;
  const std::size_t length = std::size_t{h[3] & 3u} << 11 | std::size_t{h[4]} << 3 | h[5] >> 5;
  if (rateIndex >= kRates.size() || length < kAudioHeader) {
    return std::nullopt;
  }
  return AudioFrame{length, 1024 * ((h[6] & 3u) + 1), kRates[rateIndex]};
}

// MPEG audio layers I, II and III of MPEG-1, MPEG-2 and MPEG-2.5 (ISO/IEC 11172-3, 13818-3):
// the length follows from the bit rate, the sample rate and the padding bit. Free-format
// frames (bit rate index 0) give no length and are not measured.
std::optional<AudioFrame> MpegAudioFrame(const unsigned char* h) {
  // kbit/s by bit rate index 1-14: MPEG-1 layers I, II and III, MPEG-2/2.5 layer I, then
  // (kLowKbps) MPEG-2/2.5 layers II and III.
  static constexpr std::array<std::array<std::uint16_t, 14>, 4> kKbps = {{
      {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
      {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
      {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
      {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
  }};
  static constexpr std::array<std::uint16_t, 14> kLowKbps = {8,  16, 24, 32,  40,  48,  56,
                                                             64, 80, 96, 112, 128, 144, 160};
  static constexpr std::array<std::uint32_t, 3> kRates = {44100, 48000, 32000};
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
    return std::nullopt;
  }
  const unsigned version = (h[1] >> 3) & 3;  // 0: MPEG-2.5, 2: MPEG-2, 3: MPEG-1
  const unsigned layerBits = (h[1] >> 1) & 3;
  const unsigned bitRateIndex = h[2] >> 4;
  const unsigned rateIndex = (h[2] >> 2) & 3;
  if (version == 1 || layerBits == 0 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3) {
    return std::nullopt;
  }
  const bool mpeg1 = version == 3;
  const unsigned layer = 4 - layerBits;
  const std::uint32_t rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const std::uint32_t kbps = mpeg1        ? kKbps[layer - 1][bitRateIndex - 1]
                             : layer == 1 ? kKbps[3][bitRateIndex - 1]
                                          : kLowKbps[bitRateIndex - 1];
  const std::size_t bitRate = std::size_t{kbps} * 1000;
  const std::size_t padding = (h[2] >> 1) & 1;
  if (layer == 1) {
    return AudioFrame{(12 * bitRate / rate + padding) * 4, 384, rate};
  }
  const bool halfFrame = layer == 3 && !mpeg1;
  return AudioFrame{(halfFrame ? 72 : 144) * bitRate / rate + padding, halfFrame ? 576u : 1152u,
                    rate};
}

constexpr std::array<std::uint32_t, 3> kAc3Rates = {48000, 44100, 32000};

// AC-3 (ATSC A/52): 1536 samples; the frame size comes from the bit rate code, with one more
// word in every other size at 44.1 kHz. bsid 9 and 10 halve and quarter the sample rate.
std::optional<AudioFrame> Ac3Frame(const unsigned char* h, unsigned bsid) {
  static constexpr std::array<std::uint32_t, 19> kKbps = {
      32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
  const unsigned rateCode = h[4] >> 6;
  const unsigned sizeCode = h[4] & 0x3F;
  if (rateCode == 3 || sizeCode >= 2 * kKbps.size()) {
    return std::nullopt;
  }
  // 16-bit words per frame: kbit/s x 1000 x 1536 samples / 16 bits / sample rate.
  const std::size_t words = std::size_t{kKbps[sizeCode / 2]} * 96000 / kAc3Rates[rateCode] +
                            (rateCode == 1 ? (sizeCode & 1) : 0);
  return AudioFrame{words * 2, 1536, kAc3Rates[rateCode] >> (bsid > 8 ? bsid - 8 : 0)};
}

// E-AC-3 (ATSC A/52 annex E): an 11-bit frame size in words, 1, 2, 3 or 6 blocks of 256
// samples, or 6 blocks at the half rates of fscod2. Only independent substream 0 adds time;
// dependent substreams carry more channels of the same moments.
std::optional<AudioFrame> Eac3Frame(const unsigned char* h) {
  static constexpr std::array<std::uint32_t, 3> kHalfRates = {24000, 22050, 16000};
  static constexpr std::array<std::uint32_t, 4> kBlocks = {1, 2, 3, 6};
  const unsigned streamType = h[2] >> 6;
  const unsigned substream = (h[2] >> 3) & 7;
  const std::size_t length = (std::size_t{h[2] & 7u} << 8 | h[3]) * 2 + 2;
  const unsigned rateCode = h[4] >> 6;
  const unsigned blockCode = (h[4] >> 4) & 3;
  if (streamType == 3 || (rateCode == 3 && blockCode == 3) || length < kAudioHeader) {
    return std::nullopt;
  }
  const std::uint32_t rate = rateCode == 3 ? kHalfRates[blockCode] : kAc3Rates[rateCode];
  const std::uint32_t blocks = rateCode == 3 ? 6 : kBlocks[blockCode];
  const bool timed = streamType != 1 && substream == 0;
  return AudioFrame{length, timed ? 256 * blocks : 0, rate};
}

std::optional<AudioFrame> AudioFrameAt(const unsigned char* h) {
  if (h[0] == 0x0B && h[1] == 0x77) {
    const unsigned bsid = h[5] >> 3;
    if (bsid <= 10) {
      return Ac3Frame(h, bsid);
    }
    return bsid <= 16 ? Eac3Frame(h) : std::nullopt;
  }
  if (std::optional<AudioFrame> frame = AdtsFrame(h)) {
    return frame;
  }
  return MpegAudioFrame(h);
}

// Frames laid end to end; only frames that arrived whole count. Bytes that do not start with a
// frame are not audio this reads, and nothing is measured.
class AudioSpan {
 public:
  void Take(const unsigned char* data, std::size_t size) {
    while (size > 0 && !foreign_) {
      if (frameLeft_ > 0) {
        const std::size_t used = std::min(frameLeft_, size);
        frameLeft_ -= used;
        data += used;
        size -= used;
        if (frameLeft_ == 0) {
          EndFrame();
        }
        continue;
      }
      const std::size_t used = std::min(kAudioHeader - headerSize_, size);
      std::memcpy(header_.data() + headerSize_, data, used);
      headerSize_ += used;
      data += used;
      size -= used;
      if (headerSize_ == kAudioHeader) {
        StartFrame();
      }
    }
  }

  std::optional<double> Seconds() const { return framed_ ? std::optional(seconds_) : std::nullopt; }

 private:
  // A header that reads as no frame after the first (junk, a tag between frames) is stepped
  // over a byte at a time until frames line up again.
  void StartFrame() {
    const std::optional<AudioFrame> frame = AudioFrameAt(header_.data());
    if (!frame) {
      foreign_ = !framed_;
      std::memmove(header_.data(), header_.data() + 1, kAudioHeader - 1);
      headerSize_ = kAudioHeader - 1;
      return;
    }
    frame_ = *frame;
    framed_ = true;
    headerSize_ = 0;
    frameLeft_ = frame->length - kAudioHeader;
    if (frameLeft_ == 0) {
      EndFrame();
    }
  }

  void EndFrame() {
    if (frame_.samples > 0) {
      seconds_ += static_cast<double>(frame_.samples) / frame_.rate;
    }
  }

  std::array<unsigned char, kAudioHeader> header_{};
  std::size_t headerSize_ = 0;
  std::size_t frameLeft_ = 0;
  AudioFrame frame_;
  bool framed_ = false;
  bool foreign_ = false;
  double seconds_ = 0;
};

// MPEG-TS: 188-byte packets, each after a 4-byte time stamp in M2TS.
constexpr std::size_t kTsPacket = 188;
constexpr std::size_t kM2tsPrefix = 4;
constexpr unsigned char kTsSync = 0x47;
constexpr std::uint16_t kNullPid = 0x1FFF;
constexpr double kPtsPerSecond = 90000;
constexpr std::uint64_t kPtsModulo = std::uint64_t{1} << 33;
constexpr std::size_t kPesHeader = 9;
constexpr std::size_t kPesHeaderWithPts = 14;

// Stream ids of PES headers (ISO/IEC 13818-1 table 2-22): MPEG audio and video streams, and
// private stream 1, which carries AC-3 and E-AC-3 but also timed metadata and subtitles.
constexpr unsigned char kPrivateStream1 = 0xBD;
bool IsAudioStream(unsigned char streamId) {
  return streamId >= 0xC0 && streamId <= 0xDF;
}
bool IsVideoStream(unsigned char streamId) {
  return streamId >= 0xE0 && streamId <= 0xEF;
}

// A 33-bit time stamp in 5 bytes, with its three marker bits set.
std::optional<std::uint64_t> ReadTimeStamp(const unsigned char* b) {
  if ((b[0] & 1) == 0 || (b[2] & 1) == 0 || (b[4] & 1) == 0) {
    return std::nullopt;
  }
  return ((std::uint64_t{b[0]} >> 1) & 7) << 30 | std::uint64_t{b[1]} << 22 |
         (std::uint64_t{b[2]} >> 1) << 15 | std::uint64_t{b[3]} << 7 | std::uint64_t{b[4]} >> 1;
}

// One elementary stream: the presentation time stamps of its PES starts, relative to the first
// so that a 33-bit wrap within the segment reads as the step it is, and for audio its frames.
struct PesStream {
  std::uint16_t pid = 0;
  unsigned char streamId = 0;
  std::uint64_t first = 0;
  std::int64_t low = 0;
  std::int64_t high = 0;
  std::uint64_t count = 0;
  std::size_t headerLeft = 0;  // of a PES header that goes on in the next packet
  AudioSpan frames{};
};

// An audio stream whose PES start with frames this reads lasts as long as its whole frames:
// its PES often hold several frames each, and the last may hold fewer than the others. Other
// streams (video: a frame per PES, in decoding order) span from the lowest time stamp to the
// highest, plus the average step for the last frame's own length. Private stream 1 without
// frames read is metadata or subtitles, whose sparse time stamps say nothing of the length.
std::optional<double> StreamSeconds(const PesStream& stream) {
  if (const std::optional<double> frames = stream.frames.Seconds()) {
    return frames;
  }
  if (stream.count < 2 || stream.streamId == kPrivateStream1) {
    return std::nullopt;
  }
  const auto count = static_cast<double>(stream.count);
  return static_cast<double>(stream.high - stream.low) * count / (count - 1) / kPtsPerSecond;
}

class TransportStreamSpan {
 public:
  explicit TransportStreamSpan(std::size_t prefix)
      : prefix_(prefix), packetSize_(prefix + kTsPacket) {}

  // Whole packets are read where they lie; only a packet split across chunks is copied.
  void Take(const unsigned char* data, std::size_t size) {
    while (size > 0) {
      if (carried_ == 0 && size >= packetSize_) {
        const std::size_t used = TakePacketAt(data);
        data += used;
        size -= used;
        continue;
      }
      const std::size_t count = std::min(packetSize_ - carried_, size);
      std::memcpy(carry_.data() + carried_, data, count);
      carried_ += count;
      data += count;
      size -= count;
      if (carried_ == packetSize_) {
        const std::size_t used = TakePacketAt(carry_.data());
        std::memmove(carry_.data(), carry_.data() + used, packetSize_ - used);
        carried_ -= used;
      }
    }
  }

  std::optional<double> Seconds() const {
    std::optional<double> longest;
    for (const PesStream& stream : streams_) {
      if (const std::optional<double> seconds = StreamSeconds(stream)) {
        longest = std::max(longest.value_or(0), *seconds);
      }
    }
    return longest;
  }

 private:
  // The bytes used at a packet's place: the whole packet, or one byte when the sync byte is
  // not where it belongs, so that junk is stepped over until packets line up again.
  std::size_t TakePacketAt(const unsigned char* at) {
    if (at[prefix_] != kTsSync) {
      return 1;
    }
    TakePacket(at + prefix_);
    return packetSize_;
  }

  void TakePacket(const unsigned char* packet) {
    const bool damaged = (packet[1] & 0x80) != 0;
    const bool unitStart = (packet[1] & 0x40) != 0;
    const auto pid = static_cast<std::uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
    const unsigned adaptation = (packet[3] >> 4) & 3;
    if (damaged || pid == kNullPid || (adaptation & 1) == 0) {
      return;
    }
    const std::size_t payload = (adaptation & 2) != 0 ? 5 + std::size_t{packet[4]} : 4;
    if (payload >= kTsPacket) {
      return;
    }
    const unsigned char* bytes = packet + payload;
    const std::size_t size = kTsPacket - payload;
    if (unitStart) {
      StartPes(pid, bytes, size);
      return;
    }
    const auto stream = std::find_if(streams_.begin(), streams_.end(),
                                     [pid](const PesStream& s) { return s.pid == pid; });
    if (stream != streams_.end()) {
      TakeAudio(*stream, bytes, size);
    }
  }

  void StartPes(std::uint16_t pid, const unsigned char* pes, std::size_t size) {
    const bool startCode = size >= kPesHeader && pes[0] == 0 && pes[1] == 0 && pes[2] == 1;
    const unsigned char streamId = startCode ? pes[3] : 0;
    // An MPEG-2 PES header starts its flags with '10'.
    if (!startCode || (pes[6] & 0xC0) != 0x80 ||
        !(streamId == kPrivateStream1 || IsAudioStream(streamId) || IsVideoStream(streamId))) {
      return;
    }
    PesStream& stream = StreamOf(pid, streamId);
    const bool hasPts = (pes[7] & 0x80) != 0 && size >= kPesHeaderWithPts;
    if (const std::optional<std::uint64_t> pts = hasPts ? ReadTimeStamp(pes + 9) : std::nullopt) {
      Record(stream, *pts);
    }
    stream.headerLeft = kPesHeader + pes[8];
    TakeAudio(stream, pes, size);
  }

  // Only bytes after the first PES start of the stream reach its frames, so a frame that
  // began in the previous segment is never read from its middle.
  static void TakeAudio(PesStream& stream, const unsigned char* bytes, std::size_t size) {
    if (IsVideoStream(stream.streamId)) {
      return;
    }
    const std::size_t header = std::min(stream.headerLeft, size);
    stream.headerLeft -= header;
    stream.frames.Take(bytes + header, size - header);
  }

  PesStream& StreamOf(std::uint16_t pid, unsigned char streamId) {
    const auto stream = std::find_if(streams_.begin(), streams_.end(),
                                     [pid](const PesStream& s) { return s.pid == pid; });
    if (stream != streams_.end()) {
      return *stream;
    }
    return streams_.emplace_back(PesStream{.pid = pid, .streamId = streamId});
  }

  static void Record(PesStream& stream, std::uint64_t pts) {
    if (stream.count == 0) {
      stream.first = pts;
    }
    const std::uint64_t ahead = (pts - stream.first) & (kPtsModulo - 1);
    const std::int64_t step = ahead >= kPtsModulo / 2 ? static_cast<std::int64_t>(ahead) -
                                                            static_cast<std::int64_t>(kPtsModulo)
                                                      : static_cast<std::int64_t>(ahead);
    stream.low = std::min(stream.low, step);
    stream.high = std::max(stream.high, step);
    ++stream.count;
  }

  std::size_t prefix_;
  std::size_t packetSize_;
  std::array<unsigned char, kM2tsPrefix + kTsPacket> carry_{};
  std::size_t carried_ = 0;
  std::vector<PesStream> streams_;
};

// Samples of one track fragment run whose bytes lie end to end from `start` (an offset in the
// segment), all of the same size and duration; a run with per-sample values is one per sample.
struct SampleRun {
  std::uint64_t start = 0;
  std::uint64_t count = 0;
  std::uint32_t size = 0;
  std::uint32_t duration = 0;
  std::size_t track = 0;  // index in the clocks
};

// How many of the run's samples lie wholly within the first `received` bytes.
std::uint64_t SamplesPresent(const SampleRun& run, std::uint64_t received) {
  if (received < run.start) {
    return 0;
  }
  if (run.size == 0) {
    return run.count;
  }
  return std::min(run.count, (received - run.start) / run.size);
}

// tfhd flags and trun flags (ISO/IEC 14496-12 8.8.7 and 8.8.8).
constexpr std::uint32_t kBaseDataOffsetPresent = 0x000001;
constexpr std::uint32_t kSampleDescriptionIndexPresent = 0x000002;
constexpr std::uint32_t kDefaultDurationPresent = 0x000008;
constexpr std::uint32_t kDefaultSizePresent = 0x000010;
constexpr std::uint32_t kDefaultFlagsPresent = 0x000020;
constexpr std::uint32_t kDefaultBaseIsMoof = 0x020000;
constexpr std::uint32_t kDataOffsetPresent = 0x000001;
constexpr std::uint32_t kFirstSampleFlagsPresent = 0x000004;
constexpr std::uint32_t kSampleDurationPresent = 0x000100;
constexpr std::uint32_t kSampleSizePresent = 0x000200;
constexpr std::uint32_t kSampleFlagsPresent = 0x000400;
constexpr std::uint32_t kSampleTimeOffsetPresent = 0x000800;

// A track fragment's header with the defaults its runs fall back on.
struct TrackFragment {
  std::optional<std::size_t> track;  // none: a track without clock, whose samples are not timed
  std::uint64_t base = 0;
  std::uint32_t defaultDuration = 0;
  std::uint32_t defaultSize = 0;
};

// Where a track fragment's data starts: the moof's start when the flag says so, else the moof's
// start for the first track fragment and the end of the previous one's data for the next; an
// explicit base data offset counts from the start of the file the segment is a range of.
std::optional<TrackFragment> ReadTfhd(ByteSpan tfhd, const TrackClocks& clocks,
                                      std::uint64_t moofStart, std::uint64_t implicitBase,
                                      std::uint64_t fileOffset) {
  FieldReader fields(tfhd);
  fields.Skip(1);
  const auto flags = static_cast<std::uint32_t>(fields.Read(3));
  const std::uint64_t trackId = fields.Read(4);
  TrackFragment fragment;
  fragment.base = (flags & kDefaultBaseIsMoof) != 0 ? moofStart : implicitBase;
  auto clock = std::find_if(clocks.begin(), clocks.end(),
                            [trackId](const TrackClock& c) { return c.trackId == trackId; });
  if (clock != clocks.end()) {
    fragment.track = static_cast<std::size_t>(clock - clocks.begin());
    fragment.defaultDuration = clock->defaultSampleDuration;
    fragment.defaultSize = clock->defaultSampleSize;
  }
  if ((flags & kBaseDataOffsetPresent) != 0) {
    // An offset into the file the segment is a byte range of; one before the range leaves
    // the samples' place unknown, so the track is not timed.
    const std::uint64_t base = fields.Read(8);
    fragment.base = base - std::min(base, fileOffset);
    if (base < fileOffset) {
      fragment.track.reset();
    }
  }
  if ((flags & kSampleDescriptionIndexPresent) != 0) {
    fields.Skip(4);
  }
  if ((flags & kDefaultDurationPresent) != 0) {
    fragment.defaultDuration = static_cast<std::uint32_t>(fields.Read(4));
  }
  if ((flags & kDefaultSizePresent) != 0) {
    fragment.defaultSize = static_cast<std::uint32_t>(fields.Read(4));
  }
  if ((flags & kDefaultFlagsPresent) != 0) {
    fields.Skip(4);
  }
  return fields.ok() ? std::optional(fragment) : std::nullopt;
}

// Adds the run's samples to `runs` (those of a timed track) and gives where its data ends, or
// none when the box is damaged. `start` is where the data lies without a data_offset: the
// fragment's base for its first run, else the end of the previous run's data.
std::optional<std::uint64_t> ReadTrun(ByteSpan trun, const TrackFragment& fragment,
                                      std::uint64_t start, std::vector<SampleRun>& runs) {
  FieldReader fields(trun);
  fields.Skip(1);
  const auto flags = static_cast<std::uint32_t>(fields.Read(3));
  const std::uint64_t count = fields.Read(4);
  if ((flags & kDataOffsetPresent) != 0) {
    const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(fields.Read(4)));
    if (offset < 0 && fragment.base < static_cast<std::uint64_t>(-std::int64_t{offset})) {
      return std::nullopt;
    }
    start = fragment.base + static_cast<std::uint64_t>(std::int64_t{offset});
  }
  if ((flags & kFirstSampleFlagsPresent) != 0) {
    fields.Skip(4);
  }
  const std::uint32_t perSample = flags & (kSampleDurationPresent | kSampleSizePresent |
                                           kSampleFlagsPresent | kSampleTimeOffsetPresent);
  const std::size_t sampleBytes = 4 * static_cast<std::size_t>(std::popcount(perSample));
  if (!fields.Has(count * sampleBytes)) {
    return std::nullopt;
  }
  if (sampleBytes == 0) {
    if (fragment.track) {
      runs.push_back(
          {start, count, fragment.defaultSize, fragment.defaultDuration, *fragment.track});
    }
    return start + count * fragment.defaultSize;
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    SampleRun sample{start, 1, fragment.defaultSize, fragment.defaultDuration, 0};
    if ((flags & kSampleDurationPresent) != 0) {
      sample.duration = static_cast<std::uint32_t>(fields.Read(4));
    }
    if ((flags & kSampleSizePresent) != 0) {
      sample.size = static_cast<std::uint32_t>(fields.Read(4));
    }
    fields.Skip(4 * static_cast<std::size_t>(
                        std::popcount(flags & (kSampleFlagsPresent | kSampleTimeOffsetPresent))));
    if (fragment.track) {
      sample.track = *fragment.track;
      runs.push_back(sample);
    }
    start += sample.size;
  }
  return start;
}

// A track fragment's runs; gives where its data ends, the implicit base of the next one.
std::uint64_t ReadTraf(ByteSpan traf, const TrackClocks& clocks, std::uint64_t moofStart,
                       std::uint64_t implicitBase, std::uint64_t fileOffset,
                       std::vector<SampleRun>& runs, bool& timed) {
  std::optional<TrackFragment> fragment;
  std::optional<std::uint64_t> dataEnd;
  ForEachBox(traf, [&](std::uint32_t type, ByteSpan body) {
    if (type == kTfhd) {
      fragment = ReadTfhd(body, clocks, moofStart, implicitBase, fileOffset);
      timed = timed || (fragment && fragment->track);
    } else if (type == kTrun && fragment) {
      dataEnd = ReadTrun(body, *fragment, dataEnd.value_or(fragment->base), runs);
      if (!dataEnd) {
        fragment.reset();
      }
    }
  });
  return dataEnd.value_or(fragment ? fragment->base : implicitBase);
}

// A moof's sample runs; true when one of its track fragments has a clock.
bool ReadMoof(ByteSpan moof, const TrackClocks& clocks, std::uint64_t moofStart,
              std::uint64_t fileOffset, std::vector<SampleRun>& runs) {
  bool timed = false;
  std::uint64_t implicitBase = moofStart;
  ForEachBox(moof, [&](std::uint32_t type, ByteSpan body) {
    if (type == kTraf) {
      implicitBase = ReadTraf(body, clocks, moofStart, implicitBase, fileOffset, runs, timed);
    }
  });
  return timed;
}

// A moof (or moov) larger than this is no real one; the meter stops reading rather than
// keep it.
constexpr std::uint64_t kMaxKeptBox = std::uint64_t{16} << 20;

// fMP4 fragments: the top-level boxes are walked as they stream past; moof boxes (and a moov
// when the meter has no clocks) are kept whole and read, every other box only counted.
class FragmentSpan {
 public:
  FragmentSpan(TrackClocks clocks, std::uint64_t fileOffset)
      : clocks_(std::move(clocks)), fileOffset_(fileOffset), ticks_(clocks_.size(), 0) {}

  void Take(const unsigned char* data, std::size_t size) {
    while (size > 0) {
      std::size_t used = size;
      switch (phase_) {
        case Phase::kHeader:
          used = TakeHeader(data, size);
          break;
        case Phase::kKeep:
          used = static_cast<std::size_t>(std::min<std::uint64_t>(boxLeft_, size));
          kept_.insert(kept_.end(), data, data + used);
          boxLeft_ -= used;
          break;
        case Phase::kSkip:
          used = static_cast<std::size_t>(std::min<std::uint64_t>(boxLeft_, size));
          boxLeft_ -= used;
          break;
        case Phase::kDone:
          break;
      }
      data += used;
      size -= used;
      received_ += used;
      if (boxLeft_ == 0 && (phase_ == Phase::kKeep || phase_ == Phase::kSkip)) {
        EndBox();
      }
    }
  }

  std::optional<double> Seconds() const {
    if (!timed_) {
      return std::nullopt;
    }
    std::vector<std::uint64_t> ticks = ticks_;
    for (const SampleRun& run : pending_) {
      ticks[run.track] += SamplesPresent(run, received_) * run.duration;
    }
    double longest = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      if (clocks_[i].timescale > 0) {
        longest = std::max(longest, static_cast<double>(ticks[i]) / clocks_[i].timescale);
      }
    }
    return longest;
  }

 private:
  enum class Phase { kHeader, kKeep, kSkip, kDone };

  std::size_t HeaderLength() const {
    const bool large = headerSize_ >= kBoxHeader && BigEndian(header_.data(), 4) == 1;
    return large ? kLargeBoxHeader : kBoxHeader;
  }

  std::size_t TakeHeader(const unsigned char* data, std::size_t size) {
    if (headerSize_ == 0) {
      boxStart_ = received_;
    }
    const std::size_t used = std::min(HeaderLength() - headerSize_, size);
    std::memcpy(header_.data() + headerSize_, data, used);
    headerSize_ += used;
    if (headerSize_ == HeaderLength()) {
      StartBox();
    }
    return used;
  }

  void StartBox() {
    const std::size_t length = headerSize_;
    headerSize_ = 0;
    const std::uint64_t shortSize = BigEndian(header_.data(), 4);
    const std::uint64_t size =
        length == kLargeBoxHeader ? BigEndian(header_.data() + kBoxHeader, 8) : shortSize;
    const auto type = static_cast<std::uint32_t>(BigEndian(header_.data() + 4, 4));
    // A box that runs to the end (size 0) has nothing after it to read, and one smaller
    // than its header is no box: either way the walk ends.
    if (size < length) {
      phase_ = Phase::kDone;
      return;
    }
    boxLeft_ = size - length;
    const bool keep = type == kMoof || (type == kMoov && clocks_.empty());
    if (keep && size > kMaxKeptBox) {
      phase_ = Phase::kDone;
    } else if (keep) {
      kept_.assign(header_.begin(), header_.begin() + static_cast<std::ptrdiff_t>(length));
      phase_ = Phase::kKeep;
    } else {
      phase_ = Phase::kSkip;
    }
    if (boxLeft_ == 0 && phase_ != Phase::kDone) {
      EndBox();
    }
  }

  void EndBox() {
    if (phase_ == Phase::kKeep) {
      ForEachBox(kept_, [&](std::uint32_t type, ByteSpan body) {
        if (type == kMoof) {
          TakeMoof(body);
        } else if (type == kMoov) {
          clocks_ = ReadMoov(body);
          ticks_.assign(clocks_.size(), 0);
        }
      });
    }
    phase_ = Phase::kHeader;
  }

  // The runs of earlier fragments are settled first: their samples have usually all arrived
  // by the time the next moof does, so pending_ holds about one fragment's runs.
  void TakeMoof(ByteSpan moof) {
    std::erase_if(pending_, [&](SampleRun& run) {
      const std::uint64_t present = SamplesPresent(run, received_);
      ticks_[run.track] += present * run.duration;
      run.start += present * run.size;
      run.count -= present;
      return run.count == 0;
    });
    timed_ = ReadMoof(moof, clocks_, boxStart_, fileOffset_, pending_) || timed_;
  }

  TrackClocks clocks_;
  std::uint64_t fileOffset_ = 0;      // where the segment starts in its file
  std::vector<std::uint64_t> ticks_;  // per clock: durations of the samples settled
  std::vector<SampleRun> pending_;
  bool timed_ = false;
  Phase phase_ = Phase::kHeader;
  std::array<unsigned char, kLargeBoxHeader> header_{};
  std::size_t headerSize_ = 0;
  std::uint64_t boxStart_ = 0;
  std::uint64_t boxLeft_ = 0;
  std::vector<unsigned char> kept_;
  std::uint64_t received_ = 0;
};

// An ID3v2 tag's length: "ID3", a version and revision (never 0xFF), flags, then a size of
// four 7-bit bytes counting what follows the 10-byte header; a footer (flag 0x10) adds 10.
constexpr std::size_t kId3Header = 10;

std::optional<std::uint64_t> Id3TagLength(ByteSpan head) {
  if (head.size() < kId3Header || head[0] != 'I' || head[1] != 'D' || head[2] != '3' ||
      head[3] == 0xFF || head[4] == 0xFF) {
    return std::nullopt;
  }
  std::uint64_t size = 0;
  for (std::size_t i = 6; i < kId3Header; ++i) {
    if (head[i] >= 0x80) {
      return std::nullopt;
    }
    size = size << 7 | head[i];
  }
  return kId3Header + size + ((head[5] & 0x10) != 0 ? kId3Header : 0);
}

// The first bytes read before the format is decided: enough for the sync byte of a second
// M2TS packet (at 4 + 192).
constexpr std::size_t kDetectBytes = kM2tsPrefix + kM2tsPrefix + kTsPacket + 1;

// The first bytes, and what is left of an ID3 tag being stepped over (HLS packed audio puts
// its timestamp tag first; an MP3 may carry a large one).
struct Undecided {
  std::array<unsigned char, kDetectBytes> head{};
  std::size_t size = 0;
  std::uint64_t tagLeft = 0;
};

struct Unmeasured {};

using Meter = std::variant<Undecided, Unmeasured, TransportStreamSpan, FragmentSpan, AudioSpan>;

// Two packets in a row, each with its sync byte after `prefix` bytes.
bool IsPacketsAt(ByteSpan head, std::size_t prefix) {
  const std::size_t second = prefix + prefix + kTsPacket;
  return head.size() > second && head[prefix] == kTsSync && head[second] == kTsSync;
}

// The meter for the format the first bytes show.
Meter MeterFor(ByteSpan head, const TrackClocks& clocks, std::uint64_t fileOffset) {
  if (IsPacketsAt(head, 0)) {
    return TransportStreamSpan(0);
  }
  if (IsPacketsAt(head, kM2tsPrefix)) {
    return TransportStreamSpan(kM2tsPrefix);
  }
  if (head.size() >= kBoxHeader && std::find(kFirstBoxes.begin(), kFirstBoxes.end(),
                                             BigEndian(head.data() + 4, 4)) != kFirstBoxes.end()) {
    return FragmentSpan(clocks, fileOffset);
  }
  if (head.size() >= kAudioHeader && AudioFrameAt(head.data())) {
    return AudioSpan();
  }
  return Unmeasured();
}

}  // namespace

std::optional<TrackClocks> ReadTrackClocks(const unsigned char* data, std::size_t size) {
  if (data == nullptr) {
    return std::nullopt;
  }
  return ClocksIn(ByteSpan(data, size));
}

// Whether more bytes may follow those held for detection.
enum class HeadEnd { kMoreMayCome, kLastBytes };

struct MediaSpanMeter::State {
  TrackClocks clocks;
  std::uint64_t fileOffset = 0;
  Meter meter;

  // Decides the format on the first bytes, once kDetectBytes are in or at the last bytes; an
  // ID3 tag in front is stepped over first.
  void Decide(HeadEnd end) {
    Undecided& undecided = std::get<Undecided>(meter);
    while (const std::optional<std::uint64_t> tag =
               Id3TagLength(ByteSpan(undecided.head.data(), undecided.size))) {
      if (*tag > undecided.size) {
        undecided.tagLeft = *tag - undecided.size;
        undecided.size = 0;
        return;
      }
      const auto length = static_cast<std::size_t>(*tag);
      std::memmove(undecided.head.data(), undecided.head.data() + length, undecided.size - length);
      undecided.size -= length;
      if (end == HeadEnd::kMoreMayCome) {
        return;
      }
    }
    // A copy: the meter that replaces the undecided state is fed its bytes.
    const Undecided first = undecided;
    const ByteSpan head(first.head.data(), first.size);
    meter = MeterFor(head, clocks, fileOffset);
    Feed(head.data(), head.size());
  }

  void Feed(const unsigned char* data, std::size_t size) {
    std::visit(
        [&](auto& decided) {
          if constexpr (requires { decided.Take(data, size); }) {
            decided.Take(data, size);
          }
        },
        meter);
  }
};

MediaSpanMeter::MediaSpanMeter(TrackClocks clocks, std::uint64_t fileOffset)
    : state_(std::make_unique<State>(State{std::move(clocks), fileOffset, Undecided{}})) {}

MediaSpanMeter::~MediaSpanMeter() = default;
MediaSpanMeter::MediaSpanMeter(MediaSpanMeter&& other) noexcept = default;
MediaSpanMeter& MediaSpanMeter::operator=(MediaSpanMeter&& other) noexcept = default;

void MediaSpanMeter::Take(const unsigned char* data, std::size_t size) {
  if (data == nullptr) {
    return;
  }
  while (size > 0) {
    auto* undecided = std::get_if<Undecided>(&state_->meter);
    if (undecided == nullptr) {
      state_->Feed(data, size);
      return;
    }
    std::size_t used = 0;
    if (undecided->tagLeft > 0) {
      used = static_cast<std::size_t>(std::min<std::uint64_t>(undecided->tagLeft, size));
      undecided->tagLeft -= used;
    } else {
      used = std::min(kDetectBytes - undecided->size, size);
      std::memcpy(undecided->head.data() + undecided->size, data, used);
      undecided->size += used;
      if (undecided->size == kDetectBytes) {
        state_->Decide(HeadEnd::kMoreMayCome);
      }
    }
    data += used;
    size -= used;
  }
}

std::optional<double> MediaSpanMeter::Seconds() const {
  const auto seconds = [](const Meter& meter) {
    return std::visit(
        [](const auto& decided) -> std::optional<double> {
          if constexpr (requires { decided.Seconds(); }) {
            return decided.Seconds();
          } else {
            return std::nullopt;
          }
        },
        meter);
  };
  const auto* undecided = std::get_if<Undecided>(&state_->meter);
  if (undecided == nullptr) {
    return seconds(state_->meter);
  }
  // Fewer bytes than the detection reads: decide on a copy, which holds no more than them.
  if (undecided->tagLeft > 0) {
    return std::nullopt;
  }
  State ended = *state_;
  ended.Decide(HeadEnd::kLastBytes);
  return seconds(ended.meter);
}

std::optional<double> MeasureMediaFile(const std::string& path, const TrackClocks& clocks,
                                       std::uint64_t fileOffset) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return std::nullopt;
  }
  MediaSpanMeter meter(clocks, fileOffset);
  std::vector<unsigned char> buffer(std::size_t{1} << 16);
  for (std::size_t read = 0; (read = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) {
    meter.Take(buffer.data(), read);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? std::nullopt : meter.Seconds();
}

}  // namespace vantrel
