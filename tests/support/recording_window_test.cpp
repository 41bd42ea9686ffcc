/*
 * Checks three things about ChooseRow: it records every list it is asked, it answers with the
 * queued rows in order (including a call from another thread), and it then falls back to each
 * list's preselected row.
 */
#include "support/recording_window.h"

#include <gtest/gtest.h>

#include <thread>

namespace vantrel {
namespace {

TEST(RecordingWindow, ChooseRowRecordsTheListsAndAnswersQueuedRowsThenThePreselectedOne) {
  RecordingWindow window;
  const ChoiceList variants{
      "选择清晰度", {"分辨率", "码率"}, {{"640x360", "800000"}, {"1280x720", "2500000"}}, 1};
  window.QueueChoice(0);
  window.QueueChoice(2);
  EXPECT_EQ(window.ChooseRow(variants), 0);
  // Asked from a worker, as the playlist parse does.
  int fromWorker = -1;
  // The second queued row, 2, goes to this list, asked from a thread. The next call finds the
  // queue empty and gets the preselected 1.
  std::thread([&] { fromWorker = window.ChooseRow({"b", {}, {{"x"}, {"y"}, {"z"}}, 1}); }).join();
  EXPECT_EQ(fromWorker, 2);
  EXPECT_EQ(window.ChooseRow(variants), 1);

  const std::vector<ChoiceList> asked = window.Choices();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].title, "选择清晰度");
  EXPECT_EQ(asked[0].columns, variants.columns);
  EXPECT_EQ(asked[0].rows, variants.rows);
  EXPECT_EQ(asked[0].preselected, 1);
  EXPECT_EQ(asked[1].title, "b");
  EXPECT_EQ(asked[1].preselected, 1);
}

}  // namespace
}  // namespace vantrel
