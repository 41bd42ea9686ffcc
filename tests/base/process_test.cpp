#include "base/process.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>
#include <filesystem>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include "base/files.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;

TEST(RunProgram, ArgumentsReachTheProgramUninterpreted) {
  test::TempDir dir;
  // A name a server could send: nothing in it may be run by a shell.
  const std::string hostile = "a b;touch pwned&|$(x)`y`'\"视频.ts";
  const RunResult result =
      RunProgram({"printf", "%s", hostile},
                 {.workingDirectory = dir.path(), .outputFile = dir.File("out.txt")});
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(test::ReadFileBytes(dir.File("out.txt")), hostile);
  EXPECT_FALSE(std::filesystem::exists(dir.File("pwned")));
}

TEST(RunProgram, FailsOnlyWhenNothingStarted) {
  EXPECT_FALSE(RunProgram({"/nonexistent/program"}, {}).started);
  EXPECT_FALSE(RunProgram({}, {}).started);
  EXPECT_FALSE(RunProgram({"true"}, {.workingDirectory = "/nonexistent/folder"}).started);
  EXPECT_EQ(RunProgram({"sh", "-c", "exit 3"}, {}).exitCode, 3);
}

TEST(RunProgram, RunsToItsEndInAProcessGroupOfItsOwn) {
  test::TempDir dir;
  int asks = 0;
  // Field 5 of /proc/<pid>/stat is the process group.
  const RunResult result =
      RunProgram({"sh", "-c", "echo $$ $(cut -d' ' -f5 /proc/$$/stat); sleep 0.2; pwd; exit 3"},
                 {.workingDirectory = dir.path(), .outputFile = dir.File("out.txt")}, [&] {
                   ++asks;
                   return false;
                 });
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_GE(asks, 2);
  const std::string output = test::ReadFileBytes(dir.File("out.txt"));
  const std::size_t space = output.find(' ');
  const std::size_t lineEnd = output.find('\n');
  ASSERT_NE(space, std::string::npos) << output;
  const pid_t pid = std::stoi(output.substr(0, space));
  const pid_t group = std::stoi(output.substr(space + 1));
  EXPECT_EQ(group, pid);
  EXPECT_NE(group, ::getpgrp());
  EXPECT_EQ(output.substr(lineEnd + 1), dir.path() + "\n");
}

TEST(RunProgram, AStopKillsTheProgramAndWhatItStarted) {
  test::TempDir dir;
  const std::string pidFile = dir.File("grandchild");
  std::optional<Clock::time_point> stoppedAt;
  const RunResult result = RunProgram(
      {"sh", "-c", "sleep 30 & echo $! > grandchild.new && mv grandchild.new grandchild; sleep 30"},
      {.workingDirectory = dir.path()}, [&] {
        if (!stoppedAt && std::filesystem::exists(pidFile)) {
          stoppedAt = Clock::now();
        }
        return stoppedAt.has_value();
      });
  ASSERT_TRUE(stoppedAt);
  EXPECT_LT(Clock::now() - *stoppedAt, std::chrono::seconds(2));
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.exitCode, 128 + SIGKILL);
  const pid_t grandchild = std::stoi(test::ReadFileBytes(pidFile));
  EXPECT_TRUE(test::EndsWithin(grandchild, 2000)) << grandchild;
}

}  // namespace
}  // namespace vantrel
