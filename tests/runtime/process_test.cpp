#include "runtime/process.h"

#include <gtest/gtest.h>

#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

TEST(RunProgram, WaitsAndReportsTheExitCode) {
  int exitCode = -1;
  RunOptions options;
  options.exitCode = &exitCode;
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
  EXPECT_GE(calls, 2);
  EXPECT_EQ(test::ReadFileBytes(dir.File("here.txt")), dir.path() + "\n");
}

TEST(RunProgram, FailsOnlyWhenNothingStarted) {
  EXPECT_FALSE(RunProgram({"/nonexistent/program"}, true));
  EXPECT_FALSE(RunProgram({}, true));
  RunOptions missingFolder;
  missingFolder.workingDirectory = "/nonexistent/folder";
  EXPECT_FALSE(RunProgram({"true"}, true, missingFolder));

  const std::uint32_t before = TickCount();
  EXPECT_TRUE(RunProgram({"sleep", "2"}, false));
  EXPECT_LT(TickCount() - before, 1500u);  // no wait when not asked to
}

TEST(Clock, NowAndTicks) {
  const DateTime now = CurrentDateTime();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  const std::uint32_t before = TickCount();
  SleepMs(30);
  SleepMs(-5);
  EXPECT_GE(TickCount() - before, 25u);
}

}  // namespace
}  // namespace vantrel
