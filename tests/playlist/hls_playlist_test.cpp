// The media playlist reader against RFC 8216 (and its second edition for #EXT-X-DEFINE), each
// case naming the section it follows; the expected values come from those sections, and where
// the RFC leaves room, from how players read the same lines.

#include "playlist/hls_playlist.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel {
namespace {

constexpr std::string_view kAddress = "http://127.0.0.1:8080/v/index.m3u8?token=a%2Fb&lang=zh";

struct ReadCase {
  const char* name;
  std::string body;                              // after "#EXTM3U\n", before "#EXT-X-ENDLIST"
  std::vector<std::string> uris;                 // the segments' URIs, variables substituted
  std::vector<std::optional<ByteRange>> ranges;  // the segments' byte ranges, when checked
  std::size_t problemLine = 0;                   // 0: no problem; else the line (from 1)
  std::string problem;                           // the problem's reason, when one
};

std::string ProblemOf(const MediaPlaylist& playlist) {
  return playlist.problem ? playlist.problem->reason : "";
}

TEST(HlsPlaylist, ReadsAsTheRfcSays) {
  const Definitions master = {{"cdn", "http://127.0.0.1:8080/cdn"}};
  const ReadCase cases[] = {
      // 4.3.2.2: without an offset the sub-range follows the previous one of the same resource.
      {"byte range continues the same file",
       "#EXT-X-BYTERANGE:100@20\n#EXTINF:1,\na.ts\n#EXTINF:1,\n#EXT-X-BYTERANGE:50\na.ts\n",
       {"a.ts", "a.ts"},
       {ByteRange{100, 20}, ByteRange{50, 120}},
       0,
       ""},
      // 4.3.2.2: after a sub-range of another resource an offset is required.
      {"byte range without offset after another file",
       "#EXT-X-BYTERANGE:100@0\n#EXTINF:1,\na.ts\n#EXT-X-BYTERANGE:50\n#EXTINF:1,\nb.ts\n",
       {"a.ts", "b.ts"},
       {},
       5,
       "#EXT-X-BYTERANGE 没有起点，而上一个分段不是同一文件的字节范围"},
      // 4.3.2.2: nor may a whole file come before.
      {"byte range without offset after a whole file",
       "#EXTINF:1,\na.ts\n#EXT-X-BYTERANGE:50\n#EXTINF:1,\na.ts\n",
       {"a.ts", "a.ts"},
       {},
       4,
       "#EXT-X-BYTERANGE 没有起点，而上一个分段不是同一文件的字节范围"},
      // The first segment of a playlist starts at 0, as every player reads it.
      {"first byte range without offset",
       "#EXT-X-BYTERANGE:50\n#EXTINF:1,\na.ts\n",
       {"a.ts"},
       {ByteRange{50, 0}},
       0,
       ""},
      // 4.3.2.2: "n@o" with o a decimal-integer; "n@" is none.
      {"empty offset",
       "#EXTINF:1,\n#EXT-X-BYTERANGE:587500@\na.ts\n",
       {"a.ts"},
       {},
       3,
       "#EXT-X-BYTERANGE 无效：587500@"},
      // 4.3.2.2: the same resource, however its URI is written.
      {"byte range continues the same file named another way",
       "#EXT-X-BYTERANGE:100@0\n#EXTINF:1,\na.ts\n#EXT-X-BYTERANGE:50\n#EXTINF:1,\n./a.ts\n",
       {"a.ts", "./a.ts"},
       {ByteRange{100, 0}, ByteRange{50, 100}},
       0,
       ""},
      // The first line that makes the playlist unusable is named, though the segment's URI
      // line after it is another.
      {"first problem by line",
       "#EXTINF:1,\n#EXT-X-BYTERANGE:0\nftp://h/a.ts\n",
       {"ftp://h/a.ts"},
       {},
       3,
       "#EXT-X-BYTERANGE 无效：0"},
      // 4.3.2.5: a map's range holds at least one byte; variables reach its quoted value.
      {"map range of no byte",
       "#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"0@0\"\n#EXTINF:1,\na.m4s\n",
       {"a.m4s"},
       {},
       2,
       "#EXT-X-MAP 的 BYTERANGE 无效：0@0"},
      {"map range from a variable",
       "#EXT-X-DEFINE:NAME=\"n\",VALUE=\"720\"\n"
       "#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"{$n}@0\"\n#EXTINF:1,\na.m4s\n",
       {"a.m4s"},
       {},
       0,
       ""},
      // 4.3.2.5: URI is required.
      {"map without URI",
       "#EXT-X-MAP:BYTERANGE=\"100@0\"\n#EXTINF:1,\na.m4s\n",
       {"a.m4s"},
       {},
       2,
       "缺少 URI 属性"},
      // 4.2: attribute names are upper case, so "uri" names no URI; 4.3.2.4: AES-128 needs one.
      {"key without URI",
       "#EXT-X-KEY:METHOD=AES-128,uri=\"k.key\"\n#EXTINF:1,\na.ts\n",
       {"a.ts"},
       {},
       2,
       "缺少 URI 属性"},
      // 4.3.2.4: a key of another KEYFORMAT is for a DRM system, not a 16-byte key file.
      {"DRM key only",
       "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://k\",KEYFORMAT=\"com.apple.streamingkeydelivery\""
       "\n#EXTINF:1,\na.ts\n",
       {"a.ts"},
       {},
       2,
       "这是受 DRM 保护的流（KEYFORMAT=com.apple.streamingkeydelivery），无法下载"},
      // 4.3.2.4: keys of several formats may apply at once; the identity one is plain HLS.
      {"DRM key beside an identity key",
       "#EXT-X-KEY:METHOD=AES-128,URI=\"k.key\"\n"
       "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://k\",KEYFORMAT=\"com.apple.streamingkeydelivery\""
       "\n#EXTINF:1,\na.ts\n",
       {"a.ts"},
       {},
       0,
       ""},
      // 4.3.2.4: METHOD=NONE ends every key, so the clear segment after it needs none.
      {"DRM key ended by NONE",
       "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://k\",KEYFORMAT=\"com.widevine\"\n"
       "#EXT-X-KEY:METHOD=NONE\n#EXTINF:1,\na.ts\n",
       {"a.ts"},
       {},
       0,
       ""},
      // Second edition 4.4.2.3: NAME/VALUE, QUERYPARAM (decoded) and IMPORT, in URI lines and
      // quoted attribute values.
      {"variables",
       "#EXT-X-DEFINE:NAME=\"host\",VALUE=\"http://127.0.0.1:8080\"\n"
       "#EXT-X-DEFINE:QUERYPARAM=\"token\"\n#EXT-X-DEFINE:IMPORT=\"cdn\"\n"
       "#EXT-X-KEY:METHOD=AES-128,URI=\"{$host}/k?t={$token}\"\n"
       "#EXTINF:1,\n{$host}/a.ts?t={$token}\n#EXTINF:1,\n{$cdn}/b.ts\n",
       {"http://127.0.0.1:8080/a.ts?t=a/b", "http://127.0.0.1:8080/cdn/b.ts"},
       {},
       0,
       ""},
      // Second edition 4.4.2.3: a reference to a name not defined fails the playlist.
      {"undefined variable",
       "#EXT-X-DEFINE:NAME=\"host\",VALUE=\"h\"\n#EXTINF:1,\nhttp://{$hots}/a.ts\n",
       {"http://{$hots}/a.ts"},
       {},
       4,
       "变量 hots 没有定义"},
      {"query parameter absent",
       "#EXT-X-DEFINE:QUERYPARAM=\"user\"\n#EXTINF:1,\na.ts\n",
       {"a.ts"},
       {},
       2,
       "播放列表地址没有查询参数 user"},
      {"import absent from the master",
       "#EXT-X-DEFINE:IMPORT=\"host\"\n#EXTINF:1,\na.ts\n",
       {"a.ts"},
       {},
       2,
       "变量 host 没有在主播放列表中定义"},
      {"defined twice",
       "#EXT-X-DEFINE:NAME=\"a\",VALUE=\"1\"\n#EXT-X-DEFINE:NAME=\"a\",VALUE=\"2\"\n"
       "#EXTINF:1,\na.ts\n",
       {"a.ts"},
       {},
       3,
       "变量 a 重复定义"},
      // Without any #EXT-X-DEFINE the text is taken as written, as players take it.
      {"braces without definitions", "#EXTINF:1,\na.ts?id={$id}\n", {"a.ts?id={$id}"}, {}, 0, ""},
      // Only http(s) addresses can be fetched.
      {"segment of another scheme",
       "#EXTINF:1,\nftp://h/a.ts\n",
       {"ftp://h/a.ts"},
       {},
       3,
       "地址无法下载（只能下载 http 和 https 地址）：ftp://h/a.ts"},
      {"key of another scheme",
       "#EXT-X-KEY:METHOD=AES-128,URI=\"data:,0123456789abcdef\"\n"
       "#EXTINF:1,\na.ts\n",
       {"a.ts"},
       {},
       2,
       "地址无法下载（只能下载 http 和 https 地址）：data:,0123456789abcdef"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MediaPlaylist playlist = ReadMediaPlaylist("#EXTM3U\n" + c.body + "#EXT-X-ENDLIST\n",
                                                     {.address = kAddress, .imported = &master});
    std::vector<std::string> uris;
    for (const MediaSegment& segment : playlist.segments) {
      uris.push_back(segment.uri);
    }
    EXPECT_EQ(uris, c.uris);
    EXPECT_EQ(ProblemOf(playlist), c.problem);
    EXPECT_EQ(playlist.problem ? playlist.problem->line : 0, c.problemLine);
    for (std::size_t i = 0; i < c.ranges.size() && i < playlist.segments.size(); ++i) {
      EXPECT_EQ(playlist.segments[i].byteRange, c.ranges[i]) << i;
    }
  }
}

// A value of 1 MiB used 200 times on each of 1000 lines would be 200 GiB of addresses: what
// variables add is bounded, and past it the playlist is refused.
TEST(HlsPlaylist, VariablesCannotBlowAPlaylistUp) {
  std::string text =
      "#EXTM3U\n#EXT-X-DEFINE:NAME=\"v\",VALUE=\"" + std::string(1 << 20, 'a') + "\"\n";
  std::string references;
  for (int i = 0; i < 200; ++i) {
    references += "{$v}";
  }
  for (int i = 0; i < 1000; ++i) {
    text += "#EXTINF:1,\nhttp://h/" + references + "\n";
  }
  const MediaPlaylist playlist = ReadMediaPlaylist(text + "#EXT-X-ENDLIST\n");
  ASSERT_TRUE(playlist.problem);
  EXPECT_EQ(playlist.problem->reason, "变量替换后的内容过大");
  std::size_t total = 0;
  for (const MediaSegment& segment : playlist.segments) {
    total += segment.uri.size();
  }
  EXPECT_LT(total, std::size_t{200} << 20);
}

TEST(HlsPlaylist, AMasterDefinesWhatItsPlaylistsImport) {
  const MasterPlaylist master = ReadMasterPlaylist(
      "#EXTM3U\n#EXT-X-DEFINE:NAME=\"path\",VALUE=\"hd\"\n#EXT-X-DEFINE:QUERYPARAM=\"lang\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1\n{$path}/index.m3u8?l={$lang}\n",
      {.address = kAddress});
  EXPECT_FALSE(master.problem);
  ASSERT_EQ(master.variants.size(), 1u);
  EXPECT_EQ(master.variants[0].uri, "hd/index.m3u8?l=zh");
  EXPECT_EQ(master.definitions, (Definitions{{"path", "hd"}, {"lang", "zh"}}));
}

// A title to name the download by: the master's session data "com.apple.hls.title" (RFC 8216
// 4.3.4.4 and Apple's HLS authoring keys), else an extended M3U "#PLAYLIST:" line.
TEST(HlsPlaylist, TitlesFromSessionDataOrThePlaylistLine) {
  const MasterPlaylist master = ReadMasterPlaylist(
      "#EXTM3U\n#PLAYLIST:Other\n"
      "#EXT-X-SESSION-DATA:DATA-ID=\"com.example.x\",VALUE=\"no title\"\n"
      "#EXT-X-SESSION-DATA:DATA-ID=\"com.apple.hls.title\",VALUE=\"第 1 集\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n",
      {.address = kAddress});
  EXPECT_EQ(master.title, "第 1 集");
  const MediaPlaylist media = ReadMediaPlaylist(
      "#EXTM3U\n#PLAYLIST: Lecture 3 \n#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n", {.address = kAddress});
  EXPECT_EQ(media.title, "Lecture 3");
  EXPECT_EQ(ReadMediaPlaylist("#EXTM3U\n#EXTINF:1,\na.ts\n", {.address = kAddress}).title, "");
}

// A key per segment, as some packagers write: every distinct key once, each segment with its
// own, and as many keys as lines that set one.
TEST(HlsPlaylist, AKeyPerSegment) {
  std::string text = "#EXTM3U\n";
  for (int i = 0; i < 2000; ++i) {
    text += "#EXT-X-KEY:METHOD=AES-128,URI=\"k" + std::to_string(i % 1000) + ".key\"\n";
    text += "#EXTINF:1,\ns" + std::to_string(i) + ".ts\n";
  }
  const MediaPlaylist playlist = ReadMediaPlaylist(text + "#EXT-X-ENDLIST\n");
  ASSERT_EQ(playlist.segments.size(), 2000u);
  EXPECT_EQ(playlist.keys.size(), 1000u);
  EXPECT_EQ(playlist.segments[1500].key, 500u);
  EXPECT_EQ(playlist.keys[500].uri, "k500.key");
}

}  // namespace
}  // namespace vantrel
