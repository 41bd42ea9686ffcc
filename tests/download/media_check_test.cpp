// The media check over the first bytes of real pieces: media made at test time by ffmpeg (its
// HLS muxer, its raw audio muxers, its WebVTT writer) and the bodies servers send instead.

#include "download/media_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/process.h"
#include "support/stream_maker.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

using test::Succeeds;

// Builds one folder of real media once for the suite: a TS and an fMP4 HLS stream, audio pieces,
// an M2TS with 192-byte packets, and a WebVTT file converted from a one-cue SRT. made_ tells each
// test whether every step worked.
class MediaCheck : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    const std::string& d = dir_->path();
    std::filesystem::create_directories(d + "/ts");
    std::filesystem::create_directories(d + "/fmp4");
    WriteFileBytes(d + "/cue.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n");
    // The && chain stops at the first failure, leaving made_ false and the later files unmade.
    made_ = test::MakeStream(d + "/ts") && test::MakeFmp4Stream(d + "/fmp4") &&
            test::MakeAudioPieces(d, 1) &&
            test::MakeTone(d + "/audio.m2ts", 1,
                           {"-c:a", "mp2", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}) &&
            Succeeds({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", d + "/cue.srt", "-f",
                      "webvtt", d + "/cue.vtt"});
  }
  // Deletes the folder and everything made in it.
  static void TearDownTestSuite() { dir_.reset(); }

  static std::string Read(const std::string& name) { return ReadFileBytes(dir_->File(name)); }

  static std::unique_ptr<TempDir> dir_;
  static bool made_;
};

std::unique_ptr<TempDir> MediaCheck::dir_;
bool MediaCheck::made_ = false;

// Checks a whole piece as a worker does: its first min(kMediaCheckBytes, size) bytes.
std::optional<std::string_view> ProblemOf(EntryKind kind, const std::string& piece) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
  // The checked length and the whole size are passed separately; a 100-byte piece is checked on
  // all 100 bytes with size 100.
  return MediaProblem(kind, bytes, std::min(kMediaCheckBytes, piece.size()), piece.size());
}

// The length of the ID3 tag at the start: its 10-byte header and the syncsafe size in it.
std::size_t Id3Length(const std::string& bytes) {
  std::size_t size = 0;
  // Bytes 6 to 9 add seven bits each, high byte first; e.g. 00 00 02 01 gives 2*128+1 = 257, so
  // the tag spans 267 bytes.
  for (std::size_t i = 6; i < 10; ++i) {
    size = size << 7 | static_cast<unsigned char>(bytes[i]);
  }
  return 10 + size;
}

TEST_F(MediaCheck, FirstBytesOfRealPieces) {
  ASSERT_TRUE(made_) << "ffmpeg failed";
  const std::string ts = Read("ts/seg-0.ts");
  std::string brokenTs = ts;
  // Zeroing byte 188 breaks the sync byte of the second packet.
  brokenTs[188] = 0;
  const std::string packed = Read("packed.aac");
  // The tag alone, cut from the front of packed.aac.
  const std::string tag = packed.substr(0, Id3Length(packed));
  // At offset 20: the 10-byte tag header plus the 10-byte header of the frame holding this owner
  // string.
  ASSERT_EQ(tag.find("com.apple.streaming.transportStreamTimestamp"), 10U + 10U);
  const std::string html =
      "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n"
      "<body><h1>Not Found</h1></body></html>\n";

  struct Case {
    const char* what;
    EntryKind kind;
    std::string piece;
    std::optional<std::string_view> problem;
  };
  // Real media of every kind passes. HTML, JSON, empty bodies, broken or short TS, and an ID3 tag
  // with nothing or HTML behind it are not media. Inits accept fMP4 or a TS PAT and PMT but refuse
  // a cut box, ADTS or HTML. Keys must be exactly 16 bytes, and playlists must start with #EXTM3U
  // after any byte order mark and blanks.
  const Case cases[] = {
      {"MPEG-TS segment from ffmpeg's HLS muxer", EntryKind::kSegment, ts, std::nullopt},
      {"fMP4 fragment from ffmpeg's HLS muxer", EntryKind::kSegment, Read("fmp4/seg-0.m4s"),
       std::nullopt},
      {"M2TS (192-byte packets)", EntryKind::kSegment, Read("audio.m2ts"), std::nullopt},
      {"ADTS AAC", EntryKind::kSegment, Read("adts.aac"), std::nullopt},
      {"AC-3", EntryKind::kSegment, Read("audio.ac3"), std::nullopt},
      {"E-AC-3", EntryKind::kSegment, Read("audio.eac3"), std::nullopt},
      {"MP2", EntryKind::kSegment, Read("audio.mp2"), std::nullopt},
      {"MP3 behind its ID3 tag", EntryKind::kSegment, Read("audio.mp3"), std::nullopt},
      {"packed audio behind its ID3 timestamp tag", EntryKind::kSegment, packed, std::nullopt},
      {"WebVTT", EntryKind::kSegment, Read("cue.vtt"), std::nullopt},
      // ISO BMFF: a box whose 32-bit size is 1 has its size in the 64 bits after the type.
      {"mdat with a 64-bit size", EntryKind::kSegment,
       std::string("\0\0\0\1mdat\0\0\0\0\0\0\0\x18", 16) + std::string(8, 'x'), std::nullopt},
      {"HTML page", EntryKind::kSegment, html, kNotMediaReason},
      {"bare HTML", EntryKind::kSegment, "<html>\r\n<head><title>403 Forbidden</title></head>",
       kNotMediaReason},
      {"JSON error", EntryKind::kSegment, R"({"code":404,"message":"segment not found"})",
       kNotMediaReason},
      {"empty body", EntryKind::kSegment, "", kNotMediaReason},
      {"TS with its second sync byte broken", EntryKind::kSegment, brokenTs, kNotMediaReason},
      {"TS shorter than a packet", EntryKind::kSegment, ts.substr(0, 100), kNotMediaReason},
      {"ID3 tag with nothing after it", EntryKind::kSegment, tag, kNotMediaReason},
      {"ID3 tag before an HTML page", EntryKind::kSegment, tag + html, kNotMediaReason},
      {"fMP4 init from ffmpeg's HLS muxer", EntryKind::kInit, Read("fmp4/init.mp4"), std::nullopt},
      {"TS init: the PAT and PMT packets", EntryKind::kInit, ts.substr(0, 2 * 188), std::nullopt},
      {"init cut inside its first box", EntryKind::kInit, Read("fmp4/init.mp4").substr(0, 20),
       kNotMediaReason},
      {"ADTS as init", EntryKind::kInit, Read("adts.aac"), kNotMediaReason},
      {"HTML as init", EntryKind::kInit, html, kNotMediaReason},
      {"empty init", EntryKind::kInit, "", kNotMediaReason},
      {"16-byte key", EntryKind::kKey, "0123456789abcdef", std::nullopt},
      {"15-byte key", EntryKind::kKey, "0123456789abcde", kKeyLengthReason},
      {"17-byte key", EntryKind::kKey, "0123456789abcdef\n", kKeyLengthReason},
      {"HTML as key", EntryKind::kKey, html, kKeyLengthReason},
      {"playlist", EntryKind::kPlaylist, Read("ts/index.m3u8"), std::nullopt},
      {"playlist after a byte order mark and blanks", EntryKind::kPlaylist,
       "\xEF\xBB\xBF \r\n#EXTM3U\r\n#EXT-X-VERSION:3\r\n", std::nullopt},
      {"HTML as playlist", EntryKind::kPlaylist, html, kNotPlaylistReason},
      {"playlist without its header", EntryKind::kPlaylist, "#EXTINF:1,\nseg-0.ts\n",
       kNotPlaylistReason},
      {"empty playlist", EntryKind::kPlaylist, "", kNotPlaylistReason},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares the optional reason itself, so a case expecting none also fails on any reason
    // given.
    EXPECT_EQ(ProblemOf(c.kind, c.piece), c.problem);
  }
}

// Of the lengths tried, only 16 is a key length; 0, 15 and 17 are not.
TEST(MediaCheckKey, IsKeyLength) {
  EXPECT_TRUE(IsKeyLength(16));
  EXPECT_FALSE(IsKeyLength(0));
  EXPECT_FALSE(IsKeyLength(15));
  EXPECT_FALSE(IsKeyLength(17));
}

}  // namespace
}  // namespace vantrel
