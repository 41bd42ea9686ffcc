// Recording a live playlist from the command line: a local server publishes a sliding window
// of a real ffmpeg stream, one segment a second, with a key change and a discontinuity in the
// middle. The expected lengths are ffprobe's readings of the source segments.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "cli/program_run.h"
#include "support/local_server.h"
#include "support/stream_maker.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::Finished;
using test::LiveItem;
using test::LivePlaylist;
using test::Program;
using test::ScriptedResponse;

constexpr int kHalfSegments = 6;

class LiveRecordingTest : public ::testing::Test {
 protected:
  // Two encrypted streams of 1 s segments, each with its own key and time stamps from 0:
  // played one after the other they are a live stream whose key changes at a discontinuity.
  static void SetUpTestSuite() {
    streams_ = new test::TempDir;
    for (const char* half : {"a", "b"}) {
      fs::create_directories(streams_->File(half));
      test::StreamOptions options;
      options.seconds = kHalfSegments;
      options.encrypted = true;
      ASSERT_TRUE(test::MakeStream(streams_->File(half), options));
    }
  }
  static void TearDownTestSuite() { delete streams_; }

  // The segments of both halves as the live playlist lists them, read from the source
  // playlists (their #EXTINF and key lines, the key's address made relative to the top).
  static std::vector<LiveItem> Items() {
    std::vector<LiveItem> items;
    for (const std::string half : {"a", "b"}) {
      std::istringstream lines(test::ReadFileBytes(streams_->File(half + "/index.m3u8")));
      std::string key;
      std::string duration;
      bool first = true;
      for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("#EXT-X-KEY:")) {
          key = std::regex_replace(line, std::regex("URI=\"([^\"]*)\""), "URI=\"" + half + "/$1\"");
        } else if (line.starts_with("#EXTINF:")) {
          duration = line.substr(8, line.find(',') - 8);
        } else if (!line.empty() && !line.starts_with("#")) {
          items.push_back({.uri = half + "/" + line,
                           .duration = duration,
                           .keyLine = key,
                           .discontinuity = half == "b" && first});
          first = false;
        }
      }
    }
    return items;
  }

  // What ffprobe reads from the source segments [from, to) as one playlist, decrypting them.
  static double SourceSeconds(const std::vector<LiveItem>& items, std::size_t from,
                              std::size_t to) {
    std::vector<std::size_t> taken;
    for (std::size_t i = from; i < to; ++i) {
      taken.push_back(i);
    }
    return SourceSeconds(items, taken);
  }

  // The same for the given segments, a gap between them being a discontinuity.
  static double SourceSeconds(const std::vector<LiveItem>& items,
                              const std::vector<std::size_t>& taken) {
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    for (std::size_t n = 0; n < taken.size(); ++n) {
      const std::size_t i = taken[n];
      const bool joint = n > 0 && (items[i].discontinuity || taken[n - 1] + 1 != i);
      text += (joint ? "#EXT-X-DISCONTINUITY\n" : "") + items[i].keyLine +
              "\n#EXTINF:" + items[i].duration + ",\n" + items[i].uri + "\n";
    }
    const std::string path = streams_->File("part.m3u8");
    test::WriteFileBytes(path, text + "#EXT-X-ENDLIST\n");
    return test::ProbePlaylistDuration(path);
  }

  void Publish(const LivePlaylist& live, std::vector<ScriptedResponse> before = {}) {
    ScriptedResponse answer;
    answer.live = live;
    before.push_back(answer);
    server.Script("/live.m3u8", before);
  }

  std::vector<std::string> Record(std::vector<std::string> words) {
    std::vector<std::string> all{
        "download", "--folder", downloads.path(), "--config", work.File("none.ini"),
        "--name",   "rec"};
    all.insert(all.end(), words.begin(), words.end());
    all.push_back(server.Url("/live.m3u8"));
    return all;
  }

  static inline test::TempDir* streams_ = nullptr;
  test::TempDir work;
  test::TempDir downloads;
  test::LocalServer server{{.root = streams_->path()}};
};

TEST_F(LiveRecordingTest, RecordsEverySegmentOnceUntilTheEndThroughFailedReloads) {
  const std::vector<LiveItem> items = Items();
  ASSERT_EQ(items.size(), 2u * kHalfSegments);
  ScriptedResponse live;
  live.live = LivePlaylist{.items = items};
  ScriptedResponse failure;
  failure.status = 500;
  // The parse, a first reload, then two reloads that fail.
  server.Script("/live.m3u8", {live, live, failure, failure, live});

  const Finished run = Program(Record({"--live"}), {}, work).Wait();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "done rec " + server.Url("/live.m3u8") + " " + downloads.File("rec.mp4") + "\n");
  EXPECT_NE(run.err.find("直播播放列表刷新失败"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("直播已结束"), std::string::npos) << run.err;
  for (const LiveItem& item : items) {
    EXPECT_EQ(server.RequestCount("/" + item.uri), 1) << item.uri;
  }
  EXPECT_EQ(server.RequestCount("/a/key.key"), 1);
  EXPECT_EQ(server.RequestCount("/b/key.key"), 1);
  EXPECT_NEAR(test::ProbeDuration(downloads.File("rec.mp4")), SourceSeconds(items, 0, items.size()),
              0.5);
  EXPECT_EQ(test::ProbeStreamTypes(downloads.File("rec.mp4")), "video\naudio\n");
  // The merge input marks the joint.
  EXPECT_NE(test::ReadFileBytes(downloads.File("rec/live.m3u8")).find("#EXT-X-DISCONTINUITY"),
            std::string::npos);
}

TEST_F(LiveRecordingTest, WithoutTheOptionALivePlaylistIsRefused) {
  Publish({.items = Items()});
  const Finished run = Program(Record({}), {}, work).Wait();
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("这是直播流"), std::string::npos) << run.out;
  EXPECT_EQ(server.RequestCount("/a/seg-0.ts"), 0);
}

TEST_F(LiveRecordingTest, StopsAtTheAskedLength) {
  const std::vector<LiveItem> items = Items();
  Publish({.items = items, .initial = 2});
  const Finished run = Program(Record({"--live-duration", "5s"}), {}, work).Wait();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NEAR(test::ProbeDuration(downloads.File("rec.mp4")), SourceSeconds(items, 0, 5), 0.5);
  EXPECT_EQ(server.RequestCount("/" + items[4].uri), 1);
  EXPECT_EQ(server.RequestCount("/" + items[5].uri), 0);
}

TEST_F(LiveRecordingTest, StartsNearTheLiveEdgeWhenAsked) {
  const std::vector<LiveItem> items = Items();
  Publish({.items = items, .end = true});
  const Finished run =
      Program(Record({"--live-start", "2", "--live-duration", "3s"}), {}, work).Wait();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(server.RequestCount("/" + items[3].uri), 0);
  EXPECT_EQ(server.RequestCount("/" + items[4].uri), 1);
  EXPECT_NEAR(test::ProbeDuration(downloads.File("rec.mp4")), SourceSeconds(items, 4, 7), 0.5);
}

// The window moves three segments a second and holds two, while the recorder reloads once a
// second: what slid off unseen is logged by number, and the video holds the rest.
TEST_F(LiveRecordingTest, SegmentsThatSlidOffUnseenAreLoggedByNumber) {
  const std::vector<LiveItem> items = Items();
  Publish({.items = items, .window = 2, .initial = 2, .period = 0.3});
  const Finished run = Program(Record({"--live"}), {}, work).Wait();
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::size_t> fetched;
  std::set<std::int64_t> unseen;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int requests = server.RequestCount("/" + items[i].uri);
    EXPECT_LE(requests, 1) << items[i].uri;
    if (requests == 1) {
      fetched.push_back(i);
    } else {
      unseen.insert(static_cast<std::int64_t>(i));
    }
  }
  ASSERT_FALSE(unseen.empty()) << run.err;
  std::set<std::int64_t> logged;
  const std::regex missed("直播分段已错过：第 ([0-9]+)(–([0-9]+))? 段");
  for (std::sregex_iterator m(run.err.begin(), run.err.end(), missed), end; m != end; ++m) {
    const std::int64_t first = std::stoll((*m)[1]);
    const std::int64_t last = (*m)[3].matched ? std::stoll((*m)[3]) : first;
    for (std::int64_t n = first; n <= last; ++n) {
      logged.insert(n);
    }
  }
  EXPECT_EQ(logged, unseen) << run.err;
  EXPECT_NEAR(test::ProbeDuration(downloads.File("rec.mp4")), SourceSeconds(items, fetched), 0.5);
}

// An encoder restart: the server counts from 0 again after segment 105. What it lists then is
// new, recorded after a discontinuity, and nothing is taken twice.
TEST_F(LiveRecordingTest, ASequenceThatStartsAgainIsFollowed) {
  const std::vector<LiveItem> items = Items();
  const auto playlist = [&](std::int64_t sequence, std::size_t from, std::size_t to,
                            const char* end) {
    std::string text =
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(sequence) +
        "\n";
    for (std::size_t i = from; i < to; ++i) {
      text += items[i].keyLine + "\n#EXTINF:" + items[i].duration + ",\n" + items[i].uri + "\n";
    }
    ScriptedResponse answer;
    answer.body = text + end;
    return answer;
  };
  server.Script("/live.m3u8", {playlist(100, 0, kHalfSegments, ""),
                               playlist(0, kHalfSegments, kHalfSegments + 2, ""),
                               playlist(0, kHalfSegments, 2 * kHalfSegments, "#EXT-X-ENDLIST\n")});
  const Finished run = Program(Record({"--live"}), {}, work).Wait();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("直播分段序号从 0 重新开始"), std::string::npos) << run.err;
  for (const LiveItem& item : items) {
    EXPECT_EQ(server.RequestCount("/" + item.uri), 1) << item.uri;
  }
  EXPECT_NEAR(test::ProbeDuration(downloads.File("rec.mp4")), SourceSeconds(items, 0, items.size()),
              0.5);
}

TEST_F(LiveRecordingTest, CtrlCEndsTheRecordingWithAVideoOfWhatArrived) {
  const std::vector<LiveItem> items = Items();
  Publish({.items = items, .initial = 2, .end = false});
  const Program program(Record({"--live"}), {}, work);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(downloads.File("rec/seg-3.ts")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(downloads.File("rec/seg-3.ts")));
  program.Signal(SIGINT);
  const Finished run = program.Wait();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "done rec " + server.Url("/live.m3u8") + " " + downloads.File("rec.mp4") + "\n");
  // The video holds the segments stored whole, which came in order from the first.
  std::size_t stored = 0;
  for (const auto& file : fs::directory_iterator(downloads.File("rec"))) {
    stored += file.path().extension() == ".ts" ? 1 : 0;
  }
  EXPECT_GE(stored, 4u);
  EXPECT_NEAR(test::ProbeDuration(downloads.File("rec.mp4")), SourceSeconds(items, 0, stored), 0.5);
}

}  // namespace
}  // namespace vantrel
