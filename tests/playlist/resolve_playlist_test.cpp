/*
 * Tests ResolvePlaylist end to end against a local HTTP server, through the real net::Fetch
 * client. The fixture scripts the server's answers and wraps each fetch so that it records the
 * address asked for. It turns every net::Response into a PlaylistAnswer and collects the log lines
 * passed to the log callback. The tests check the result count, the segment and rendition
 * addresses, the exact log sequence and how often each path was requested. They cover media and
 * master playlists, audio and subtitle renditions, refusals, empty-answer retries and the wording
 * of failure reasons.
 */
#include "playlist/resolve_playlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "net/fetch.h"
#include "support/local_server.h"

namespace vantrel {
namespace {

using test::LocalServer;
using test::ScriptedResponse;

// Runs ResolvePlaylist against the local server through the real HTTP client, recording the
// log lines (in UTF-8) and every address fetched. An answer is what the session makes of a
// response: the body when it is whole, else the client's reason.
class ResolvePlaylistTest : public ::testing::Test {
 protected:
  // Every test talks to this server, so a server that failed to start stops the test here rather
  // than in each request.
  void SetUp() override { ASSERT_TRUE(server.ok()); }

  // Scripts a single plain answer for the path. The live-subtitle step re-serves /s/video.m3u8
  // without a reset and sees the new body, so a later call for the same path replaces the earlier
  // one.
  void Serve(const std::string& path, const std::string& body) {
    ScriptedResponse answer;
    answer.body = body;
    server.Script(path, {answer});
  }

  // Clears log and fetched first, so each call's checks see only the lines and addresses of that
  // call. Request counts on the server are not cleared and keep adding up until server.Reset().
  ResolvedPlaylist Resolve(const std::string& url, const StreamChoice& streams = {}) {
    log.clear();
    fetched.clear();
    // The pushes to fetched are made under the mutex, so the recording stays consistent if
    // ResolvePlaylist fetches from more than one thread.
    const FetchFunction fetch = [&](std::string_view address) {
      {
        std::lock_guard lock(mutex);
        fetched.push_back(std::string(address));
      }
      // Uses the fixture's timeouts, so a test that lowers them changes every fetch of the
      // following Resolve calls.
      net::Response response = net::Fetch({.url = std::string(address), .timeouts = timeouts});
      const net::HeaderField* type = response.fields.Find("Content-Type");
      // The address is the final URL after redirects, which is why a redirected subtitle playlist
      // reports the /cdn/ address. whyEmpty stays empty for a complete response and otherwise
      // carries the client's reason. contentType is empty when the header is absent.
      return PlaylistAnswer{.body = std::move(response.body),
                            .address = response.finalUrl,
                            .failure = {},
                            .whyEmpty = response.complete() ? "" : response.reason,
                            .contentType = type ? type->value : ""};
    };
    return ResolvePlaylist(
        std::string(url), retries, fetch,
        [&](std::string_view line) { log.push_back(std::string(line)); }, {}, streams);
  }

  LocalServer server;
  // Counts the extra requests made after an empty first answer: with 3 there are 4 requests in
  // all, and with 0 there is 1.
  int retries = 5;  // the window's default
  // Default timeouts; ReasonsSayWhatHappened lowers both to one second so its stalled-server case
  // ends quickly.
  net::Timeouts timeouts{};
  std::mutex mutex;
  std::vector<std::string> log;
  std::vector<std::string> fetched;
};

// Keeps each segment's URI as written in the playlist, unresolved and in playlist order.
std::vector<std::string> SegmentUris(const ResolvedPlaylist& resolved) {
  std::vector<std::string> uris;
  for (const MediaSegment& segment : resolved.media.segments) {
    uris.push_back(segment.uri);
  }
  return uris;
}

// CRLF line endings, two key lines before the first segment, and three URI forms: relative,
// absolute path with a query, and a full address.
const std::string kMedia =
    "#EXTM3U\r\n#EXT-X-TARGETDURATION:4\r\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"old.key\"\r\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"../keys/k.bin?v=2\",IV=0x0000000000000000000000000000000A\r\n"
    "#EXTINF:4.0,\r\nseg-1.ts\r\n#EXTINF:4.0,\r\n/abs/seg-2.ts?t=1\r\n"
    "#EXTINF:4.0,\r\nhttp://127.0.0.1:1/seg-3.ts\r\n#EXT-X-ENDLIST\r\n";

// The result is the segment count, 3. The base URL is the playlist address cut after its last '/',
// and that '/' lies inside the query "token=a/b", giving "...?token=a/".
TEST_F(ResolvePlaylistTest, MediaPlaylistWithCrLfAndKeys) {
  Serve("/v/index.m3u8", kMedia);
  const ResolvedPlaylist r = Resolve(server.Url("/v/index.m3u8?token=a/b"));
  EXPECT_EQ(r.result, 3);
  EXPECT_EQ(SegmentUris(r), (std::vector<std::string>{"seg-1.ts", "/abs/seg-2.ts?t=1",
                                                      "http://127.0.0.1:1/seg-3.ts"}));
  ASSERT_EQ(r.media.keys.size(), 1u);  // the second key line replaces the first before any segment
  EXPECT_EQ(r.media.keys[0].uri, "../keys/k.bin?v=2");
  // The IV is kept as the text of the tag, not converted to bytes.
  EXPECT_EQ(r.media.keys[0].iv, "0x0000000000000000000000000000000A");
  EXPECT_EQ(r.playlistUrl, server.Url("/v/index.m3u8?token=a/b"));
  EXPECT_EQ(r.baseUrl, server.Url("/v/index.m3u8?token=a/"));
  // A media playlist fetched directly gives exactly these three log lines and no second-hop line.
  EXPECT_EQ(log,
            (std::vector<std::string>{"开始解析网址", "开始读取网址数据", "M3U8地址解析成功"}));
  EXPECT_EQ(fetched.size(), 1u);
}

// A playlist is UTF-8 (RFC 8216 section 4.1): CJK titles and names arrive as they are, and
// bytes that are no UTF-8 become U+FFFD instead of being taken for another encoding.
TEST_F(ResolvePlaylistTest, ReadsTheBodyAsUtf8) {
  Serve("/v/index.m3u8",
        "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,第一集 标题\xFF\n视频.ts\n"
        "#EXTINF:10,\xB5\xDA\xB6\xFE\xBC\xAF\na\xFF\xFE"
        "b.ts\n#EXT-X-ENDLIST\n");
  const ResolvedPlaylist r = Resolve(server.Url("/v/index.m3u8"));
  EXPECT_EQ(r.result, 2);
  // The CJK URI passes unchanged, and the two bytes between "a" and "b.ts" become two replacement
  // characters, one for each.
  EXPECT_EQ(SegmentUris(r), (std::vector<std::string>{"视频.ts", "a\uFFFD\uFFFDb.ts"}));
}

// None of these holds an http address followed by "m3u8", so each is refused with two log lines
// before any fetch.
TEST_F(ResolvePlaylistTest, BadAddressesMakeNoRequest) {
  for (const std::string url : {"http://127.0.0.1/a.mp4", "m3u8 before http://x", "httpm3u8", ""}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(Resolve(url).result, -1);
    EXPECT_EQ(log, (std::vector<std::string>{"开始解析网址", "m3u8网址有误,请核实"}));
    EXPECT_TRUE(fetched.empty());
  }
  // A connection count of zero shows that no socket was even opened, which goes beyond the empty
  // fetched list.
  EXPECT_EQ(server.ConnectionCount(), 0);
}

// Without a wish the best variant (here the first, by bandwidth, since none gives a
// resolution); only the variant taken is fetched.
TEST_F(ResolvePlaylistTest, MasterPlaylistTakesTheWishedVariantOnce) {
  // Three variants, ordered from highest to lowest bandwidth; the third climbs out of /m/ with
  // "../". Only high and low are served.
  Serve("/m/master.m3u8",
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=3000000\nhigh/index.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=800000\nmid/index.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=200000\n../low/index.m3u8?s=1\n");
  Serve("/m/high/index.m3u8", "#EXTM3U\n#EXTINF:2,\nhigh-1.ts\n#EXT-X-ENDLIST\n");
  Serve("/low/index.m3u8", "#EXTM3U\n#EXTINF:2,\nlow-1.ts\n#EXT-X-ENDLIST\n");
  // The bandwidth is logged in kbit/s, so 3000000 is shown as 3000. "Resolution unknown" is logged
  // because no variant has RESOLUTION.
  const std::vector<std::string> variantLines = {"开始解析网址",
                                                 "开始读取网址数据",
                                                 "存在二次跳转网址",
                                                 "视频流 1：分辨率未知，带宽 3000 kbit/s",
                                                 "视频流 2：分辨率未知，带宽 800 kbit/s",
                                                 "视频流 3：分辨率未知，带宽 200 kbit/s"};
  // Appends the chosen-variant line, the second-fetch line and the success line to the shared
  // variant listing.
  const auto logWith = [&](std::string_view chosen) {
    std::vector<std::string> lines = variantLines;
    lines.insert(lines.end(),
                 {std::string(chosen), "开始读取二次跳转网址数据", "M3U8地址解析成功"});
    return lines;
  };
  ResolvedPlaylist r = Resolve(server.Url("/m/master.m3u8"));
  EXPECT_EQ(r.playlistUrl, server.Url("/m/high/index.m3u8"));
  EXPECT_EQ(SegmentUris(r), std::vector<std::string>{"high-1.ts"});
  EXPECT_EQ(log, logWith("选择视频流 1"));

  // "worst" takes variant 3. Its "../low/index.m3u8?s=1" resolves against /m/master.m3u8 to
  // /low/index.m3u8?s=1, so the base becomes /low/.
  r = Resolve(server.Url("/m/master.m3u8"), {.quality = *ReadQualityWish("worst")});
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.playlistUrl, server.Url("/low/index.m3u8?s=1"));
  EXPECT_EQ(r.baseUrl, server.Url("/low/"));
  EXPECT_EQ(SegmentUris(r), std::vector<std::string>{"low-1.ts"});
  EXPECT_EQ(log, logWith("选择视频流 3"));
  // The counts cover both Resolve calls because the server is not reset between them. Each variant
  // was fetched only by the call that chose it, and mid, which is never served, was never asked
  // for.
  EXPECT_EQ(server.RequestCount("/low/index.m3u8"), 1);
  EXPECT_EQ(server.RequestCount("/m/high/index.m3u8"), 1);
  EXPECT_EQ(server.RequestCount("/m/mid/index.m3u8"), 0);
}

// The audio rendition of the asked language; when there is none, the default, said in the log.
TEST_F(ResolvePlaylistTest, TheAudioOfTheAskedLanguage) {
  // English is the DEFAULT rendition; the German rendition is tagged "de-AT" so that a shorter
  // wish must match it by prefix.
  Serve("/a/master.m3u8",
        "#EXTM3U\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,"
        "URI=\"en/index.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"Deutsch\",LANGUAGE=\"de-AT\","
        "URI=\"de/index.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,AUDIO=\"a\"\nv/index.m3u8\n");
  const std::string media = "#EXTM3U\n#EXTINF:2,\n1.ts\n#EXT-X-ENDLIST\n";
  Serve("/a/v/index.m3u8", media);
  Serve("/a/en/index.m3u8", media);
  Serve("/a/de/index.m3u8", media);
  const struct {
    const char* language;
    const char* audio;
    bool missingLine;
  } cases[] = {{"", "/a/en/index.m3u8", false},
               {"de", "/a/de/index.m3u8", false},
               {"fr", "/a/en/index.m3u8", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const ResolvedPlaylist r = Resolve(server.Url("/a/master.m3u8"), {.audioLanguage = c.language});
    ASSERT_TRUE(r.audio);
    EXPECT_EQ(r.audio->url, server.Url(c.audio));
    EXPECT_EQ(std::count(log.begin(), log.end(), "没有 fr 语言的音轨，使用默认音轨"),
              c.missingLine ? 1 : 0);
  }
}

// Subtitle playlists are read like the audio's (addresses against the answering address,
// the master's definitions importable); one that cannot be read is only left out.
TEST_F(ResolvePlaylistTest, SubtitleRenditionsNeverFailTheVideo) {
  // The DEFINE gives the subtitle playlists a variable to import. English is served through a
  // redirect, Chinese is a 404 and Japanese has no ENDLIST, which makes it live.
  Serve("/s/master.m3u8",
        "#EXTM3U\n#EXT-X-DEFINE:NAME=\"tok\",VALUE=\"abc\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"English\",LANGUAGE=\"en\","
        "URI=\"subs/en.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"中文\",LANGUAGE=\"zh\","
        "URI=\"subs/zh.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"日本語\",LANGUAGE=\"ja\","
        "URI=\"subs/ja.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1,SUBTITLES=\"s\"\nvideo.m3u8\n");
  Serve("/s/video.m3u8", "#EXTM3U\n#EXTINF:2,\nv-1.ts\n#EXT-X-ENDLIST\n");
  ScriptedResponse moved;
  moved.redirectTo = server.Url("/cdn/en.m3u8");
  server.Script("/s/subs/en.m3u8", {moved});
  // Served at the redirect target, so its segment resolves against /cdn/ and {$tok} is replaced
  // with the master's value "abc".
  Serve("/cdn/en.m3u8",
        "#EXTM3U\n#EXT-X-DEFINE:IMPORT=\"tok\"\n#EXTINF:2,\nen-1.vtt?t={$tok}\n"
        "#EXT-X-ENDLIST\n");
  ScriptedResponse missing;
  missing.status = 404;
  server.Script("/s/subs/zh.m3u8", {missing});
  Serve("/s/subs/ja.m3u8", "#EXTM3U\n#EXTINF:2,\nja-1.vtt\n");

  const ResolvedPlaylist r = Resolve(server.Url("/s/master.m3u8"));
  // Two of the three subtitles fail, yet the resolution still succeeds with the one variant.
  ASSERT_EQ(r.result, 1) << r.failure;
  ASSERT_EQ(r.subtitles.size(), 1u);
  EXPECT_EQ(r.subtitles[0].url, server.Url("/cdn/en.m3u8"));
  EXPECT_EQ(r.subtitles[0].language, "en");
  EXPECT_EQ(r.subtitles[0].name, "English");
  // Matches by prefix because the logged lines continue past these starts with further text.
  const auto has = [&](const std::string& start) {
    return std::ranges::any_of(log,
                               [&](const std::string& line) { return line.starts_with(start); });
  };
  EXPECT_TRUE(has("字幕：English（en）"));
  EXPECT_TRUE(has("字幕无法读取：中文（"));
  EXPECT_TRUE(has("字幕无法读取：日本語（这是直播流"));
  EXPECT_EQ(log.back(), "M3U8地址解析成功");

  // The plan lists the variant, then the subtitles, each with its role.
  const DownloadPlan plan = PlanDownload(MediaSources(r));
  ASSERT_EQ(plan.media.size(), 2u);
  EXPECT_EQ(plan.media[0].role, MediaRole::kVariant);
  EXPECT_EQ(plan.media[1].role, MediaRole::kSubtitles);
  EXPECT_EQ(plan.media[1].language, "en");
  // The subtitle segment's address combines both rules: it resolves against the redirected
  // playlist and has the imported variable substituted.
  EXPECT_EQ(plan.entries[plan.media[1].segmentEntries[0]].url, server.Url("/cdn/en-1.vtt?t=abc"));
  // The local name drops the query that the substitution added.
  EXPECT_EQ(LocalEntryNames(plan.entries)[plan.media[1].segmentEntries[0]], "en-1.vtt");

  // A live subtitle playlist goes with a recorded live variant.
  Serve("/s/video.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nv-1.ts\n");
  const ResolvedPlaylist live =
      Resolve(server.Url("/s/master.m3u8"), {.live = LiveRecording::kRecord});
  ASSERT_EQ(live.result, 1) << live.failure;
  EXPECT_TRUE(live.live);
  ASSERT_EQ(live.subtitles.size(), 2u);
  EXPECT_EQ(live.subtitles[1].language, "ja");

  // Without subtitles no subtitle playlist is asked for.
  server.Reset();
  Serve("/s/master.m3u8",
        "#EXTM3U\n#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"E\","
        "URI=\"subs/en.m3u8\"\n#EXT-X-STREAM-INF:BANDWIDTH=1,SUBTITLES=\"s\"\n"
        "video.m3u8\n");
  Serve("/s/video.m3u8", "#EXTM3U\n#EXTINF:2,\nv-1.ts\n#EXT-X-ENDLIST\n");
  const ResolvedPlaylist none = Resolve(server.Url("/s/master.m3u8"), {.subtitles = false});
  EXPECT_EQ(none.result, 1);
  EXPECT_TRUE(none.subtitles.empty());
  EXPECT_EQ(server.RequestCount("/s/subs/en.m3u8"), 0);
}

// Each case is refused with result -1, and the failure is also the last log line. Not-a-playlist,
// no-media and live refusals first log the general invalid-address line. Encryption, DRM and
// scheme refusals log only their own reason.
TEST_F(ResolvePlaylistTest, Refusals) {
  struct Case {
    const char* name;
    std::string first;
    // A master body or a loose list makes the hop line appear. A loose list with an m3u8 line
    // follows that line as its variant; "#EXTM3U\nlow.mp4\n" has none, so it ends with no media.
    std::string second;  // the body at /r/next.m3u8
    std::vector<std::string> log;
    std::string failure;  // the task's result
  };
  const std::string notPlaylist = "服务器返回的不是播放列表（没有 #EXTM3U）";
  const std::string noMedia = "播放列表中没有分段，也没有可用的视频流地址";
  const std::string live = "这是直播流（播放列表没有 #EXT-X-ENDLIST），无法下载";
  const std::string invalid = "地址无效，请更换地址";
  const std::vector<std::string> start = {"开始解析网址", "开始读取网址数据"};
  const auto then = [](std::vector<std::string> lines, std::vector<std::string> more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  // hop adds the second-jump line. secondHop adds the line for reading the followed address.
  const std::vector<std::string> hop = then(start, {"存在二次跳转网址"});
  const std::vector<std::string> secondHop = then(hop, {"开始读取二次跳转网址数据"});
  const Case cases[] = {
      {"not a playlist", "hello", "", then(start, {invalid, notPlaylist}), notPlaylist},
      {"master without variants", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n", "",
       then(hop, {invalid, noMedia}), noMedia},
      {"loose playlist without an m3u8 line", "#EXTM3U\nlow.mp4\n", "",
       then(hop, {invalid, noMedia}), noMedia},
      {"live media playlist", "#EXTM3U\n#EXTINF:2,\nlive-1.ts\n", "", then(start, {invalid, live}),
       live},
      {"SAMPLE-AES",
       "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n#EXTINF:2,\na.ts\n#EXT-X-ENDLIST\n", "",
       then(start, {"不支持的加密方式：SAMPLE-AES，无法下载"}),
       "不支持的加密方式：SAMPLE-AES，无法下载"},
      {"an IV that is not 128 bits",
       "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x1\n#EXTINF:2,\na.ts\n#EXT-X-ENDLIST\n",
       "", then(start, {"密钥的 IV 无效：0x1，无法下载"}), "密钥的 IV 无效：0x1，无法下载"},
      {"a DRM key",
       "#EXTM3U\n#EXTINF:2,\na.ts\n#EXT-X-KEY:METHOD=AES-128,URI=\"skd://k\","
       "KEYFORMAT=\"com.apple.streamingkeydelivery\"\n#EXTINF:2,\nb.ts\n#EXT-X-ENDLIST\n",
       "",
       then(start,
            {"播放列表第 4 行：这是受 DRM 保护的流（KEYFORMAT=com.apple.streamingkeydelivery）"
             "，无法下载"}),
       "播放列表第 4 行：这是受 DRM "
       "保护的流（KEYFORMAT=com.apple.streamingkeydelivery），无法下载"},
      {"a segment that is no web address", "#EXTM3U\n#EXTINF:2,\nftp://host/a.ts\n#EXT-X-ENDLIST\n",
       "",
       then(start,
            {"播放列表第 3 行：地址无法下载（只能下载 http 和 https 地址）：ftp://host/a.ts"}),
       "播放列表第 3 行：地址无法下载（只能下载 http 和 https 地址）：ftp://host/a.ts"},
      {"variant is itself a master", "#EXTM3U\nnext.m3u8\n", "#EXTM3U\nother.m3u8\n",
       then(secondHop, {invalid, noMedia}), noMedia},
      {"variant is not a playlist", "#EXTM3U\nnext.m3u8\n", "oops",
       then(secondHop, {invalid, notPlaylist}), notPlaylist},
      {"variant is missing", "#EXTM3U\nmissing.m3u8\n", "", then(secondHop, {invalid, notPlaylist}),
       notPlaylist},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Reset();
    Serve("/r/first.m3u8", c.first);
    // With no second body, nothing is scripted at /r/next.m3u8. The "missing" case asks for
    // missing.m3u8, which is never scripted either.
    if (!c.second.empty()) {
      Serve("/r/next.m3u8", c.second);
    }
    const ResolvedPlaylist resolved = Resolve(server.Url("/r/first.m3u8"));
    EXPECT_EQ(resolved.result, -1);
    EXPECT_EQ(resolved.failure, c.failure);
    EXPECT_EQ(log, c.log);
    // The bodies are not empty, so none is retried even though retries is 5. At most the first and
    // second addresses are fetched.
    EXPECT_LE(fetched.size(), 2u);
  }
}

// The second #EXTINF takes " a b.ts " as its URI despite the DISCONTINUITY between them, and that
// segment is marked discontinuous. The trailing #EXTINF after ENDLIST, with no newline, adds no
// segment.
TEST_F(ResolvePlaylistTest, SegmentAndKeyLineRules) {
  Serve("/k/list.m3u8",
        "\xEF\xBB\xBF#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k.key\"\n"
        "#EXTINF:1,\n#EXT-X-DISCONTINUITY\n#EXTINF:1,\n a b.ts \n#EXT-X-ENDLIST\n#EXTINF:1,");
  const ResolvedPlaylist r = Resolve(server.Url("/k/list.m3u8"));
  EXPECT_EQ(r.result, 1);
  // A segment's URI is the next URI line, whatever tags stand between; surrounding blanks go;
  // a last #EXTINF has none.
  EXPECT_EQ(SegmentUris(r), (std::vector<std::string>{"a b.ts"}));
  EXPECT_TRUE(r.media.segments[0].discontinuity);
  ASSERT_EQ(r.media.keys.size(), 1u);
  EXPECT_EQ(r.media.keys[0].uri, "k.key");

  // A finished playlist with no segments is not refused: the result is 0 and the success line is
  // still logged.
  Serve("/k/empty.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-ENDLIST\n");
  EXPECT_EQ(Resolve(server.Url("/k/empty.m3u8")).result, 0);
  EXPECT_EQ(log.back(), "M3U8地址解析成功");
}

TEST_F(ResolvePlaylistTest, EmptyFirstAnswersAreRetriedFromTheRetryBox) {
  ScriptedResponse empty;
  empty.body = "";
  ScriptedResponse playlist;
  playlist.body = "#EXTM3U\n#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n";

  // With no retries, a single empty answer ends the task: the general line, then the empty-content
  // reason.
  retries = 0;
  server.Script("/e/always-empty.m3u8", {empty});
  EXPECT_EQ(Resolve(server.Url("/e/always-empty.m3u8")).result, -1);
  EXPECT_EQ(log, (std::vector<std::string>{"开始解析网址", "开始读取网址数据",
                                           "地址无效，请更换地址", "服务器返回的内容为空"}));
  EXPECT_EQ(server.RequestCount("/e/always-empty.m3u8"), 1);

  // Three retries log three retry lines and make 1 + 3 = 4 requests. The reset keeps the first
  // part's request out of the count.
  retries = 3;
  server.Reset();
  server.Script("/e/always-empty.m3u8", {empty});
  EXPECT_EQ(Resolve(server.Url("/e/always-empty.m3u8")).result, -1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "解析错误,重新解析!"), 3);
  EXPECT_EQ(server.RequestCount("/e/always-empty.m3u8"), 4);

  // An answer that comes on a retry is used without the #EXTM3U test.
  server.FailThenSucceed("/e/late.m3u8", 2, empty, playlist);
  const ResolvedPlaylist late = Resolve(server.Url("/e/late.m3u8"));
  EXPECT_EQ(late.result, 1);
  EXPECT_EQ(server.RequestCount("/e/late.m3u8"), 3);
}

// What came instead of a playlist, or why nothing came, follows the log's general line and is
// the task's result; an address that brought nothing is asked again as often as the settings
// say, and nothing follows its reason. No reason repeats the address's query.
TEST_F(ResolvePlaylistTest, ReasonsSayWhatHappened) {
  // The query holds a token that no failure reason may repeat.
  const std::string query = "/r/index.m3u8?token=s3cret";
  // A free loopback port has no listener, so the connection is refused.
  const std::string closedPort = std::to_string(test::FreeLoopbackPort());
  // A label of more than 63 octets cannot be put in a DNS query (RFC 1035 section 2.3.4): the
  // resolver answers without sending one, and .invalid (RFC 6761) resolves nowhere anyway.
  const std::string noSuchHost = std::string(64, 'a') + ".invalid";
  const std::string notPlaylist = "服务器返回的不是播放列表";
  struct Case {
    const char* name;
    std::string url;
    ScriptedResponse answer;  // at /r/index.m3u8
    std::string reason;       // the task's result and the last log line, or how they start when
                              // libcurl's words follow (after "：")
    int requests;             // that the address is asked for
  };
  // Answers with a body (the HTML and JSON cases) are reasoned on once. Failures that bring no
  // body are asked 1 + retries = 2 times. The JSON media type is lowercased and loses its
  // parameters in the reason. HTML is found from the body even when it is sent as text/plain
  // behind leading bytes and whitespace.
  const Case cases[] = {
      {"an HTML page",
       server.Url(query),
       {.body = "<p>请先登录</p>", .headers = {{"Content-Type", "text/html; charset=utf-8"}}},
       notPlaylist + "（收到 HTML 页面）",
       1},
      {"an HTML page sent as text",
       server.Url(query),
       {.body = "\xEF\xBB\xBF \r\n<!DOCTYPE html><title>404</title>",
        .headers = {{"Content-Type", "text/plain"}}},
       notPlaylist + "（收到 HTML 页面）",
       1},
      {"JSON",
       server.Url(query),
       {.body = R"({"error":"expired"})",
        .headers = {{"Content-Type", "Application/JSON; charset=utf-8"}}},
       notPlaylist + "（Content-Type: application/json）",
       1},
      {"a closed port", "http://127.0.0.1:" + closedPort + query, {}, "连接被拒绝：", 2},
      {"a server that never answers",
       server.Url(query),
       {.body = "#EXTM3U", .delaySeconds = 3},
       "服务器长时间没有响应：1 秒没有收到数据",
       2},
      {"no such host", "http://" + noSuchHost + query, {}, "找不到服务器 " + noSuchHost, 2},
      {"plain HTTP asked with TLS",
       "https://127.0.0.1:" + std::to_string(server.port()) + query,
       {},
       "TLS 握手失败：",
       2},
  };
  retries = 1;
  // The scripted 3-second delay exceeds the 1-second idle limit, so that case times out with the
  // idle-time reason.
  timeouts = {.connectSeconds = 1, .idleSeconds = 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Reset();
    server.Script("/r/index.m3u8", {c.answer});
    const ResolvedPlaylist resolved = Resolve(c.url);
    EXPECT_EQ(resolved.result, -1);
    if (c.reason.ends_with("：")) {
      EXPECT_TRUE(resolved.failure.starts_with(c.reason)) << resolved.failure;
    } else {
      EXPECT_EQ(resolved.failure, c.reason);
    }
    EXPECT_EQ(resolved.failure.find("s3cret"), std::string::npos) << resolved.failure;
    std::vector<std::string> expected = {"开始解析网址", "开始读取网址数据"};
    // The expected log is the two start lines, a retry line for each request after the first, the
    // general line, and then the reason itself.
    expected.insert(expected.end(), c.requests - 1, "解析错误,重新解析!");
    expected.insert(expected.end(), {"地址无效，请更换地址", resolved.failure});
    EXPECT_EQ(log, expected);
    EXPECT_EQ(static_cast<int>(fetched.size()), c.requests);
  }
}

}  // namespace
}  // namespace vantrel
