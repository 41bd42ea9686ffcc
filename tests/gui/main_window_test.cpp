/*
 * Checks the Qt main window built from the control table: each widget's name, parent, geometry,
 * font and caption, the list columns, status parts and tabs, and how a grown window shares its
 * room. It also covers the saved layout and how QtControls carries changes, message boxes and
 * clipboard reads from worker threads to the UI thread. The fixture binds the shell events and the
 * folder browser before any test runs. Settle lets queued changes reach the widgets; list contents
 * need it, while plain texts, states and the timer arrive through the event loop alone.
 */
#include "gui/main_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QUrl>
#include <future>
#include <thread>

#include "gui/control_table.h"
#include "gui/folder_dialog.h"
#include "gui/qt_controls.h"
#include "gui/qt_text.h"
#include "gui/shell_events.h"
#include "gui/window_layout.h"
#include "qt_test_support.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

// Builds the QString from pointer and length, so views that are not NUL-terminated convert
// correctly.
QString Q(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

class MainWindowTest : public ::testing::Test {
 protected:
  // SetOwnerWindow gives message boxes shown on the UI thread the window as their parent, as a
  // later test checks.
  MainWindowTest() {
    BindShellEvents(events, controls,
                    [this](std::string_view title) { return BrowseForFolder(title, &window); });
    controls.SetOwnerWindow(&window);
  }

  // Lets queued changes arrive, then applies whatever is still waiting, lists included.
  void Settle() {
    // Events run before and after ApplyPendingChanges: first to deliver queued changes, then to
    // let the views react to what was applied.
    QApplication::processEvents();
    window.ApplyPendingChanges();
    QApplication::processEvents();
  }

  template <typename T>
  T* Widget(std::string_view name) {
    // Null when no widget has that name or the widget is of another type.
    return qobject_cast<T*>(window.ControlWidget(name));
  }

  // controls and events are declared before window, which is built from both, so they are
  // constructed first and destroyed after it.
  QtControls controls;
  WindowEvents events;
  MainWindow window{controls, events};
};

// Walks every table entry. Timers and common dialogs have no widget; every other entry must sit in
// its container at the table's geometry, with its font, caption and states.
TEST_F(MainWindowTest, EveryControlSitsWhereTheTableSays) {
  for (const ControlEntry& entry : kControlTable) {
    SCOPED_TRACE(std::string(entry.name));
    QWidget* widget = window.ControlWidget(entry.name);
    if (entry.kind == ControlKind::kTimer || entry.kind == ControlKind::kCommonDialog) {
      EXPECT_EQ(widget, nullptr);
      continue;
    }
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->objectName(), Q(entry.name));
    // An empty container means the window itself.
    QWidget* container = entry.container.empty() ? &window : window.ControlWidget(entry.container);
    EXPECT_EQ(widget->parentWidget(), container);
    EXPECT_EQ(widget->geometry(), QRect(entry.geometry.left, entry.geometry.top,
                                        entry.geometry.width, entry.geometry.height));

    const QFont font = widget->font();
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_EQ(font.weight(), QFont::Normal);
    const QString first = font.families().value(0);
    switch (entry.font) {
      case ControlFont::kYaHei9:
        EXPECT_EQ(first, "Microsoft YaHei");
        break;
      case ControlFont::kSimSun9:
      // kDefault expects the same first family as kSimSun9.
      case ControlFont::kDefault:
        EXPECT_EQ(first, "SimSun");
        break;
    }
    // Whatever font stands in, it has the Chinese glyphs.
    EXPECT_TRUE(QFontMetrics(font).inFont(QChar(0x4E0B)));

    const QString caption = Q(entry.text);
    switch (entry.kind) {
      case ControlKind::kLabel:
        EXPECT_EQ(qobject_cast<QLabel*>(widget)->text(), caption);
        break;
      case ControlKind::kButton:
        EXPECT_EQ(qobject_cast<QPushButton*>(widget)->text(), caption);
        break;
      case ControlKind::kCheckBox:
        EXPECT_EQ(qobject_cast<QCheckBox*>(widget)->text(), caption);
        EXPECT_FALSE(qobject_cast<QCheckBox*>(widget)->isChecked());
        break;
      case ControlKind::kGroupBox:
        EXPECT_EQ(qobject_cast<QGroupBox*>(widget)->title(), caption);
        break;
      case ControlKind::kEditBox:
        if (entry.multiLine) {
          EXPECT_EQ(qobject_cast<QPlainTextEdit*>(widget)->toPlainText(), caption);
        } else {
          auto* edit = qobject_cast<QLineEdit*>(widget);
          EXPECT_EQ(edit->text(), caption);
          EXPECT_EQ(edit->isReadOnly(), entry.readOnly);
          // Integer boxes are centred; the mask ignores the vertical alignment bits.
          if (entry.integerInput) {
            EXPECT_EQ(edit->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
          }
        }
        // For edit boxes, the enabled state follows the table's disabled flag.
        EXPECT_EQ(widget->isEnabled(), !entry.disabled);
        break;
      default:
        break;
    }
  }
}

// 545 by 514 is both the first size and the minimum, while the maximum allows growth; the centre
// may be off by 2 pixels of Manhattan distance.
TEST_F(MainWindowTest, WindowStartsAtItsFirstSizeCentredAndTitled) {
  EXPECT_EQ(window.windowTitle(), Q(kWindowTitle));
  EXPECT_EQ(window.size(), QSize(545, 514));
  EXPECT_EQ(window.minimumSize(), QSize(545, 514));
  EXPECT_GT(window.maximumSize().width(), 545);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(window.windowIcon().availableSizes().contains(QSize(96, 96)));
  const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE((window.geometry().center() - centre).manhattanLength(), 2);
  // Every visible control lies inside the client area.
  for (const ControlEntry& entry : kControlTable) {
    if (QWidget* widget = window.ControlWidget(entry.name)) {
      SCOPED_TRACE(std::string(entry.name));
      // The control's rectangle is mapped into window coordinates, so nested controls are checked
      // against the client area too.
      const QRect inWindow(widget->mapTo(&window, QPoint(0, 0)), widget->size());
      EXPECT_TRUE(window.rect().contains(inWindow));
    }
  }
}

// For the three lists, column captions, widths and header alignment come from the column tables;
// then the status parts and the two tab pages are checked.
TEST_F(MainWindowTest, ListColumnsStatusPartsAndTabPages) {
  struct Case {
    std::string_view list;
    std::span<const ListColumn> columns;
  };
  const Case cases[] = {{kQueueList, kQueueColumns},
                        {kFailedList, kFailedColumns},
                        {kDownloadList, kDownloadColumns}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list));
    QTableView* view = window.ListView(c.list);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->model()->columnCount(), static_cast<int>(c.columns.size()));
    for (int column = 0; column < static_cast<int>(c.columns.size()); ++column) {
      const ListColumn& expected = c.columns[column];
      EXPECT_EQ(view->model()->headerData(column, Qt::Horizontal).toString(), Q(expected.caption));
      // The last column takes what the others leave.
      if (column + 1 < static_cast<int>(c.columns.size())) {
        EXPECT_EQ(view->horizontalHeader()->sectionSize(column), expected.width);
      } else {
        EXPECT_GE(view->horizontalHeader()->sectionSize(column), expected.width);
      }
      EXPECT_FALSE(view->horizontalHeader()->isSectionHidden(column));
      const auto alignment = view->model()
                                 ->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole)
                                 .value<Qt::Alignment>() &
                             Qt::AlignHorizontal_Mask;
      // Maps the table's alignment to Qt's: left, centre, or right for anything else.
      const Qt::Alignment wanted = expected.alignment == ColumnAlignment::kLeft ? Qt::AlignLeft
                                   : expected.alignment == ColumnAlignment::kCentre
                                       ? Qt::AlignHCenter
                                       : Qt::AlignRight;
      EXPECT_EQ(alignment, wanted);
    }
  }

  QWidget* status = window.ControlWidget(kMainStatusBar);
  const QList<QLabel*> parts = status->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(parts.size(), 3);
  // The parts lie side by side: 0 + 60 = 60, 60 + 300 = 360, 360 + 185 = 545, the window's first
  // width.
  EXPECT_EQ(parts[0]->geometry(), QRect(0, 0, 60, 20));
  EXPECT_EQ(parts[1]->geometry(), QRect(60, 0, 300, 20));
  EXPECT_EQ(parts[2]->geometry(), QRect(360, 0, 185, 20));
  EXPECT_EQ(parts[0]->text(), Q("任务状态："));

  auto* bar = window.ControlWidget(kListTabs)->findChild<QTabBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->count(), 2);
  EXPECT_EQ(bar->tabText(0), Q("队列任务"));
  EXPECT_EQ(bar->tabText(1), Q("失败任务"));
  // Only the current tab's page is visible, and switching to tab 1 swaps them.
  EXPECT_TRUE(window.ControlWidget(kQueuePage)->isVisibleTo(&window));
  EXPECT_FALSE(window.ControlWidget(kFailedPage)->isVisibleTo(&window));
  bar->setCurrentIndex(1);
  EXPECT_FALSE(window.ControlWidget(kQueuePage)->isVisibleTo(&window));
  EXPECT_TRUE(window.ControlWidget(kFailedList)->isVisibleTo(&window));
}

// 300 more pixels of width and 150 of height: the lists and the log take them, the settings
// and the buttons keep their size, the status bar stays at the bottom.
TEST_F(MainWindowTest, AGrownWindowGivesTheRoomToTheListsAndTheLog) {
  // Growing from 545x514 to 845x664 adds 300 in width and 150 in height. The top group takes the
  // whole width, and the tabs and task group split it 150 each. Both take the whole extra height,
  // which the log (50) and the download list (moved down 50, taller by 100) share.
  window.show();
  window.resize(845, 664);
  QApplication::processEvents();
  struct Case {
    std::string_view control;
    QRect expected;  // in its container, the first look's plus the room it takes
  };
  const Case cases[] = {
      {kSettingsGroup, {1, 2, 543 + 300, 143}},
      {kAddressBox, {71, 16, 415 + 300, 24}},
      {kParseButton, {491 + 300, 16, 45, 24}},
      {kFolderBox, {71, 48, 146, 24}},
      {kBrowseButton, {219, 48, 34, 24}},
      {kMergeButton, {456 + 300, 57, 80, 24}},
      {kListTabs, {1, 153, 305 + 150, 352 + 150}},
      {kQueueList, {2, 24, 301 + 150, 286 + 150}},
      {kFailedList, {2, 24, 301 + 150, 326 + 150}},
      {kStartButton, {93, 318 + 150, 48, 25}},
      {kTaskGroup, {308 + 150, 151, 236 + 150, 354 + 150}},
      {kLogBox, {3, 17, 230 + 150, 107 + 50}},
      {kDownloadList, {3, 128 + 50, 230 + 150, 223 + 100}},
      {kMainStatusBar, {0, 494 + 150, 545 + 300, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control));
    EXPECT_EQ(window.ControlWidget(c.control)->geometry(), c.expected);
  }
  // The reason column of the failed list widens with it.
  window.ControlWidget(kListTabs)->findChild<QTabBar*>()->setCurrentIndex(1);
  QApplication::processEvents();
  // Column 2 gets at least its first width of 80 plus the 150 the list gained.
  EXPECT_GE(window.ListView(kFailedList)->horizontalHeader()->sectionSize(2), 80 + 150);
  // A size below the minimum is refused: the window stays at 545x514.
  window.resize(100, 100);
  EXPECT_EQ(window.size(), QSize(545, 514));
}

// The size and the column widths the user left come back at the next start.
TEST_F(MainWindowTest, SizeAndColumnWidthsAreKeptInTheSettingsFile) {
  // The layout is written to an ini file, read into a fresh window, and then replaced with damaged
  // values.
  test::TempDir dir;
  const std::string path = dir.File("config.ini");
  window.resize(700, 600);
  window.ListView(kQueueList)->horizontalHeader()->resizeSection(1, 120);
  ASSERT_TRUE(WriteWindowLayout(path, window.Layout()));
  EXPECT_NE(test::ReadFileBytes(path).find("[vantrel.window]"), std::string::npos);

  WindowEvents otherEvents;
  QtControls otherControls;
  MainWindow next(otherControls, otherEvents);
  next.ApplyLayout(ReadWindowLayout(path));
  EXPECT_EQ(next.size(), QSize(700, 600));
  EXPECT_EQ(next.ListView(kQueueList)->horizontalHeader()->sectionSize(1), 120);

  // Damaged values are left out, and never make the window smaller than its first size.
  test::WriteFileBytes(path, "[vantrel.window]\r\nsize=10x10\r\nqueue_columns=a,-5\r\n");
  MainWindow third(otherControls, otherEvents);
  third.ApplyLayout(ReadWindowLayout(path));
  // 10x10 is below the minimum and is left out; the unreadable column list leaves column 1 at its
  // table width.
  EXPECT_EQ(third.size(), QSize(545, 514));
  EXPECT_EQ(third.ListView(kQueueList)->horizontalHeader()->sectionSize(1), kQueueColumns[1].width);
}

// A cell too narrow for its text shows the whole text as its tooltip; the download's part of
// the status bar becomes a bar with its figures on it while it runs.
TEST_F(MainWindowTest, CutCellsHaveTooltipsAndTheStatusBarShowsABar) {
  // A 200-character path cannot fit column 2, so the whole address becomes the tooltip.
  const std::string address = "http://example.com/" + std::string(200, 'a') + "/index.m3u8";
  const int row = controls.InsertRow(kQueueList);
  controls.SetCellText(kQueueList, row, 2, address);
  Settle();
  QTableView* view = window.ListView(kQueueList);
  EXPECT_EQ(view->model()->index(row, 2).data(Qt::ToolTipRole).toString(), Q(address));

  // Text and progress together make the part show a bar carrying the part text; a null progress
  // hides the bar again.
  controls.SetPartText(kMainStatusBar, 2, "37%  1.0 MB  1.0 MB/s");
  controls.SetPartProgress(kMainStatusBar, 2, 37);
  Settle();
  QProgressBar* shown = nullptr;
  // The status bar may hold more than one progress bar; the last one visible is taken.
  for (QProgressBar* candidate :
       window.ControlWidget(kMainStatusBar)->findChildren<QProgressBar*>()) {
    if (candidate->isVisibleTo(&window)) {
      shown = candidate;
    }
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->value(), 37);
  EXPECT_EQ(shown->text(), Q("37%  1.0 MB  1.0 MB/s"));
  controls.SetPartProgress(kMainStatusBar, 2, std::nullopt);
  Settle();
  EXPECT_FALSE(shown->isVisibleTo(&window));
}

// Typing keeps only digits and minus, so 4x-2 .a leaves 4-2, while a paste keeps everything. The
// address box takes any typed text, and the folder box ignores typing altogether.
TEST_F(MainWindowTest, IntegerBoxesDropTypedCharactersButNotPastedOnes) {
  window.show();
  auto* box = Widget<QLineEdit>(kAttemptsBox);
  box->selectAll();
  QTest::keyClicks(box, "4x-2 .a");
  EXPECT_EQ(box->text(), "4-2");
  EXPECT_EQ(controls.GetText(kAttemptsBox), "4-2");
  QGuiApplication::clipboard()->setText("ab");
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(box->text(), "4-2ab");

  auto* address = Widget<QLineEdit>(kAddressBox);
  QTest::keyClicks(address, "http://h/a.m3u8");
  EXPECT_EQ(controls.GetText(kAddressBox), "http://h/a.m3u8");

  auto* folder = Widget<QLineEdit>(kFolderBox);
  QTest::keyClicks(folder, "typed");
  EXPECT_EQ(folder->text(), "");
  EXPECT_EQ(controls.GetText(kFolderBox), "");
}

// Each case clears the box and types. After Settle, 0 and empty become 1, 150 becomes 99 and 35
// stays, in both the widget and the controls' copy.
TEST_F(MainWindowTest, TypedThreadCountsAreClamped) {
  window.show();
  auto* box = Widget<QLineEdit>(kThreadBox);
  struct Case {
    const char* name;
    const char* typed;
    const char* expected;
  };
  const Case cases[] = {
      {"zero", "0", "1"}, {"too many", "150", "99"}, {"empty", "", "1"}, {"fine", "35", "35"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, c.typed);
    Settle();
    EXPECT_EQ(controls.GetText(kThreadBox), c.expected);
    EXPECT_EQ(box->text(), c.expected);
  }
}

// The click lands at the box's left edge, at half height. Checking it disables the name box with a
// grey base of 227, 227, 227, and unchecking restores white.
TEST_F(MainWindowTest, ClickingAutoNamingGreysTheNameBox) {
  window.show();
  Settle();
  auto* check = Widget<QCheckBox>(kAutoNamingCheck);
  auto* name = Widget<QLineEdit>(kNameBox);
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
  Settle();
  EXPECT_TRUE(controls.IsChecked(kAutoNamingCheck));
  EXPECT_FALSE(name->isEnabled());
  EXPECT_EQ(name->palette().color(QPalette::Disabled, QPalette::Base), QColor(227, 227, 227));
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
  Settle();
  EXPECT_FALSE(controls.IsChecked(kAutoNamingCheck));
  EXPECT_TRUE(name->isEnabled());
  EXPECT_EQ(name->palette().color(QPalette::Active, QPalette::Base), QColor(Qt::white));
}

// Text without an address is ignored. An address ending in upper-case .M3U8, with non-ASCII host
// and path, is pasted with its surrounding blanks trimmed.
TEST_F(MainWindowTest, DoubleClickPastesOnlyPlaylistAddresses) {
  window.show();
  auto* address = Widget<QLineEdit>(kAddressBox);
  QGuiApplication::clipboard()->setText("no address here");
  QTest::mouseDClick(address, Qt::LeftButton);
  Settle();
  EXPECT_EQ(address->text(), "");
  QGuiApplication::clipboard()->setText(Q("  http://例子/直播.M3U8  "));
  QTest::mouseDClick(address, Qt::LeftButton);
  Settle();
  EXPECT_EQ(address->text(), Q("http://例子/直播.M3U8"));
  EXPECT_EQ(controls.GetText(kAddressBox), "http://例子/直播.M3U8");
}

// No hint is set up front: a mouse move over the box attaches its tooltip.
TEST_F(MainWindowTest, MovingOverTheBoxesAttachesTheirHints) {
  struct Case {
    std::string_view box;
    std::string_view hint;
  };
  const Case cases[] = {{kAddressBox, "双击自动粘贴剪贴板内网址"}, {kFolderBox, "双击更换目录"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.box));
    QWidget* box = window.ControlWidget(c.box);
    EXPECT_TRUE(box->toolTip().isEmpty());
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), box->mapToGlobal(QPointF(10, 10)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box, &move);
    Settle();
    EXPECT_EQ(box->toolTip(), Q(c.hint));
  }
}

TEST_F(MainWindowTest, ChangesFromAnotherThreadReachTheWidgets) {
  // The thread is joined before any event runs, so every change is still queued when the pumping
  // starts.
  std::thread([this] {
    controls.SetText(kFolderBox, "/下载");
    controls.SetDisabled(kStopButton, true);
    controls.SetChecked(kMergeCheck, true);
    controls.SetPartText(kMainStatusBar, 1, "总任务:3，正下载:1，剩余:2");
    controls.SetTabCaption(kListTabs, 1, "失败任务(1)");
    controls.AppendToEdit(kLogBox, {"[01:05] >>one\r\n", "[01:05] >>two\r\n"});
    controls.SetTimerPeriod(kDownloadTimer, 1000);
  }).join();
  // Texts, states and the timer need no list refresh: the event loop alone brings them.
  ASSERT_TRUE(test::PumpUntil([&] { return window.Timer().isActive(); }));
  EXPECT_EQ(Widget<QLineEdit>(kFolderBox)->text(), Q("/下载"));
  EXPECT_FALSE(Widget<QPushButton>(kStopButton)->isEnabled());
  EXPECT_TRUE(Widget<QCheckBox>(kMergeCheck)->isChecked());
  const auto parts = window.ControlWidget(kMainStatusBar)->findChildren<QLabel*>();
  EXPECT_EQ(parts[1]->text(), Q("总任务:3，正下载:1，剩余:2"));
  EXPECT_EQ(window.ControlWidget(kListTabs)->findChild<QTabBar*>()->tabText(1), Q("失败任务(1)"));
  auto* log = Widget<QPlainTextEdit>(kLogBox);
  // The CR LF appended shows as LF in the edit, and the cursor is left at the end.
  EXPECT_EQ(log->toPlainText(), "[01:05] >>one\n[01:05] >>two\n");
  EXPECT_EQ(log->textCursor().position(), log->toPlainText().size());
  EXPECT_EQ(window.Timer().interval(), 1000);

  controls.SetTimerPeriod(kDownloadTimer, 0);
  Settle();
  EXPECT_FALSE(window.Timer().isActive());
}

// The controls report typed line ends as CR LF, and an append goes after what the user typed.
TEST_F(MainWindowTest, TypingIntoTheLogKeepsCrLfLineEnds) {
  window.show();
  controls.AppendToEdit(kLogBox, {"a\r\n"});
  Settle();
  auto* log = Widget<QPlainTextEdit>(kLogBox);
  log->moveCursor(QTextCursor::End);
  QTest::keyClicks(log, "b");
  Settle();
  QTest::keyClicks(log, "c");
  QTest::keyClick(log, Qt::Key_Return);
  Settle();
  EXPECT_EQ(controls.GetText(kLogBox), "a\r\nbc\r\n");
  // The logic's next line goes to the end, after what the user typed.
  controls.AppendToEdit(kLogBox, {"d\r\n"});
  Settle();
  EXPECT_EQ(log->toPlainText(), "a\nbc\nd\n");
  EXPECT_EQ(log->textCursor().position(), log->toPlainText().size());
}

// A 1 ms period runs the bound tick handler; after period 0 and Settle no further tick arrives.
TEST_F(MainWindowTest, TimerTicksRunTheBoundHandler) {
  int ticks = 0;
  events.tick = [&] { ++ticks; };
  controls.SetTimerPeriod(kDownloadTimer, 1);
  EXPECT_TRUE(test::PumpUntil([&] { return ticks >= 2; }));
  controls.SetTimerPeriod(kDownloadTimer, 0);
  Settle();
  const int stoppedAt = ticks;
  QApplication::processEvents();
  EXPECT_EQ(ticks, stoppedAt);
}

// Four workers insert 12,500 rows each, 50,000 in all. Column 1 is set from the returned row
// number, so row 49999 holds seg49999.ts whatever the interleaving.
TEST_F(MainWindowTest, FiftyThousandRowsFromWorkersShowAndScroll) {
  window.show();
  const std::string_view list = kDownloadList;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([this, list] {
      for (int i = 0; i < 12500; ++i) {
        const int row = controls.InsertRow(list, {}, std::to_string(i));
        controls.SetCellText(list, row, 1, "seg" + std::to_string(row) + ".ts");
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  // Asked before the rows reach the view, yet the view must still show the last row after Settle.
  controls.EnsureRowVisible(list, 49999);
  QTableView* view = window.ListView(list);
  int inserts = 0;
  // Connected after the workers finish, so it counts only what Settle delivers.
  QObject::connect(view->model(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
  Settle();
  EXPECT_EQ(inserts, 1);  // 50,000 insertions reach the view as one
  ASSERT_EQ(view->model()->rowCount(), 50000);
  // Grabbing renders the viewport, so the visibility check runs on a laid-out view.
  view->viewport()->grab();
  const QModelIndex last = view->model()->index(49999, 1);
  EXPECT_EQ(last.data().toString(), "seg49999.ts");
  EXPECT_TRUE(view->viewport()->rect().intersects(view->visualRect(last)));

  // Cleared and refilled between two refreshes: the view shows the new rows only.
  controls.DeleteAllRows(list);
  controls.InsertRow(list, {}, "1");
  controls.SetCellText(list, 0, 2, "ok");
  Settle();
  ASSERT_EQ(view->model()->rowCount(), 1);
  EXPECT_EQ(view->model()->index(0, 2).data().toString(), "ok");
  EXPECT_EQ(view->model()->index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignHorizontal_Mask,
            Qt::AlignHCenter);
}

// A box asked for from a worker is shown by the UI thread with no parent, the given title and the
// information icon, and the worker waits until it is answered.
TEST_F(MainWindowTest, MessageBoxFromAWorkerIsShownByTheUiThread) {
  test::WhenModalShows<QMessageBox>([](QMessageBox* box) {
    EXPECT_EQ(box->text(), Q("程序已经运行!"));
    EXPECT_EQ(box->windowTitle(), Q("友情提醒:"));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->parentWidget(), nullptr);
    box->button(QMessageBox::Ok)->click();
  });
  auto answer = std::async(std::launch::async, [this] {
    controls.ShowMessage({.text = "程序已经运行!",
                          .title = "友情提醒:",
                          .informationIcon = true,
                          .owner = MessageOwner::kNone});
  });
  // Pumps events on this thread until the worker's call returns, since the box can only appear
  // while events run.
  ASSERT_TRUE(test::PumpUntil(
      [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));

  // On the UI thread the box is shown at once, owned by the window, with the default title.
  test::WhenModalShows<QMessageBox>([this](QMessageBox* box) {
    EXPECT_EQ(box->windowTitle(), Q("信息："));
    EXPECT_EQ(box->parentWidget(), &window);
    box->reject();
  });
  // With no title given, the default title is used.
  controls.ShowMessage({.text = "x"});
}

// Shutdown must let a worker blocked in ShowMessage return, and no box may appear afterwards.
TEST_F(MainWindowTest, ShutdownReleasesAWaitingWorkerAndNoBoxFollows) {
  auto answer = std::async(std::launch::async, [this] { controls.ShowMessage({.text = "late"}); });
  // The worker is waiting (or about to); the UI thread does not serve it before shutting down.
  controls.Shutdown();
  answer.get();
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// ClipboardText called on a worker returns the clipboard's text once the UI thread pumps events.
TEST_F(MainWindowTest, ClipboardIsReadForAWorker) {
  QGuiApplication::clipboard()->setText(Q("http://剪贴板/a.m3u8"));
  auto text = std::async(std::launch::async, [this] { return controls.ClipboardText(); });
  ASSERT_TRUE(test::PumpUntil(
      [&] { return text.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(text.get(), "http://剪贴板/a.m3u8");
}

}  // namespace
}  // namespace vantrel
