/*
 * Tests the MD5 helper and the single-instance guard, driving the guard through separate probe
 * processes that share a private runtime folder. Each probe waits for a line on its input before
 * it tries the guard, then prints one line per outcome. A test therefore orders the copies by
 * writing to them and reads which one won.
 */
#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>

#include "child_process.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::ChildProcess;

TEST(HashToHex, Md5AsUpperCaseHex) {
  EXPECT_EQ(HashToHex("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(HashToHex(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(HashToHex("abc", 0x8004, 20), "");  // only MD5 is known
  // The marker is pinned to a fixed 32-character lower-case string, so any change in how it is
  // built shows here.
  EXPECT_EQ(DefaultInstanceMarker(), "f3fdfa3ece5513d0f01bbe5a65492c07");
}

// Probes of the guard share a private runtime folder and a marker of their own, so they never
// meet a real running copy.
class InstanceGuardTest : public ::testing::Test {
 protected:
  // The folder is made owner-only, which is what Qt expects of an XDG runtime folder.
  InstanceGuardTest() { chmod(runtime.path().c_str(), 0700); }

  std::unique_ptr<ChildProcess> Probe() {
    auto probe = std::make_unique<ChildProcess>(
        std::vector<std::string>{VANTREL_INSTANCE_PROBE, "vantrel-test-marker"},
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime.path(), "QT_QPA_PLATFORM=offscreen"});
    EXPECT_TRUE(probe->Started());
    return probe;
  }

  test::TempDir runtime;
};

TEST_F(InstanceGuardTest, SecondCopyShowsTheMessageRaisesTheFirstAndExitsZero) {
  auto first = Probe();
  first->Write("go\n");
  ASSERT_EQ(first->ReadLine(), "first");

  auto second = Probe();
  second->Write("go\n");
  EXPECT_EQ(second->ReadLine(), "message 程序已经运行!|友情提醒:|information|free");
  EXPECT_EQ(second->ReadLine(), "refused");
  EXPECT_EQ(second->Wait(), 0);
  // The refused copy's attempt reaches the running copy, which reports the activation.
  EXPECT_EQ(first->ReadLine(), "activated");

  // Once the first copy has ended, the next one runs.
  first->CloseInput();
  EXPECT_EQ(first->Wait(), 0);
  auto third = Probe();
  third->Write("go\n");
  EXPECT_EQ(third->ReadLine(), "first");
}

TEST_F(InstanceGuardTest, CopiesStartedTogetherLetExactlyOneRun) {
  std::vector<std::unique_ptr<ChildProcess>> probes;
  for (int i = 0; i < 6; ++i) {
    probes.push_back(Probe());
  }
  // All six are released only after all have started, so their guard attempts overlap.
  for (auto& probe : probes) {
    probe->Write("go\n");
  }
  int first = 0;
  int refused = 0;
  for (auto& probe : probes) {
    std::string line = probe->ReadLine();
    // Refused copies print message lines before "refused"; only the line after them decides.
    while (line.rfind("message ", 0) == 0) {
      line = probe->ReadLine();
    }
    if (line == "first") {
      ++first;
    } else if (line == "refused") {
      ++refused;
      EXPECT_EQ(probe->Wait(), 0);
    } else {
      ADD_FAILURE() << "unexpected output: " << line;
    }
  }
  EXPECT_EQ(first, 1);
  EXPECT_EQ(refused, 5);
}

TEST_F(InstanceGuardTest, LeftoversOfACrashedCopyDoNotBlockTheNext) {
  auto crashed = Probe();
  crashed->Write("go\n");
  ASSERT_EQ(crashed->ReadLine(), "first");
  crashed->Signal(SIGKILL);
  crashed->Wait();
  // The socket and the lock file are still there; the lock went with the process.
  const std::string socket = runtime.path() + "/vantrel-test-marker-" + std::to_string(getuid());
  struct stat info {};
  ASSERT_EQ(stat(socket.c_str(), &info), 0);

  auto next = Probe();
  next->Write("go\n");
  // The new copy wins although the dead copy's socket file remains, and it then answers a later
  // copy itself.
  EXPECT_EQ(next->ReadLine(), "first");
  auto later = Probe();
  later->Write("go\n");
  EXPECT_EQ(later->ReadLine().rfind("message ", 0), 0u);
  EXPECT_EQ(next->ReadLine(), "activated");
}

}  // namespace
}  // namespace vantrel
