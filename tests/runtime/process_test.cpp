/*
 * Checks starting external programs. RunProgram runs an argument list with or without waiting, and
 * RunStoppable runs one in its own process group while polling a callback that can stop it. The
 * tests use sh and small standard programs and read their output back from files in a temporary
 * folder. The last test covers the clock helpers.
 */
#include "runtime/process.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vantrel {
namespace {

TEST(RunProgram, WaitsAndReportsTheExitCode) {
  int exitCode = -1;
  RunOptions options;
  options.exitCode = &exitCode;
  // The second argument asks RunProgram to wait, and the exit code comes back through the pointer
  // in the options.
  EXPECT_TRUE(RunProgram({"sh", "-c", "exit 3"}, true, options));
  EXPECT_EQ(exitCode, 3);
}

TEST(RunProgram, ArgumentsReachTheProgramUninterpreted) {
  test::TempDir dir;
  // A name a server could send: nothing in it may be run by a shell.
  const Text hostile = FromUtf8("a b;touch pwned&|$(x)`y`'\"视频.ts");
  RunOptions options;
  options.workingDirectory = dir.path();
  options.outputFile = dir.File("out.txt");
  options.windowMode = 1;
  // The name reaches printf as one argument with no shell in between, so its semicolon, ampersands
  // and quotes are printed as they are and no pwned file appears.
  ASSERT_TRUE(RunProgram({"printf", "%s", hostile}, true, options));
  EXPECT_EQ(test::ReadFileBytes(dir.File("out.txt")), ToUtf8(hostile));
  EXPECT_FALSE(FileExists(dir.File("pwned")));
}

TEST(RunProgram, RunsInTheWorkingFolderAndCallsTheWaitHook) {
  test::TempDir dir;
  RunOptions options;
  options.workingDirectory = dir.path();
  int calls = 0;
  options.whileWaiting = [&] { ++calls; };
  ASSERT_TRUE(RunProgram({"sh", "-c", "sleep 0.2; pwd > here.txt"}, true, options));
  // The hook runs repeatedly while waiting, so a 0.2 second sleep should give at least two calls.
  EXPECT_GE(calls, 2);
  EXPECT_EQ(test::ReadFileBytes(dir.File("here.txt")), dir.path() + "\n");
}

TEST(RunProgram, FailsOnlyWhenNothingStarted) {
  // False comes only when the program cannot start: a missing program, an empty argument list or a
  // missing working folder.
  EXPECT_FALSE(RunProgram({"/nonexistent/program"}, true));
  EXPECT_FALSE(RunProgram({}, true));
  RunOptions missingFolder;
  missingFolder.workingDirectory = "/nonexistent/folder";
  EXPECT_FALSE(RunProgram({"true"}, true, missingFolder));

  const std::uint32_t before = TickCount();
  EXPECT_TRUE(RunProgram({"sleep", "2"}, false));
  // Without waiting, the call returns at once, well within the 2 second sleep.
  EXPECT_LT(TickCount() - before, 1500u);  // no wait when not asked to
}

TEST(RunStoppable, RunsToItsEndInAProcessGroupOfItsOwn) {
  test::TempDir dir;
  int exitCode = -1;
  RunOptions options;
  options.windowMode = 1;
  options.workingDirectory = dir.path();
  options.outputFile = dir.File("out.txt");
  options.exitCode = &exitCode;
  int asks = 0;
  // Field 5 of /proc/<pid>/stat is the process group.
  const RunResult result = RunStoppable(
      {"sh", "-c", "echo $$ $(cut -d' ' -f5 /proc/$$/stat); sleep 0.2; exit 3"}, options, [&] {
        // The callback is asked periodically whether to stop; returning false lets the script run
        // on to its exit code of 3.
        ++asks;
        return false;
      });
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(exitCode, 3);
  EXPECT_GE(asks, 2);
  const std::string ids = test::ReadFileBytes(dir.File("out.txt"));
  const std::size_t space = ids.find(' ');
  ASSERT_NE(space, std::string::npos) << ids;
  const pid_t pid = std::stoi(ids.substr(0, space));
  const pid_t group = std::stoi(ids.substr(space + 1));
  // The script printed its own pid and its process group. Equal numbers, differing from the test's
  // own group, show the program leads a group of its own.
  EXPECT_EQ(group, pid);
  EXPECT_NE(group, ::getpgrp());

  // A missing program and an empty argument list both report started as false.
  EXPECT_FALSE(RunStoppable({"/nonexistent/program"}, {}, {}).started);
  EXPECT_FALSE(RunStoppable({}, {}, {}).started);
}

TEST(RunStoppable, AStopKillsTheProgramAndWhatItStarted) {
  test::TempDir dir;
  RunOptions options;
  options.windowMode = 1;
  options.workingDirectory = dir.path();
  const std::string pidFile = dir.File("grandchild");
  std::uint32_t stoppedAt = 0;
  const RunResult result = RunStoppable(
      {"sh", "-c", "sleep 30 & echo $! > grandchild.new && mv grandchild.new grandchild; sleep 30"},
      options, [&] {
        // The stop is requested only once the pid file exists. The script writes it under another
        // name and then renames it, so it is never read half written.
        if (stoppedAt == 0 && FileExists(pidFile)) {
          stoppedAt = TickCount();
        }
        return stoppedAt != 0;
      });
  ASSERT_NE(stoppedAt, 0u);
  EXPECT_LT(TickCount() - stoppedAt, 2000u);
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.stopped);
  // A killed program reports 128 plus the signal number. The grandchild must also end within 2
  // seconds, so the kill has to reach the whole group.
  EXPECT_EQ(result.exitCode, 128 + SIGKILL);
  const pid_t grandchild = std::stoi(test::ReadFileBytes(pidFile));
  EXPECT_TRUE(test::EndsWithin(grandchild, 2000)) << grandchild;
}

TEST(Clock, NowAndTicks) {
  const DateTime now = CurrentDateTime();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  const std::uint32_t before = TickCount();
  SleepMs(30);
  SleepMs(-5);
  // TickCount is unsigned, so the difference stays correct across a wrap, and the negative SleepMs
  // must return without hanging.
  EXPECT_GE(TickCount() - before, 25u);
}

}  // namespace
}  // namespace vantrel
