// Inputs that once showed faults in reading, naming and resolving (tests/data/fuzz-findings,
// its README says what each is): each now reads as RFC 8216 and RFC 3986 say.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/gbk.h"
#include "playlist/download_plan.h"
#include "playlist/hls_playlist.h"
#include "playlist/resolve_playlist.h"
#include "playlist/segment_file_name.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

std::string Finding(const std::string& name) {
  std::ifstream file(std::string(VANTREL_FINDINGS_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

std::vector<std::string> SegmentUris(const MediaPlaylist& playlist) {
  std::vector<std::string> uris;
  for (const MediaSegment& segment : playlist.segments) {
    uris.push_back(segment.uri);
  }
  return uris;
}

TEST(OutsideInput, LinesBreakAtEveryLineFeed) {
  // A UTF-8 title ends in a byte of 0x80 or more; the line feed after it still ends the line.
  EXPECT_EQ(
      SegmentUris(ReadMediaPlaylist(Finding("utf8-title.m3u8"))),
      (std::vector<std::string>{"http://127.0.0.1:8080/v/a.ts", "http://127.0.0.1:8080/v/b.ts"}));
  for (const MediaSegment& segment :
       ReadMediaPlaylist(Finding("lf-after-high-byte.bin")).segments) {
    EXPECT_EQ(segment.uri.find('\n'), std::string::npos);
  }
  // Surrounding blanks are no part of a URI line.
  EXPECT_EQ(SegmentUris(ReadMediaPlaylist("#EXTM3U\n#EXTINF:1,\nhttp://example.com/00001.ts \n")),
            std::vector<std::string>{"http://example.com/00001.ts"});
}

TEST(OutsideInput, ATagBetweenExtinfAndItsAddressStaysATag) {
  const MediaPlaylist playlist = ReadMediaPlaylist(Finding("key-after-extinf.m3u8"));
  EXPECT_EQ(SegmentUris(playlist), (std::vector<std::string>{"a.ts", "b.ts"}));
  ASSERT_EQ(playlist.keys.size(), 1u);
  EXPECT_EQ(playlist.keys[0].uri, "k.bin");
  EXPECT_EQ(playlist.segments[0].key, 0u);
  EXPECT_EQ(playlist.segments[1].key, 0u);
}

TEST(OutsideInput, DurationsAreDecimalNumbersOfSeconds) {
  // RFC 8216 durations are decimal-floating-point; a sign, "inf", "nan" or a number past any
  // video's length is no duration and reads as an absent one (0), never as an infinity.
  const struct {
    std::string written;
    double read;
  } cases[] = {
      {"10", 10},     {"9.97667", 9.97667},
      {" 4.5 ", 4.5}, {"6 title", 6},
      {"inf", 0},     {"nan", 0},
      {"-5", 0},      {"x", 0},
      {"", 0},        {std::string(400, '9'), 0},
  };
  for (const auto& c : cases) {
    const MediaPlaylist playlist =
        ReadMediaPlaylist("#EXTM3U\n#EXT-X-TARGETDURATION:" + c.written + "\n#EXTINF:" + c.written +
                          ",\na.ts\n#EXT-X-ENDLIST\n");
    ASSERT_EQ(playlist.segments.size(), 1u);
    EXPECT_DOUBLE_EQ(playlist.segments[0].duration, c.read) << c.written;
    EXPECT_DOUBLE_EQ(playlist.targetDuration, c.read) << c.written;
  }
}

// The finding read as the answer to a playlist address, its log lines kept in `log`.
ResolvedPlaylist ResolveFinding(const std::string& name, std::vector<std::string>& log) {
  const std::string body = Finding(name);
  return ResolvePlaylist(
      "http://127.0.0.1:8080/v/index.m3u8", 0,
      [&](std::string_view) {
        return PlaylistAnswer{Bytes(body.begin(), body.end()), {}, {}};
      },
      [&](std::string_view line) { log.push_back(std::string(line)); });
}

TEST(OutsideInput, APlaylistWithANulIsRefused) {
  std::vector<std::string> log;
  const ResolvedPlaylist r = ResolveFinding("nul-then-entry.m3u8", log);
  EXPECT_EQ(r.result, -1);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "播放列表含有控制字符（如 NUL），不是文本播放列表，无法读取");
}

// A segment address that cannot be fetched (another scheme, a CR inside the line) refuses the
// playlist when it is read, naming the line, instead of a task whose entry fails every attempt.
TEST(OutsideInput, AnAddressThatCannotBeFetchedRefusesThePlaylist) {
  const struct {
    const char* file;
    std::string failure;
  } cases[] = {
      {"ftp-segment.m3u8",
       "播放列表第 4 行：地址无法下载（只能下载 http 和 https 地址）：ftp://h/a.ts"},
      {"cr-inside-uri-line.m3u8",
       "播放列表第 5 行：地址无法下载（只能下载 http 和 https 地址）：b.ts\\x0Dc.ts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> log;
    const ResolvedPlaylist r = ResolveFinding(c.file, log);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.failure, c.failure);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), c.failure);
  }
}

TEST(OutsideInput, ALongCjkNameFitsTheFileSystem) {
  // The finding holds its name in GBK; a playlist is UTF-8, where each character takes three
  // bytes instead of two.
  const MediaPlaylist playlist = ReadMediaPlaylist(FromGbk(Finding("long-cjk-name.m3u8")));
  const DownloadPlan plan = PlanDownload({{"http://127.0.0.1:8080/v/index.m3u8", playlist}});
  const std::vector<std::string> names = LocalEntryNames(plan.entries);
  ASSERT_EQ(names.size(), 2u);
  const std::string& onDisk = names[1];
  EXPECT_LE(onDisk.size(), 200u);
  EXPECT_TRUE(onDisk.ends_with(".ts")) << onDisk;
  EXPECT_NE(onDisk.find("视频视频"), std::string::npos) << onDisk;  // cut, not mangled
  test::TempDir folder;
  std::ofstream file(folder.File(onDisk));
  EXPECT_TRUE(file.good()) << "the file system refused " << onDisk;
}

// Whatever the bytes, a local name is one file inside the task folder, and two names are two
// files.
TEST(OutsideInput, NamesKeepTheirInvariantsForAnyBytes) {
  const std::string cases[] = {"\x81/..",
                               "\xFE\x0A.ts",
                               "\x81",
                               "..",
                               ".",
                               "a\x7F"
                               "b",
                               "\xFF\xFF/\x00x"};
  for (const std::string& raw : cases) {
    const std::string name = std::string(SafeFileName(raw));
    SCOPED_TRACE(name);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
    for (const char c : name) {
      EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    }
  }
  // Two byte strings that are no GB18030 characters both become U+FFFD on disk.
  const std::vector<std::string> names =
      UniqueFileNames({"\xFE\x30\xFE\x30.ts", "\xFE\x31\xFE\x31.ts"}, {});
  EXPECT_NE(std::string(names[0]), std::string(names[1]));
  const std::vector<std::string> cased = UniqueFileNames({"Seg.ts", "seg.TS"}, {});
  EXPECT_NE(ToLower(cased[0]), ToLower(cased[1]));
}

}  // namespace
}  // namespace vantrel
