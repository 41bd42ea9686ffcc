/*
 * Checks how QtControls::OpenWithDesktop hands folders and addresses to the desktop. The fixture
 * registers a UrlRecorder as Qt's handler for file and http URLs and points PATH at an empty
 * folder, so opens reach the recorder; one test instead puts a shell-script xdg-open on the PATH
 * and records what it is given and its exit status. Further tests cover opening from a worker
 * thread, MainWindow's open-folder button, and the folder box's double click through
 * BrowseForFolder, with the modal file dialog answered from a test::WhenModalShows callback.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <thread>
#include <vector>

#include "gui/control_table.h"
#include "gui/folder_dialog.h"
#include "gui/main_window.h"
#include "gui/qt_controls.h"
#include "gui/shell_events.h"
#include "qt_test_support.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

// Stands in for the desktop's handlers of file and web addresses.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  std::vector<QUrl> opened;

 public slots:
  // The slot is named by string in setUrlHandler, so the class needs Q_OBJECT and the moc file
  // included at the end.
  void Open(const QUrl& url) { opened.push_back(url); }
};

// The PATH for the test's length: an xdg-open there is the desktop's handler.
class PathFor {
 public:
  // PATH is saved before it is replaced and restored in the destructor; copying is deleted so only
  // one object restores it.
  explicit PathFor(const std::string& path) : kept_(qgetenv("PATH")) {
    qputenv("PATH", QByteArray::fromStdString(path));
  }
  ~PathFor() { qputenv("PATH", kept_); }
  PathFor(const PathFor&) = delete;
  PathFor& operator=(const PathFor&) = delete;

 private:
  QByteArray kept_;
};

class DesktopTest : public ::testing::Test {
 protected:
  DesktopTest() {
    // Qt calls the recorder's Open slot for these schemes; the destructor unsets them while the
    // recorder still lives, since members are destroyed only after the destructor body.
    QDesktopServices::setUrlHandler("file", &recorder, "Open");
    QDesktopServices::setUrlHandler("http", &recorder, "Open");
  }
  ~DesktopTest() override {
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("http");
  }

  // No xdg-open: Qt's own means, which the recorder stands in for.
  test::TempDir emptyBin;
  // emptyBin is declared first, so it exists when its path is used here.
  PathFor path{emptyBin.path()};

  UrlRecorder recorder;
  QtControls controls;
};

TEST_F(DesktopTest, ShellOpenHandsAbsoluteFoldersAndAddressesToTheDesktop) {
  struct Case {
    const char* name;
    std::string target;
    QString expected;  // empty: nothing opens
  };
  const Case cases[] = {
      {"folder", "/home/用户/视频 1", QUrl::fromLocalFile("/home/用户/视频 1").toString()},
      {"address", "http://h/a", "http://h/a"},
      // An empty folder box must never open the current folder or the root.
      {"empty", "", ""},
      {"relative", "videos", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.opened.clear();
    controls.OpenWithDesktop(c.target);
    // An empty expected string means no URL may reach the recorder, as for the empty and the
    // relative target.
    if (c.expected.isEmpty()) {
      EXPECT_TRUE(recorder.opened.empty());
    } else {
      ASSERT_EQ(recorder.opened.size(), 1u);
      EXPECT_EQ(recorder.opened[0].toString(), c.expected);
    }
  }
}

// With xdg-open on the PATH, it is asked, and when it finds no program for the target (its
// exit status 3, as xdg-utils documents) the failure is reported.
TEST(DesktopOpen, XdgOpenIsAskedAndItsFailureIsReported) {
  test::TempDir bin;
  // The script reads its exit status from the status file beside it at each run and appends its
  // argument to the opened file, so the status can change between calls.
  test::WriteFileBytes(bin.File("xdg-open"),
                       "#!/bin/sh\nstatus=$(cat \"$(dirname \"$0\")/status\")\n"
                       "echo \"$1\" >> \"$(dirname \"$0\")/opened\"\nexit \"$status\"\n");
  std::filesystem::permissions(bin.File("xdg-open"), std::filesystem::perms::owner_all);
  // The script's own folder comes first; /usr/bin and /bin stay for the cat and dirname it runs.
  PathFor path(bin.path() + ":/usr/bin:/bin");
  QtControls controls;
  std::vector<std::string> failures;
  controls.SetOpenFailureHandler([&](const std::string& target) { failures.push_back(target); });
  const auto opened = [&] { return test::ReadFileBytes(bin.File("opened")); };

  test::WriteFileBytes(bin.File("status"), "0");
  controls.OpenWithDesktop("/srv/video");
  ASSERT_TRUE(test::PumpUntil([&] { return !opened().empty(); }));
  // xdg-open receives the folder's file URL, while the failure handler below receives the target
  // as it was given.
  EXPECT_EQ(opened(), QUrl::fromLocalFile("/srv/video").toString().toStdString() + "\n");
  test::WriteFileBytes(bin.File("status"), "3");
  controls.OpenWithDesktop("/srv/gone");
  ASSERT_TRUE(test::PumpUntil([&] { return !failures.empty(); }));
  EXPECT_EQ(failures, std::vector<std::string>{"/srv/gone"});
}

TEST_F(DesktopTest, ShellOpenFromAWorkerRunsOnTheUiThread) {
  std::thread([this] { controls.OpenWithDesktop("/srv/video"); }).join();
  // The recorder fills only once this thread pumps events, so the open is carried out on the UI
  // thread, not the worker.
  ASSERT_TRUE(test::PumpUntil([&] { return !recorder.opened.empty(); }));
  EXPECT_EQ(recorder.opened[0], QUrl::fromLocalFile("/srv/video"));
}

TEST_F(DesktopTest, OpenFolderButtonOpensTheDownloadFolder) {
  WindowEvents events;
  MainWindow window(controls, events);
  BindShellEvents(events, controls, [](std::string_view) { return std::string(); });
  controls.SetText(kFolderBox, "/data/dl");
  window.ControlWidget(kOpenFolderButton)->show();
  qobject_cast<QAbstractButton*>(window.ControlWidget(kOpenFolderButton))->click();
  // Clicked on the UI thread, the open reaches the recorder with no event pumping.
  ASSERT_EQ(recorder.opened.size(), 1u);
  EXPECT_EQ(recorder.opened[0], QUrl::fromLocalFile("/data/dl"));
}

TEST(FolderDialog, DoubleClickingTheFolderBoxChoosesOrKeepsTheFolder) {
  test::TempDir dir;
  // A trailing blank is part of the folder's name and must survive.
  const QString chosen = QString::fromStdString(dir.File("videos "));
  ASSERT_TRUE(QDir().mkpath(chosen));

  QtControls controls;
  WindowEvents events;
  MainWindow window(controls, events);
  BindShellEvents(events, controls,
                  [&window](std::string_view title) { return BrowseForFolder(title, &window); });
  controls.SetText(kFolderBox, "/before");
  window.ApplyPendingChanges();
  window.show();
  auto* box = qobject_cast<QLineEdit*>(window.ControlWidget(kFolderBox));

  QString title;
  test::WhenModalShows<QFileDialog>([&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    dialog->reject();
  });
  // Rejected, the dialog leaves the folder box as it was.
  QTest::mouseDClick(box, Qt::LeftButton);
  window.ApplyPendingChanges();
  EXPECT_EQ(title, QString::fromUtf8("选择目录"));
  EXPECT_EQ(controls.GetText(kFolderBox), "/before");

  test::WhenModalShows<QFileDialog>([&](QFileDialog* dialog) {
    dialog->setDirectory(chosen);
    static_cast<QDialog*>(dialog)->accept();
  });
  QTest::mouseDClick(box, Qt::LeftButton);
  window.ApplyPendingChanges();
  EXPECT_EQ(controls.GetText(kFolderBox), dir.File("videos "));
  EXPECT_EQ(box->text(), chosen);
}

}  // namespace
}  // namespace vantrel

#include "desktop_test.moc"
