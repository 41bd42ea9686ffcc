// Streams of every kind ffmpeg's HLS muxer writes, downloaded and merged through the commands
// as a user would: each must become one whole video with its video and its audio.

#include <gtest/gtest.h>

#include "download_fixture.h"
#include "gui/control_table.h"

namespace vantrel {
namespace {

using test::DownloadTest;
using test::ReadFileBytes;
using test::ScriptedResponse;
namespace fs = std::filesystem;

class ModernStreamsTest : public DownloadTest {
 protected:
  static void SetUpTestSuite() {
    DownloadTest::SetUpTestSuite();
    const auto make = [](const char* name, bool (*maker)(const std::string&)) {
      fs::create_directories(streams_->File(std::string("modern/") + name));
      return maker(streams_->File(std::string("modern/") + name));
    };
    ASSERT_TRUE(make("fmp4", test::MakeFmp4Stream));
    ASSERT_TRUE(make("fmp4-aes-init", [](const std::string& folder) {
      return test::MakeEncryptedFmp4Stream(folder, test::InitEncryption::kCovered);
    }));
    ASSERT_TRUE(make("fmp4-aes", [](const std::string& folder) {
      return test::MakeEncryptedFmp4Stream(folder, test::InitEncryption::kPlain);
    }));
    ASSERT_TRUE(make("single", test::MakeSingleFileStream));
    ASSERT_TRUE(make("rotated", test::MakeKeyRotationStream));
    ASSERT_TRUE(make("bare", test::MakeBareNameStream));
    ASSERT_TRUE(make("audio", test::MakeSeparateAudioStream));
  }

  // Parse, download and merge with "自动下载" and "合并视频" checked, into <name>.mp4.
  void DownloadAndMerge(const std::string& path, const std::string& name) {
    window.SetText(kNameBox, std::string(name));
    DownloadTest::DownloadAndMerge(server.Url(path));
  }
};

TEST_F(ModernStreamsTest, EveryKindBecomesOneWholeVideo) {
  // Tags between #EXTINF and the segment's address, as real servers write them.
  Serve("/modern/fmp4/tagged.m3u8",
        test::InsertAfterExtinf(Stream("modern/fmp4/index.m3u8"), "#EXT-X-BITRATE:800"));
  Serve("/modern/bare/dated.m3u8",
        test::InsertAfterExtinf(Stream("modern/bare/index.m3u8"),
                                "#EXT-X-PROGRAM-DATE-TIME:2026-01-01T00:00:00.000Z"));
  // UTF-8 titles after the durations.
  std::string titled = Stream("modern/bare/index.m3u8");
  for (std::size_t at = titled.find("#EXTINF:"); at != std::string::npos;
       at = titled.find("#EXTINF:", at + 1)) {
    titled.insert(titled.find('\n', at), "日本語");
  }
  Serve("/modern/bare/titled.m3u8", titled);
  struct Case {
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"fmp4", "/modern/fmp4/index.m3u8"},
      {"fmp4-tagged", "/modern/fmp4/tagged.m3u8"},
      {"single-file", "/modern/single/index.m3u8"},
      {"rotated-keys", "/modern/rotated/index.m3u8"},
      {"bare-names", "/modern/bare/index.m3u8"},
      {"bare-dated", "/modern/bare/dated.m3u8"},
      {"fmp4-aes-init", "/modern/fmp4-aes-init/index.m3u8"},
      {"fmp4-aes", "/modern/fmp4-aes/index.m3u8"},
      {"utf8-titles", "/modern/bare/titled.m3u8"},
      {"separate-audio", "/modern/audio/master.m3u8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadAndMerge(c.path, c.name);
    const std::string video = downloads.File(std::string(c.name) + ".mp4");
    ASSERT_TRUE(fs::exists(video)) << LogText();
    EXPECT_EQ(test::ProbeStreamTypes(video), "video\naudio\n");
    EXPECT_NEAR(test::ProbeDuration(video), test::kModernStreamSeconds, 0.5);
    EXPECT_EQ(test::DecodeErrors(video), "");
    // The merge read only local files: the task folder is kept, and its playlists name no
    // address and no byte range.
    for (const auto& file : fs::directory_iterator(downloads.File(c.name))) {
      if (file.path().extension() == ".m3u8" && ReadFileBytes(file.path()).starts_with("#EXTM3U")) {
        const std::string text = ReadFileBytes(file.path());
        EXPECT_EQ(text.find("http"), std::string::npos) << text;
        EXPECT_EQ(text.find("BYTERANGE"), std::string::npos) << text;
      }
    }
  }
}

TEST_F(ModernStreamsTest, EntriesAreThePlaylistKeysInitSectionsThenSegments) {
  window.SetText(kNameBox, "rotated");
  Parse(server.Url("/modern/rotated/index.m3u8"));
  ASSERT_EQ(task()->State(), TaskState::kListed);
  // index.m3u8, key1.key, key2.key, then the four segments.
  ASSERT_EQ(task()->EntryCount(), 7u);
  EXPECT_EQ(task()->entries[1].kind, EntryKind::kKey);
  EXPECT_EQ(task()->entries[2].kind, EntryKind::kKey);
  EXPECT_EQ(std::string(task()->entries[2].fileName), "key2.key");
  EXPECT_EQ(task()->entries[3].kind, EntryKind::kSegment);

  window.SetText(kNameBox, "fmp4");
  Parse(server.Url("/modern/fmp4/index.m3u8"));
  EXPECT_EQ(task()->entries[1].kind, EntryKind::kInit);
  EXPECT_EQ(std::string(task()->entries[1].fileName), "init.mp4");
  EXPECT_EQ(std::string(task()->entries[2].fileName), "seg-0.m4s");

  // Addresses without an extension get the one their kind needs.
  Parse(server.Url("/modern/bare/index.m3u8"));
  EXPECT_EQ(std::string(task()->entries[1].fileName), "0.ts");

  // One file cut into ranges: an entry per range, each a file of its own.
  Parse(server.Url("/modern/single/index.m3u8"));
  ASSERT_GE(task()->EntryCount(), 3u);
  EXPECT_EQ(std::string(task()->entries[1].fileName), "stream.ts");
  EXPECT_EQ(std::string(task()->entries[2].fileName), "stream_2.ts");
  ASSERT_TRUE(task()->entries[2].byteRange);
  EXPECT_EQ(task()->entries[2].byteRange->offset, task()->entries[1].byteRange->length);

  // The audio rendition's playlist and segments follow the variant's.
  Parse(server.Url("/modern/audio/master.m3u8"));
  ASSERT_EQ(task()->media.size(), 2u);
  EXPECT_EQ(task()->entries[task()->media[1].playlistEntry].url,
            server.Url("/modern/audio/audio/index.m3u8"));
}

TEST_F(ModernStreamsTest, ARangeOutsideTheFileFailsTheDownload) {
  const std::string size = std::to_string(fs::file_size(streams_->File("modern/single/stream.ts")));
  Serve("/modern/single/past-end.m3u8",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n#EXT-X-BYTERANGE:1000@0\nstream.ts\n"
        "#EXTINF:1,\n#EXT-X-BYTERANGE:1000@" +
            size + "\nstream.ts\n#EXT-X-ENDLIST\n");
  window.SetText(kAttemptsBox, "2");
  window.SetChecked(kAutoDownloadCheck, true);
  Parse(server.Url("/modern/single/past-end.m3u8"));
  WaitUntilDone();
  EXPECT_EQ(task()->State(), TaskState::kFailed);
  EXPECT_EQ(Cell(1, 2), "已完成");
  EXPECT_EQ(Cell(2, 2), "错误");
  EXPECT_EQ(LogText().find("文件全部下载完成"), std::string::npos);
}

TEST_F(ModernStreamsTest, LiveDrmAndSampleAesPlaylistsAreRefusedWithAReason) {
  Serve("/modern/live.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nlive-1.ts\n");
  Serve("/modern/drm.m3u8",
        "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://"
        "key\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
        "#EXTINF:2,\na.ts\n#EXT-X-ENDLIST\n");
  Serve("/modern/sample.m3u8",
        "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k.key\"\n#EXTINF:2,\na.ts\n#EXT-X-ENDLIST\n");
  const struct {
    const char* path;
    std::string reason;  // the log's line and the task's result
  } cases[] = {
      {"/modern/live.m3u8", "这是直播流（播放列表没有 #EXT-X-ENDLIST），无法下载"},
      {"/modern/drm.m3u8",
       "播放列表第 2 行：这是受 DRM "
       "保护的流（KEYFORMAT=com.apple.streamingkeydelivery），无法下载"},
      {"/modern/sample.m3u8", "不支持的加密方式：SAMPLE-AES，无法下载"},
  };
  // The live playlist is asked about; "否" refuses it as before.
  window.QueueConfirmAnswer(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Parse(server.Url(c.path));
    EXPECT_NE(LogText().find(c.reason), std::string::npos) << LogText();
    EXPECT_EQ(window.RowCount(test::kList), 0);
    EXPECT_EQ(task()->State(), TaskState::kFailed);
    EXPECT_EQ(task()->failureReason, c.reason);
  }
  ASSERT_EQ(window.Questions().size(), 1u);
  EXPECT_EQ(window.Questions()[0].text, "这是直播流，是否录制？");
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

TEST_F(ModernStreamsTest, TheUserPicksAVariantUnlessTheDownloadStartsByItself) {
  // Variants of the same media, listed in no order: the best one encrypted, the others plain.
  Serve("/two/master.m3u8",
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=320x180,CODECS=\"avc1.64000d\"\n"
        "../plain/index.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=640x360,FRAME-RATE=10.000\n"
        "../aes/index.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=500000,RESOLUTION=480x270\n"
        "../plain/index.m3u8\n");
  window.QueueChoice(2);
  Parse(server.Url("/two/master.m3u8"));
  const auto choices = window.Choices();
  ASSERT_EQ(choices.size(), 1u);
  // Best first, the best preselected, as without a choice.
  EXPECT_EQ(choices[0].columns, (std::vector<std::string>{"分辨率", "带宽", "帧率", "编码"}));
  EXPECT_EQ(choices[0].rows,
            (std::vector<std::vector<std::string>>{{"640x360", "900 kbit/s", "10", ""},
                                                   {"480x270", "500 kbit/s", "", ""},
                                                   {"320x180", "300 kbit/s", "", "avc1.64000d"}}));
  EXPECT_EQ(choices[0].preselected, 0);
  // The third row is the master's first variant.
  EXPECT_EQ(task()->playlistUrl, server.Url("/plain/index.m3u8"));
  EXPECT_NE(LogText().find("视频流 2：640x360，带宽 900 kbit/s，帧率 10"), std::string::npos)
      << LogText();
  EXPECT_NE(LogText().find("选择视频流 1"), std::string::npos) << LogText();

  // Cancelled: the default.
  window.QueueChoice(-1);
  Parse(server.Url("/two/master.m3u8"));
  EXPECT_EQ(task()->playlistUrl, server.Url("/aes/index.m3u8"));

  window.SetChecked(kAutoDownloadCheck, true);
  window.SetChecked(kMergeCheck, false);
  Parse(server.Url("/two/master.m3u8"));
  EXPECT_EQ(window.Choices().size(), 2u);  // not asked again
  EXPECT_EQ(task()->playlistUrl, server.Url("/aes/index.m3u8"));
  WaitUntilDone();
}

}  // namespace
}  // namespace vantrel
