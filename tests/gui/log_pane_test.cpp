/*
 * Checks AppendLog against a recording window. Each call adds one time-stamped line ending in CR
 * LF to the log box under the caller's mutex. The box is trimmed once it grows past 201 lines. The
 * tests read the box back split on CR LF.
 */
#include "gui/log_pane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>
#include <vector>

#include "gui/control_table.h"
#include "support/recording_window.h"

namespace vantrel {
namespace {

constexpr std::string_view kLog = kLogBox;

std::vector<std::string> LogLines(RecordingWindow& window) {
  return Split(window.GetText(kLog), "\r\n");
}

// The hour must be 01 to 12 and the minutes 00 to 59, followed by a space and >> before the text.
TEST(AppendLog, StampsEachLineOnTheTwelveHourClock) {
  RecordingWindow window;
  std::mutex lock;
  AppendLog(window, lock, "文件全部下载完成");
  const std::string text = std::string(window.GetText(kLog));
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\[(0[1-9]|1[0-2]):[0-5][0-9]\] >>文件全部下载完成\r\n)")))
      << text;
}

TEST(AppendLog, TrimsPastTwoHundredLines) {
  RecordingWindow window;
  std::mutex lock;
  for (int i = 1; i <= 200; ++i) {
    AppendLog(window, lock, "line " + std::to_string(i));
  }
  EXPECT_EQ(LogLines(window).size(), 200u);  // nothing removed yet
  AppendLog(window, lock, "line 201");
  EXPECT_EQ(LogLines(window).size(), 201u);
  AppendLog(window, lock, "line 202");
  const std::vector<std::string> lines = LogLines(window);
  ASSERT_EQ(lines.size(), 103u);
  EXPECT_TRUE(lines.front().ends_with(">>line 100"));
  EXPECT_TRUE(lines.back().ends_with(">>line 202"));
}

// Trimming does not depend on lines differing: 450 identical appends still leave 201 lines or
// fewer.
TEST(AppendLog, RepeatedLinesStillTrim) {
  RecordingWindow window;
  std::mutex lock;
  for (int i = 0; i < 450; ++i) {
    AppendLog(window, lock, "same failure");
  }
  EXPECT_LE(LogLines(window).size(), 201u);
}

// Four threads share one mutex; every line read back must be whole, stamp included, with no text
// from two calls mixed.
TEST(AppendLog, LinesFromManyThreadsStayWhole) {
  RecordingWindow window;
  std::mutex lock;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i) {
        AppendLog(window, lock, "thread " + std::to_string(t) + " line " + std::to_string(i));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  const std::vector<std::string> lines = LogLines(window);
  // The 202nd append trims to 103 lines, and the remaining 38 appends make 141, below the next
  // trim.
  EXPECT_EQ(lines.size(), 240u - 99u);  // one trim at the 202nd line
  for (const std::string& line : lines) {
    ASSERT_TRUE(std::regex_match(line, std::regex(R"(\[\d\d:\d\d\] >>thread \d line \d+)")))
        << line;
  }
}

}  // namespace
}  // namespace vantrel
