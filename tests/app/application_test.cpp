#include "app/application.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "base/gbk.h"
#include "child_process.h"
#include "gui/control_table.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::ChildProcess;

std::string Gbk(std::string_view utf8) {
  return ToGbk(utf8);
}

// A line of the settings file as the window writes it.
std::string Line(std::string_view key, std::string_view value) {
  return ToGbk(ConcatText(key, "=", value, "\r\n"));
}

TEST(StartUp, RestoredWindowIsIdleWithTheFirstStatusTexts) {
  struct Case {
    const char* name;
    std::string file;  // "" when there is none
    bool nameBoxDisabled;
  };
  // A new settings file names downloads from the clock, so the first download asks nothing.
  const Case cases[] = {
      {"first run", "", true},
      {"auto-naming saved", Gbk("[选择框]\r\n") + Line(kAutoNamingCheck, "真"), true},
      {"auto-naming off", Gbk("[选择框]\r\n") + Line(kAutoNamingCheck, "假"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.File("config.ini");
    if (!c.file.empty()) {
      test::WriteFileBytes(path, c.file);
    }
    RecordingWindow window;
    Application::RestoreWindow(window, path);
    EXPECT_TRUE(window.IsDisabled(kPauseButton));
    EXPECT_TRUE(window.IsDisabled(kResumeButton));
    EXPECT_TRUE(window.IsDisabled(kStopButton));
    EXPECT_FALSE(window.IsDisabled(kStartButton));
    EXPECT_EQ(window.PartText(kMainStatusBar, 0), "任务状态：");
    EXPECT_EQ(window.PartText(kMainStatusBar, 1), "总任务:0，正下载:0，剩余:0");
    EXPECT_EQ(window.PartText(kMainStatusBar, 2), "版本：1.1.0 批量任务[By:Orvane]");
    EXPECT_EQ(window.IsDisabled(kNameBox), c.nameBoxDisabled);
    EXPECT_EQ(window.BackColour(kNameBox), c.nameBoxDisabled ? 0xE3E3E3 : 0xFFFFFF);
    EXPECT_FALSE(std::filesystem::exists(path) && c.file.empty());  // restoring writes nothing
  }
}

// The whole start-up, loop and shutdown in this process, closed as by the window's close
// button after the user has typed and clicked.
TEST(Lifecycle, ClosingTheWindowSavesWhatTheUserChanged) {
  test::TempDir runtime;
  chmod(runtime.path().c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int argc = 1;
  char name[] = "vantrel_app_tests";
  char* argv[] = {name, nullptr};
  QApplication qt(argc, argv);

  test::TempDir dir;
  const std::string path = dir.File("config.ini");
  Application program("vantrel-lifecycle-test", path);
  ASSERT_TRUE(program.Start());
  QTimer::singleShot(0, [&program] {
    MainWindow* window = program.Window();
    ASSERT_TRUE(window->isVisible());
    auto* address = qobject_cast<QLineEdit*>(window->ControlWidget(kAddressBox));
    QTest::keyClicks(address, "http://h/\"q\".m3u8");
    auto* merge = qobject_cast<QCheckBox*>(window->ControlWidget(kMergeCheck));
    QTest::mouseClick(merge, Qt::LeftButton, {}, QPoint(5, merge->height() / 2));
    window->close();
  });
  EXPECT_EQ(program.Run(), 0);
  const std::string saved = test::ReadFileBytes(path);
  EXPECT_NE(saved.find(Line(kMergeCheck, "真")), std::string::npos) << saved;
  EXPECT_NE(saved.find(Line(kAddressBox, "http://h/#引号q#引号.m3u8")), std::string::npos) << saved;
  EXPECT_EQ(saved.find(Gbk(kLogBox)), std::string::npos);
  unsetenv("XDG_RUNTIME_DIR");
}

// The real program, copied into a folder of its own so that its config.ini lands there, run
// on the offscreen platform with a private runtime folder for its single-instance guard.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    chmod(runtime.path().c_str(), 0700);
    std::filesystem::create_directory(folder.path() + "/bin");
    std::filesystem::copy_file(VANTREL_PROGRAM, program);
  }

  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& words = {}) {
    std::vector<std::string> arguments{program};
    arguments.insert(arguments.end(), words.begin(), words.end());
    auto child = std::make_unique<ChildProcess>(
        arguments,
        std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.path(),
                                 "XDG_CONFIG_HOME=" + folder.File("xdg")},
        true);
    EXPECT_TRUE(child->Started());
    return child;
  }

  // The guard's socket appears once the copy has won the guard; it goes when the copy ends.
  bool WaitForGuard() {
    const std::string socket =
        runtime.path() + "/vmacpctpcxrvq4912iyqtzkwwhnixbcprm-" + std::to_string(getuid());
    for (int i = 0; i < 3000; ++i) {
      if (std::filesystem::exists(socket)) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::string Config() { return test::ReadFileBytes(config); }

  test::TempDir runtime;
  test::TempDir folder;
  const std::string program = folder.File("bin/vantrel");
  const std::string config = folder.File("bin/config.ini");
};

TEST_F(ProgramTest, SigtermClosesAndSavesAndTheNextStartRestores) {
  auto first = Start();
  ASSERT_TRUE(WaitForGuard());
  EXPECT_FALSE(std::filesystem::exists(config));  // written at close only
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(), 0);
  // The settings as a first run leaves them (the default folder is not written), then the
  // window's own section with its first size.
  const std::string settings =
      Gbk("[选择框]\r\n") + Line(kAutoDownloadCheck, "假") + Line(kMergeCheck, "假") +
      Line(kOpenFolderCheck, "假") + Line(kDeletePiecesCheck, "假") + Line(kAutoNamingCheck, "真") +
      Gbk("[编辑框]\r\n") + Line(kParseRetriesBox, "5") + Line(kFolderBox, "") +
      Line(kNameBox, "") + Line(kAttemptsBox, "5") + Line(kThreadBox, "20") + Line(kAddressBox, "");
  EXPECT_EQ(Config().substr(0, settings.size()), settings);
  EXPECT_EQ(Config().substr(settings.size()).find("[vantrel.window]\r\nsize=545x514\r\n"), 0u)
      << Config();

  // Edited by hand between two runs: the values come back, and the thread count is clamped
  // as the box's content changes on loading.
  test::WriteFileBytes(config, Gbk("[选择框]\r\n") + Line(kAutoNamingCheck, "真") +
                                   Gbk("[编辑框]\r\n") + Line(kThreadBox, "150") +
                                   Line(kFolderBox, "/srv/视频") +
                                   Line(kAddressBox, "http://h/a.m3u8"));
  auto second = Start();
  ASSERT_TRUE(WaitForGuard());
  second->Signal(SIGINT);
  EXPECT_EQ(second->Wait(), 0);
  const std::string saved = Config();
  EXPECT_NE(saved.find(Line(kAutoNamingCheck, "真")), std::string::npos) << saved;
  EXPECT_NE(saved.find(Line(kThreadBox, "99")), std::string::npos) << saved;
  EXPECT_NE(saved.find(Line(kFolderBox, "/srv/视频")), std::string::npos) << saved;
  EXPECT_NE(saved.find(Line(kAddressBox, "http://h/a.m3u8")), std::string::npos) << saved;
}

// A later start with addresses hands them to the running window, which queues them, whether
// typed (`vantrel URL`) or from the desktop entry (`vantrel --window URL`).
TEST_F(ProgramTest, ALaterStartHandsItsAddressesToTheRunningWindow) {
  auto first = Start();
  ASSERT_TRUE(WaitForGuard());
  const std::string typed = "http://127.0.0.1:9/typed.m3u8";
  const std::string opened = "http://127.0.0.1:9/opened.m3u8";
  auto second = Start({typed});
  EXPECT_NE(second->ReadLine().find("正在运行的 Vantrel 窗口"), std::string::npos);
  EXPECT_EQ(second->Wait(), 0);
  auto third = Start({"--window", opened});
  EXPECT_EQ(third->Wait(), 0);
  const std::string queue = folder.File("bin/queue.txt");
  const auto queued = [&] {
    const std::string text = test::ReadFileBytes(queue);
    return text.find(typed) != std::string::npos && text.find(opened) != std::string::npos &&
           text.find(typed) < text.find(opened);
  };
  for (int i = 0; i < 500 && !queued(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(queued()) << test::ReadFileBytes(queue);
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(), 0);
  // Nothing was fetched: the queue waits for "全部开始".
  EXPECT_FALSE(std::filesystem::exists(folder.File("bin/typed")));
}

TEST_F(ProgramTest, SecondCopyEndsWithZeroAndLeavesTheSettingsAlone) {
  auto first = Start();
  ASSERT_TRUE(WaitForGuard());

  // Closed at once (the signal waits in its blocked mask until the program takes it), the
  // refused copy skips its message box; it must still end with 0 and write nothing.
  auto second = Start();
  second->Signal(SIGTERM);
  EXPECT_EQ(second->Wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(config));
  EXPECT_FALSE(std::filesystem::exists(folder.File("xdg")));

  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(), 0);
  EXPECT_TRUE(std::filesystem::exists(config));
}

}  // namespace
}  // namespace vantrel
