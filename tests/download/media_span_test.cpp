// The media span meter over real pieces made at test time by ffmpeg, measured against what
// ffprobe reads from the same pieces.

#include "download/media_span.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "support/stream_maker.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::ReadFileBytes;
using test::Succeeds;
using test::TempDir;
using test::WriteFileBytes;

// About one frame: a video frame at 10 frames/s, a few audio frames.
constexpr double kFrameTolerance = 0.1;

const std::vector<std::string> kFfmpeg = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};

std::vector<std::string> Join(std::vector<std::string> first,
                              const std::vector<std::string>& rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

// Four seconds of H.264 video at 25 frames/s with a tone, in MPEG-TS packets.
bool MakeTransportStream(const std::string& file, const std::vector<std::string>& options) {
  return Succeeds(
      Join(Join(kFfmpeg, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=48000", "-t", "4", "-c:v", "libx264",
                          "-preset", "ultrafast", "-pix_fmt", "yuv420p"}),
           Join(options, {file})));
}

std::string Output(const std::vector<std::string>& arguments, const TempDir& dir) {
  const std::string file = dir.File("output.txt");
  return RunProgram(arguments, {.outputFile = file}).exitCode == 0 ? ReadFileBytes(file) : "";
}

// What ffprobe reads the file to hold: per stream the sum of its packets' durations, and the
// longest stream. (The format duration would count an fMP4 fragment from the stream's start.)
double ProbeSpan(const std::string& file) {
  const TempDir scratch;
  std::istringstream lines(Output({"ffprobe", "-v", "error", "-show_entries",
                                   "packet=stream_index,duration_time", "-of", "csv=p=0", file},
                                  scratch));
  std::vector<double> streams;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t comma = line.find(',');
    const auto stream = static_cast<std::size_t>(std::atoi(line.c_str()));
    streams.resize(std::max(streams.size(), stream + 1));
    streams[stream] += comma == std::string::npos ? 0 : std::atof(line.c_str() + comma + 1);
  }
  return streams.empty() ? -1 : *std::max_element(streams.begin(), streams.end());
}

const unsigned char* Data(const std::string& bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

TrackClocks ClocksOf(const std::string& init) {
  return ReadTrackClocks(Data(init), init.size()).value_or(TrackClocks{});
}

// The bytes fed to a fresh meter `chunk` bytes at a time (0: all at once).
std::optional<double> Measure(const std::string& bytes, const TrackClocks& clocks,
                              std::size_t chunk = 0) {
  MediaSpanMeter meter(clocks);
  const std::size_t step = chunk == 0 ? std::max<std::size_t>(bytes.size(), 1) : chunk;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    meter.Take(Data(bytes) + at, std::min(step, bytes.size() - at));
  }
  return meter.Seconds();
}

// Where the first top-level box of the type ends, or 0.
std::size_t EndOfBox(const std::string& bytes, const std::string& type) {
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      size = size << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    if (size < 8) {
      return 0;
    }
    if (bytes.compare(at + 4, 4, type) == 0) {
      return at + size;
    }
    at += size;
  }
  return 0;
}

// The length of the ID3 tag at the start: its 10-byte header and the syncsafe size in it.
std::size_t Id3Length(const std::string& bytes) {
  std::size_t size = 0;
  for (std::size_t i = 6; i < 10; ++i) {
    size = size << 7 | static_cast<unsigned char>(bytes[i]);
  }
  return 10 + size;
}

struct Piece {
  std::string what;
  std::string bytes;
  TrackClocks clocks;
  double probed = 0;  // ffprobe's span of the piece
};

class MediaSpan : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    const std::string& d = dir_->path();
    std::filesystem::create_directories(d + "/hls");
    std::filesystem::create_directories(d + "/fmp4");
    const std::vector<std::string> h264Aac = {"-c:a", "aac", "-f", "mpegts"};
    made_ = MakeTransportStream(d + "/av.ts", h264Aac) &&
            // 95442 s is 1.7 s short of 2^33 ticks of 90 kHz: the time stamps wrap inside.
            MakeTransportStream(d + "/wrap.ts", Join(h264Aac, {"-output_ts_offset", "95442"})) &&
            MakeTransportStream(d + "/av.m2ts",
                                {"-c:a", "mp2", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}) &&
            test::MakeStream(d + "/hls") && test::MakeFmp4Stream(d + "/fmp4") &&
            test::MakeAudioPieces(d, 2);
    if (made_) {
      // ffprobe reads an fMP4 fragment only behind its init section.
      const std::string init = Read("fmp4/init.mp4");
      for (const char* segment : {"seg-0", "seg-3"}) {
        WriteFileBytes(dir_->File(std::string("fmp4/") + segment + ".mp4"),
                       init + Read(std::string("fmp4/") + segment + ".m4s"));
      }
    }
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::string Read(const std::string& name) { return ReadFileBytes(dir_->File(name)); }

  static Piece Probed(const std::string& name, const std::string& probedName = "",
                      TrackClocks clocks = {}) {
    return {name, Read(name), std::move(clocks),
            ProbeSpan(dir_->File(probedName.empty() ? name : probedName))};
  }

  // One piece of every kind measured, with ffprobe's span of it.
  static std::vector<Piece> Pieces() {
    const TrackClocks clocks = ClocksOf(Read("fmp4/init.mp4"));
    std::vector<Piece> pieces = {
        Probed("av.ts"),
        Probed("wrap.ts"),
        Probed("av.m2ts"),
        Probed("hls/seg-0.ts"),
        Probed("hls/seg-2.ts"),  // the stream's last segment
        Probed("fmp4/seg-0.m4s", "fmp4/seg-0.mp4", clocks),
        Probed("fmp4/seg-3.m4s", "fmp4/seg-3.mp4", clocks),
        Probed("adts.aac"),
        Probed("audio.mp3"),
        Probed("audio.mp2"),
        Probed("audio.ac3"),
        Probed("audio.eac3"),
        Probed("packed.aac"),
    };
    // Junk between packets is stepped over: the same span as without it.
    Piece junk = pieces[0];
    junk.what = "av.ts with junk between its packets";
    junk.bytes.insert(50 * 188, std::string(100, '\0') + "\x47 junk");
    pieces.push_back(junk);
    return pieces;
  }

  static std::unique_ptr<TempDir> dir_;
  static bool made_;
};

std::unique_ptr<TempDir> MediaSpan::dir_;
bool MediaSpan::made_ = false;

TEST_F(MediaSpan, WholePiecesMeasureWhatFfprobeReadsInAnyChunks) {
  ASSERT_TRUE(made_) << "ffmpeg failed";
  for (const Piece& piece : Pieces()) {
    SCOPED_TRACE(piece.what);
    ASSERT_GT(piece.probed, 0.5);
    const std::optional<double> whole = Measure(piece.bytes, piece.clocks);
    ASSERT_TRUE(whole.has_value());
    EXPECT_NEAR(*whole, piece.probed, kFrameTolerance);
    for (const std::size_t chunk : {1, 7, 188, 4096}) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(Measure(piece.bytes, piece.clocks, chunk), whole);
    }
  }
}

TEST_F(MediaSpan, PiecesCutShortMeasureLess) {
  ASSERT_TRUE(made_) << "ffmpeg failed";
  for (const Piece& piece : Pieces()) {
    SCOPED_TRACE(piece.what);
    // A fifth of the bytes, ending inside a packet or frame.
    const std::string cut = piece.bytes.substr(0, piece.bytes.size() / 5 + 3);
    const std::optional<double> seconds = Measure(cut, piece.clocks, 4096);
    EXPECT_LE(seconds.value_or(0), piece.probed / 2);
  }
}

TEST_F(MediaSpan, FragmentCountsOnlyTheSamplesThatArrived) {
  ASSERT_TRUE(made_) << "ffmpeg failed";
  const Piece piece = Probed("fmp4/seg-0.m4s", "fmp4/seg-0.mp4", ClocksOf(Read("fmp4/init.mp4")));
  const std::size_t moofEnd = EndOfBox(piece.bytes, "moof");
  ASSERT_GT(moofEnd, 0U);
  const double whole = Measure(piece.bytes, piece.clocks).value_or(0);
  struct Case {
    const char* what;
    std::size_t size;
    double low;
    double high;
  };
  const Case cases[] = {
      {"moof and the mdat header only", moofEnd + 8, 0, 0},
      {"one byte short: the last sample is missing", piece.bytes.size() - 1,
       whole - kFrameTolerance, whole - 0.001},
      {"the whole fragment", piece.bytes.size(), piece.probed - kFrameTolerance,
       piece.probed + kFrameTolerance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<double> seconds = Measure(piece.bytes.substr(0, c.size), piece.clocks, 7);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_GE(*seconds, c.low);
    EXPECT_LE(*seconds, c.high);
  }
}

TEST_F(MediaSpan, FragmentsNeedTheClocksOfTheirInitSection) {
  ASSERT_TRUE(made_) << "ffmpeg failed";
  const std::string init = Read("fmp4/init.mp4");
  const std::string segment = Read("fmp4/seg-0.m4s");
  const TrackClocks clocks = ClocksOf(init);
  // ffprobe's time base of each stream is 1 / its track's timescale.
  const TempDir scratch;
  std::string timeBases;
  for (const TrackClock& clock : clocks) {
    timeBases += "1/" + std::to_string(clock.timescale) + "\n";
  }
  EXPECT_EQ(timeBases, Output({"ffprobe", "-v", "error", "-show_entries", "stream=time_base", "-of",
                               "csv=p=0", dir_->File("fmp4/init.mp4")},
                              scratch));
  EXPECT_EQ(ReadTrackClocks(Data(segment), segment.size()), std::nullopt);
  TrackClocks strangers = clocks;
  for (TrackClock& clock : strangers) {
    clock.trackId += 100;
  }
  EXPECT_EQ(Measure(segment, {}), std::nullopt);
  EXPECT_EQ(Measure(segment, strangers), std::nullopt);
  // A segment that carries its own moov needs no clocks given.
  EXPECT_EQ(Measure(init + segment, {}), Measure(segment, clocks));
}

// ffmpeg's fragmented MP4 places each fragment's samples by an explicit base data offset into
// the whole file (ISO/IEC 14496-12 8.8.7): a fragment taken as a byte range of that file is
// measured from where the range starts.
TEST_F(MediaSpan, FragmentsWithOffsetsIntoTheirFile) {
  const std::string file = dir_->File("fragmented.mp4");
  ASSERT_TRUE(
      Succeeds(Join(kFfmpeg, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "3",
                              "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-movflags",
                              "frag_keyframe+empty_moov", "-f", "mp4", file})));
  const std::string whole = ReadFileBytes(file);
  const std::size_t moovEnd = EndOfBox(whole, "moov");
  ASSERT_GT(moovEnd, 0u);
  const TrackClocks clocks = ClocksOf(whole.substr(0, moovEnd));
  const std::string fragments = whole.substr(moovEnd);
  const double probed = ProbeSpan(file);
  ASSERT_GT(probed, 2.5);
  MediaSpanMeter inPlace(clocks, moovEnd);
  inPlace.Take(Data(fragments), fragments.size());
  ASSERT_TRUE(inPlace.Seconds());
  EXPECT_NEAR(*inPlace.Seconds(), probed, kFrameTolerance);
  // The whole file from its start needs no offset.
  const std::optional<double> fromStart = Measure(whole, {});
  ASSERT_TRUE(fromStart);
  EXPECT_NEAR(*fromStart, probed, kFrameTolerance);
}

TEST_F(MediaSpan, OtherBytesGiveNone) {
  ASSERT_TRUE(made_) << "ffmpeg failed";
  std::string junk;
  for (int i = 0; i < 5000; ++i) {
    junk += static_cast<char>((i * 7919 + i / 13) & 0xFF);
  }
  const std::string ts = Read("av.ts");
  const std::string packed = Read("packed.aac");
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"WebVTT", "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nHello\n"},
      {"HTML", "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head></html>\n"},
      {"empty", ""},
      {"junk", junk},
      {"TS with no PES: its PAT and PMT", ts.substr(0, 2 * 188)},
      {"init section alone", Read("fmp4/init.mp4")},
      {"ID3 tag alone", packed.substr(0, Id3Length(packed))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Measure(c.bytes, {}), std::nullopt);
    EXPECT_EQ(Measure(c.bytes, {}, 1), std::nullopt);
  }
}

}  // namespace
}  // namespace vantrel
