// A live playlist in the window: asked about, recorded while the list grows, and ended by
// "停止" with a video of what arrived.

#include <gtest/gtest.h>

#include "download_fixture.h"
#include "gui/control_table.h"

namespace vantrel {
namespace {

using test::DownloadTest;
using test::LiveItem;
using test::LivePlaylist;
using test::ScriptedResponse;
namespace fs = std::filesystem;

// Whether the live playlist ends after its last segment.
enum class LiveEnd { kEnds, kGoesOn };

class LiveWindowTest : public DownloadTest {
 protected:
  // The plain stream's three segments, published one a second from the first.
  void PublishLive(LiveEnd end) {
    LivePlaylist live{
        .items = {}, .window = 6, .initial = 1, .period = 1, .end = end == LiveEnd::kEnds};
    for (int i = 0; i < 3; ++i) {
      live.items.push_back({.uri = "plain/seg-" + std::to_string(i) + ".ts", .duration = "1.0"});
    }
    ScriptedResponse answer;
    answer.live = live;
    server.Script("/live.m3u8", {answer});
  }
};

TEST_F(LiveWindowTest, YesRecordsUntilStopAndMergesWhatArrived) {
  PublishLive(LiveEnd::kGoesOn);
  window.SetChecked(kMergeCheck, true);
  window.QueueConfirmAnswer(true);
  Parse(server.Url("/live.m3u8"));
  ASSERT_EQ(window.Questions().size(), 1u);
  EXPECT_EQ(window.Questions()[0].text, "这是直播流，是否录制？");
  ASSERT_EQ(task()->State(), TaskState::kListed);
  EXPECT_EQ(window.RowCount(test::kList), 2);  // the playlist and the first segment

  presenter.Start();
  // The list grows as the recording finds the next segments.
  ASSERT_TRUE(test::WaitUntil([this] { return fs::exists(TaskFile("seg-1.ts")); }));
  Settle();
  EXPECT_GE(window.RowCount(test::kList), 3);
  presenter.Stop();
  WaitUntilDone();

  EXPECT_EQ(task()->State(), TaskState::kMerged) << LogText();
  EXPECT_TRUE(Logged("录制已停止")) << LogText();
  double stored = 0;
  for (int i = 0; i < 3 && fs::exists(TaskFile("seg-" + std::to_string(i) + ".ts")); ++i) {
    stored += test::ProbeDuration(streams_->File("plain/seg-" + std::to_string(i) + ".ts"));
  }
  EXPECT_NEAR(test::ProbeDuration(downloads.File("task.mp4")), stored, 0.5);
}

// Nothing may wait for the user when the download starts by itself: recorded without a question.
TEST_F(LiveWindowTest, AutomaticDownloadRecordsWithoutAsking) {
  PublishLive(LiveEnd::kEnds);
  DownloadAndMerge(server.Url("/live.m3u8"));
  EXPECT_TRUE(window.Questions().empty());
  EXPECT_EQ(task()->State(), TaskState::kMerged) << LogText();
  EXPECT_EQ(window.RowCount(test::kList), 4);  // the playlist and the three segments
  double source = 0;
  for (int i = 0; i < 3; ++i) {
    source += test::ProbeDuration(streams_->File("plain/seg-" + std::to_string(i) + ".ts"));
  }
  EXPECT_NEAR(test::ProbeDuration(downloads.File("task.mp4")), source, 0.5);
}

}  // namespace
}  // namespace vantrel
