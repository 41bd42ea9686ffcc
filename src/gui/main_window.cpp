/*
 * Builds the main window's Qt widgets from the control table and keeps them in step with the
 * window model in both directions. The user's clicks and edits are written into the model and then
 * run the matching WindowEvents handler. Model changes, reported through a listener that may run
 * on any thread, are collected by PendingChanges and applied on the UI thread through queued
 * calls. Plain controls are synced at once in ApplyChanges, while list views are refreshed in
 * batches when a single-shot timer fires. Resizing stretches controls by the stretch table, and
 * Layout and ApplyLayout save and restore the window size and column widths.
 */
#include "gui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "base/text.h"
#include "gui/app_icon.h"
#include "gui/fonts.h"
#include "gui/list_table_model.h"
#include "gui/qt_text.h"
#include "gui/task_lists.h"

namespace vantrel {

// What the model reported since the UI thread last looked, kept apart from the window so that
// a listener still running on a worker thread never touches a destroyed window: it holds this
// by a shared pointer, and the window detaches it before it goes.
class PendingChanges {
 public:
  // window_ is the target of the queued calls, and becomes nullptr after Detach.
  explicit PendingChanges(MainWindow* window) : window_(window) {}

  // After Detach every Note is dropped; the destructor calls this after clearing the model's
  // listener, to cover a listener call already running on another thread.
  void Detach() {
    std::lock_guard lock(mutex_);
    window_ = nullptr;
  }

  void Note(std::string_view control, ChangeKind kind) {
    std::lock_guard lock(mutex_);
    if (window_ == nullptr) {
      return;
    }
    // List changes are kept only by name: rows, cells and scroll are all served by one Refresh, so
    // the kind is not needed.
    if (kind == ChangeKind::kRows || kind == ChangeKind::kCells || kind == ChangeKind::kScroll) {
      lists_.emplace(control);
      if (!listsPosted_) {
        listsPosted_ = true;
        // Called by name, so StartListRefresh must stay invokable through Qt's meta-object system;
        // listsPosted_ keeps at most one such call queued before TakeLists runs.
        QMetaObject::invokeMethod(window_, "StartListRefresh", Qt::QueuedConnection);
      }
      return;
    }
    // Other kinds are OR'ed as bits into one mask per control: a text change followed by a
    // selection change leaves Bit(kText) | Bit(kSelection), so the control is synced once for
    // both.
    auto [it, inserted] = controls_.try_emplace(std::string(control), 0u);
    it->second |= 1u << static_cast<unsigned>(kind);
    // One ApplyChanges is queued until TakeControls runs; notes made meanwhile join that batch.
    if (!controlsPosted_) {
      controlsPosted_ = true;
      QMetaObject::invokeMethod(window_, "ApplyChanges", Qt::QueuedConnection);
    }
  }

  // The posted flag is cleared under the same lock as the swap, so a note arriving just after the
  // take queues a new call instead of being lost.
  std::map<std::string, unsigned, std::less<>> TakeControls() {
    std::lock_guard lock(mutex_);
    controlsPosted_ = false;
    return std::exchange(controls_, {});
  }

  // Same rule as TakeControls, for the list refresh.
  std::set<std::string, std::less<>> TakeLists() {
    std::lock_guard lock(mutex_);
    listsPosted_ = false;
    return std::exchange(lists_, {});
  }

 private:
  std::mutex mutex_;
  MainWindow* window_;
  std::map<std::string, unsigned, std::less<>> controls_;
  std::set<std::string, std::less<>> lists_;
  bool controlsPosted_ = false;
  bool listsPosted_ = false;
};

namespace {

// The mask bit for one change kind, matching the bits Note sets.
constexpr unsigned Bit(ChangeKind kind) {
  return 1u << static_cast<unsigned>(kind);
}

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The low byte is red, then green, then blue: 0x0000FF gives pure red.
QColor FromBgr(int colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// The edit box keeps CR LF line ends, as the logic writes and the settings file stores them;
// the text widget shows LF.
QString ToWidgetLines(std::string_view gbk) {
  // A lone CR is left as it is; only CR LF pairs become LF.
  QString text = ToQString(gbk);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

// Normalises to LF first, so text that already holds CR LF does not become CR CR LF: "a\r\nb\nc"
// comes back as "a\r\nb\r\nc".
std::string FromWidgetLines(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return FromQString(text);
}

// Whether a CR LF pair counts as one position, as in a multi-line editor.
constexpr bool kCrLfAsOne = true;
// For single-line boxes, where CR and LF each count as one position.
constexpr bool kEveryByteCounts = false;

// A byte offset into a UTF-8 text as a position in the widget's text.
int WidgetPosition(std::string_view gbk, int offset, bool crlfAsOne) {
  // The offset is clamped into the text, and the converted prefix's length is the position: offset
  // 4 in "a\r\nbc" takes "a\r\nb", which is 3 positions with CR LF as one and 4 without.
  offset = std::clamp(offset, 0, static_cast<int>(gbk.size()));
  const std::string_view before = gbk.substr(0, static_cast<std::size_t>(offset));
  return static_cast<int>((crlfAsOne ? ToWidgetLines(before) : ToQString(before)).size());
}

// A tab control whose pages' controls sit at positions relative to the whole control, tab row
// included (the control table's coordinates), so each page covers the control and the row of
// tabs stays above the pages.
class TabControl : public QWidget {
 public:
  // Each page is a child covering the whole control; only the current page is visible, and the
  // bar's currentChanged switches which one.
  TabControl(QWidget* parent, std::span<const std::string_view> pages)
      : QWidget(parent), bar_(new QTabBar(this)) {
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      bar_->addTab(Utf8(pages[i]));
      auto* page = new QWidget(this);
      pages_.push_back(page);
      // Only the first page starts shown, matching the bar's first tab being current.
      page->setVisible(i == 0);
    }
    QObject::connect(bar_, &QTabBar::currentChanged, this, [this](int current) {
      for (std::size_t i = 0; i < pages_.size(); ++i) {
        pages_[i]->setVisible(static_cast<int>(i) == current);
      }
    });
  }

  QWidget* Page(std::size_t index) const { return index < pages_.size() ? pages_[index] : nullptr; }
  QTabBar* Bar() const { return bar_; }

  // Resize events reach a hidden widget only when it is shown; the layout is right before.
  void Layout() {
    for (QWidget* page : pages_) {
      page->setGeometry(rect());
    }
    bar_->setGeometry(0, 0, width(), kBarHeight);
    // The pages were created after the bar and would stack above it; raising keeps the tabs
    // clickable.
    bar_->raise();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { Layout(); }

  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    // The frame starts one pixel above the bar's bottom edge so the tabs sit on it; the bar draws
    // no base line of its own.
    frame.rect = QRect(0, kBarHeight - 1, width(), height() - kBarHeight + 1);
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = bar_->size();
    frame.tabBarRect = bar_->geometry();
    painter.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
  }

 private:
  // The tab row at 9 pt; the pages' controls start just below it.
  static constexpr int kBarHeight = 22;
  QTabBar* bar_;
  std::vector<QWidget*> pages_;
};

class StatusBar : public QWidget {
 public:
  explicit StatusBar(QWidget* parent) : QWidget(parent) {
    // Opaque: it lies over the bottom edge of the frames above it.
    setAutoFillBackground(true);
    // One label and one hidden progress bar per entry of kStatusPartWidths, sharing a slot; Show
    // decides which of the two is visible.
    for ([[maybe_unused]] const int width : kStatusPartWidths) {
      auto* part = new QLabel(this);
      part->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
      part->setIndent(2);
      parts_.push_back(part);
      auto* bar = new QProgressBar(this);
      bar->setRange(0, 100);
      bar->setTextVisible(true);
      bar->setAlignment(Qt::AlignCenter);
      bar->hide();
      bars_.push_back(bar);
    }
  }

  QLabel* Part(std::size_t index) const { return index < parts_.size() ? parts_[index] : nullptr; }
  QProgressBar* Bar(std::size_t index) const {
    return index < bars_.size() ? bars_[index] : nullptr;
  }

  // The part shows a bar with its text on it, or the plain text.
  void Show(std::size_t index, const QString& text, std::optional<int> percent) {
    parts_[index]->setText(text);
    parts_[index]->setToolTip(text);
    QProgressBar* bar = bars_[index];
    // Without a percentage the bar keeps its last value and format but is hidden, and the label
    // shows the text.
    if (percent) {
      bar->setValue(*percent);
      // The figures never hold %p, %v or %m, which the bar would replace.
      bar->setFormat(text);
      bar->setToolTip(text);
    }
    bar->setVisible(percent.has_value());
    parts_[index]->setVisible(!percent.has_value());
  }

  void Layout() {
    int left = 0;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      // A negative width takes what the earlier parts leave: widths 200 and -1 in a 500-pixel bar
      // give 200 and 300.
      const int width = kStatusPartWidths[i] < 0 ? this->width() - left : kStatusPartWidths[i];
      parts_[i]->setGeometry(left, 0, width, height());
      // The bar sits one pixel inside the label's slot at the top and the bottom.
      bars_[i]->setGeometry(left, 1, width, height() - 2);
      left += width;
    }
  }

 protected:
  void resizeEvent(QResizeEvent*) override { Layout(); }

 private:
  std::vector<QLabel*> parts_;
  std::vector<QProgressBar*> bars_;
};

// Draws a cell whose text ends in a percentage ("下载中 37%") as a progress bar with that text.
class ProgressCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QString text = index.data(Qt::DisplayRole).toString();
    const std::optional<int> percent = TrailingPercent(text);
    // A cell without a trailing percentage is painted as plain text.
    if (!percent) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionProgressBar bar;
    bar.rect = option.rect.adjusted(1, 1, -1, -1);
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = *percent;
    bar.text = text;
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    // The option's selection and enabled state carry over, with a horizontal bar added.
    bar.state = option.state | QStyle::State_Horizontal;
    const QWidget* widget = option.widget;
    // Falls back to the application style when the option names no widget.
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
  }

  // Takes the digits just before the final '%': "下载中 37%" gives 37, and "120%" is clamped to 100.
  // A '%' with no digits before it fails toInt and yields no percentage.
  static std::optional<int> TrailingPercent(const QString& text) {
    if (!text.endsWith(QLatin1Char('%'))) {
      return std::nullopt;
    }
    qsizetype start = text.size() - 1;
    while (start > 0 && text[start - 1].isDigit()) {
      --start;
    }
    bool ok = false;
    const int value = text.mid(start, text.size() - 1 - start).toInt(&ok);
    return ok ? std::optional<int>(std::clamp(value, 0, 100)) : std::nullopt;
  }
};

// Returns a parentless widget for each visible kind; timers and common dialogs get none, so
// BuildControls registers nothing for them.
QWidget* CreateWidget(const ControlEntry& entry) {
  switch (entry.kind) {
    case ControlKind::kGroupBox:
      return new QGroupBox;
    case ControlKind::kTabControl:
      return new TabControl(nullptr, entry.parts);
    case ControlKind::kLabel:
      return new QLabel;
    case ControlKind::kEditBox:
      if (entry.multiLine) {
        auto* edit = new QPlainTextEdit;
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        return edit;
      } else {
        auto* edit = new QLineEdit;
        edit->setReadOnly(entry.readOnly);
        if (entry.integerInput) {
          edit->setAlignment(Qt::AlignCenter);
        }
        // Lets MouseMove reach the window's event filter without a button held.
        edit->setMouseTracking(true);
        return edit;
      }
    case ControlKind::kButton: {
      auto* button = new QPushButton;
      button->setAutoDefault(false);
      return button;
    }
    case ControlKind::kCheckBox:
      return new QCheckBox;
    case ControlKind::kListView: {
      auto* view = new QTableView;
      view->verticalHeader()->hide();
      view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
      // Rows have a fixed height of 18 pixels.
      view->verticalHeader()->setDefaultSectionSize(18);
      view->horizontalHeader()->setMinimumSectionSize(0);
      // The last column takes what the others leave, so a wider list shows more of it.
      view->horizontalHeader()->setStretchLastSection(true);
      // The user may drag columns wider or narrower; Layout reads those widths back.
      view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
      view->horizontalHeader()->setHighlightSections(false);
      view->horizontalHeader()->setSectionsClickable(false);
      view->setSelectionBehavior(QAbstractItemView::SelectRows);
      view->setSelectionMode(QAbstractItemView::ExtendedSelection);
      view->setEditTriggers(QAbstractItemView::NoEditTriggers);
      view->setShowGrid(false);
      view->setWordWrap(false);
      view->setTabKeyNavigation(false);
      return view;
    }
    case ControlKind::kStatusBar:
      return new StatusBar(nullptr);
    case ControlKind::kTimer:
    case ControlKind::kCommonDialog:
      break;
  }
  return nullptr;
}

}  // namespace

// The window is a top-level window with a title bar, system menu and minimise, maximise and close
// buttons.
MainWindow::MainWindow(WindowModel& model, WindowEvents& events, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      model_(model),
      events_(events),
      pending_(std::make_shared<PendingChanges>(this)) {
  setObjectName("MainWindow");
  setWindowTitle(Utf8(kWindowTitle));
  setWindowIcon(AppIcon());
  // The first look is the table's size; the window may grow, never shrink below it.
  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);
  setFont(ControlQFont(ControlFont::kDefault));

  timer_.setObjectName(Utf8(kDownloadTimer));
  // timer_'s period is set only by SyncControl for the timer entry; each tick runs the tick
  // handler if one is set.
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (events_.tick) {
      events_.tick();
    }
  });
  // Single-shot: the first list change of a batch starts it, and every list noted within
  // kListRefreshMs is refreshed together when it fires.
  listTimer_.setSingleShot(true);
  listTimer_.setInterval(kListRefreshMs);
  connect(&listTimer_, &QTimer::timeout, this, &MainWindow::RefreshLists);

  // Syncs every control in full, so whatever the model held before the listener is set still
  // reaches the widgets.
  BuildControls();
  // The lambda holds pending_, not this, so a call in flight on another thread keeps the
  // PendingChanges alive after the window is gone.
  model_.SetListener([pending = pending_](std::string_view control, ChangeKind kind) {
    pending->Note(control, kind);
  });

  // Centres the window on the primary screen's free area when there is a primary screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

// Clearing the listener first stops new notes; Detach then stops any still running from posting to
// this window.
MainWindow::~MainWindow() {
  model_.SetListener(nullptr);
  pending_->Detach();
}

// Two passes over kControlTable: the first creates every widget and registers it in widgets_, each
// tab page under "name#index"; the second parents, places, styles, connects and syncs each one. A
// control's container may name a page, so the second page of a tab control named X is "X#1".
void MainWindow::BuildControls() {
  for (const ControlEntry& entry : kControlTable) {
    if (QWidget* widget = CreateWidget(entry)) {
      widget->setObjectName(Utf8(entry.name));
      widgets_.emplace(std::string(entry.name), widget);
      if (entry.kind == ControlKind::kTabControl) {
        auto* tabs = static_cast<TabControl*>(widget);
        for (std::size_t page = 0; page < entry.parts.size(); ++page) {
          const std::string pageName = std::string(entry.name) + "#" + std::to_string(page);
          tabs->Page(page)->setObjectName(QString::fromStdString(pageName));
          widgets_.emplace(pageName, tabs->Page(page));
        }
      }
    }
  }
  // Parents after every widget exists: a container may come later in window order than the
  // controls it holds.
  for (const ControlEntry& entry : kControlTable) {
    const auto it = widgets_.find(entry.name);
    if (it == widgets_.end()) {
      continue;
    }
    QWidget* widget = it->second;
    // An empty container means the window itself.
    QWidget* container = entry.container.empty() ? this : ControlWidget(entry.container);
    widget->setParent(container);
    widget->setGeometry(entry.geometry.left, entry.geometry.top, entry.geometry.width,
                        entry.geometry.height);
    widget->setFont(ControlQFont(entry.font));
    // Laid out directly because a widget hidden until the window shows only gets its resize event
    // then.
    if (entry.kind == ControlKind::kTabControl) {
      static_cast<TabControl*>(widget)->Layout();
    } else if (entry.kind == ControlKind::kStatusBar) {
      static_cast<StatusBar*>(widget)->Layout();
    }
    if (entry.kind == ControlKind::kListView) {
      auto* view = static_cast<QTableView*>(widget);
      // The table model is a child of the view, so Qt deletes it with the view; lists_ keeps a
      // plain pointer for Refresh.
      auto* list = new ListTableModel(model_, entry, view);
      view->setModel(list);
      lists_.emplace(std::string(entry.name), list);
      for (std::size_t column = 0; column < entry.columns.size(); ++column) {
        view->horizontalHeader()->resizeSection(static_cast<int>(column),
                                                entry.columns[column].width);
      }
      // Only the queue list's state column paints percentages as bars.
      if (entry.name == kQueueList) {
        view->setItemDelegateForColumn(kQueueStateColumn, new ProgressCellDelegate(view));
      }
    }
    ConnectControl(entry, widget);
    // ~0u sets every change bit, so the widget takes all of its state from the model once.
    SyncControl(entry, ~0u);
  }
  // The status bar lies over the bottom edge of the two big frames, as the layout places it.
  if (QWidget* status = ControlWidget(kMainStatusBar)) {
    status->raise();
  }
}

void MainWindow::ConnectControl(const ControlEntry& entry, QWidget* widget) {
  // name points into the table entry and is kept by the lambdas, as is entry itself: both rely on
  // the entries living as long as the window.
  const std::string_view name = entry.name;
  switch (entry.kind) {
    case ControlKind::kButton:
      connect(static_cast<QPushButton*>(widget), &QPushButton::clicked, this,
              [this, name] { Dispatch(name, ControlEvent::kClicked); });
      break;
    case ControlKind::kCheckBox:
      connect(static_cast<QCheckBox*>(widget), &QCheckBox::clicked, this,
              [this, name](bool checked) {
                // The model holds the new state before the handler runs, as kClicked promises.
                model_.SetChecked(name, checked);
                Dispatch(name, ControlEvent::kClicked);
              });
      break;
    case ControlKind::kEditBox:
      if (entry.multiLine) {
        auto* edit = static_cast<QPlainTextEdit*>(widget);
        // This signal fires for the program's own changes too; applying_ skips those made while
        // SyncControl writes the model's text, so they are not written back.
        connect(edit, &QPlainTextEdit::textChanged, this, [this, &entry, edit] {
          if (!applying_) {
            WriteBackText(entry, edit->toPlainText());
          }
        });
      } else {
        auto* edit = static_cast<QLineEdit*>(widget);
        // textEdited fires only for the user's edits, not for setText, so this needs no applying_
        // guard.
        connect(edit, &QLineEdit::textEdited, this,
                [this, &entry](const QString& text) { WriteBackText(entry, text); });
        // The filter gets the double clicks, mouse moves and key presses of single-line boxes.
        edit->installEventFilter(this);
      }
      break;
    default:
      break;
  }
}

void MainWindow::WriteBackText(const ControlEntry& entry, const QString& text) {
  // The model reports the change back through the listener; ApplyChanges then finds the text
  // equal, leaves the widget as it is and dispatches kContentChanged.
  model_.SetText(entry.name, entry.multiLine ? FromWidgetLines(text) : FromQString(text));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove &&
      type != QEvent::KeyPress) {
    return QWidget::eventFilter(watched, event);
  }
  // Events are matched to their control by object name, which BuildControls set to the entry's
  // name.
  const ControlEntry* entry = FindControlEntry(watched->objectName().toStdString());
  if (entry == nullptr) {
    return QWidget::eventFilter(watched, event);
  }
  switch (type) {
    case QEvent::MouseButtonDblClick:
      Dispatch(entry->name, ControlEvent::kDoubleClicked);
      break;
    case QEvent::MouseMove:
      Dispatch(entry->name, ControlEvent::kMouseMoved);
      break;
    case QEvent::KeyPress:
      // Integer boxes drop typed printable characters other than digits and the minus sign;
      // pasting (its key yields a control character) and the logic's texts are not filtered.
      if (entry->integerInput && !(static_cast<QKeyEvent*>(event)->modifiers() &
                                   (Qt::ControlModifier | Qt::MetaModifier))) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        for (const QChar c : typed) {
          if (c.isPrint() && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) &&
              c != QLatin1Char('-')) {
            // Returning true swallows the key: in an integer box "a" is dropped, "5" and "-" pass,
            // and Ctrl+V passes because of the modifier test.
            return true;
          }
        }
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::Dispatch(std::string_view control, ControlEvent event) {
  // A control or event without a handler, or with an empty one, does nothing.
  WindowEvents::Handler* handler = HandlerOf(events_, control, event);
  if (handler != nullptr && *handler) {
    // A copy, so a handler that replaces itself does not end while it runs.
    const WindowEvents::Handler run = *handler;
    run();
  }
}

QWidget* MainWindow::ControlWidget(std::string_view name) const {
  const auto it = widgets_.find(name);
  return it == widgets_.end() ? nullptr : it->second.data();
}

// Non-list names give nullptr, so the cast only ever applies to list views.
QTableView* MainWindow::ListView(std::string_view name) const {
  const ControlEntry* entry = FindControlEntry(name);
  return entry != nullptr && entry->kind == ControlKind::kListView
             ? static_cast<QTableView*>(ControlWidget(name))
             : nullptr;
}

// Applies every pending control change and list refresh now instead of after the list timer's
// delay; the timer is stopped so it does not refresh again right after.
void MainWindow::ApplyPendingChanges() {
  ApplyChanges();
  listTimer_.stop();
  RefreshLists();
}

void MainWindow::ApplyChanges() {
  // The batch is taken before syncing, so changes a handler makes during the loop queue a new
  // ApplyChanges instead of joining this one.
  for (const auto& [name, kinds] : pending_->TakeControls()) {
    if (const ControlEntry* entry = FindControlEntry(name)) {
      SyncControl(*entry, kinds);
      // The content-changed event follows every change of an edit box's content, the
      // user's and the logic's alike.
      if (entry->kind == ControlKind::kEditBox && (kinds & Bit(ChangeKind::kText)) != 0) {
        // Dispatched after the sync, so the handler finds the widget already showing the new text.
        Dispatch(entry->name, ControlEvent::kContentChanged);
      }
    }
  }
}

void MainWindow::StartListRefresh() {
  // Starting only when idle means the delay counts from the first change of a batch; later changes
  // do not push it back.
  if (!listTimer_.isActive()) {
    listTimer_.start();
  }
}

void MainWindow::RefreshLists() {
  for (const std::string& name : pending_->TakeLists()) {
    const auto it = lists_.find(name);
    if (it == lists_.end()) {
      continue;
    }
    it->second->Refresh();
    // Asked after Refresh, so a row just appended is within rowCount; negative rows and rows Qt
    // does not know yet are ignored.
    const int row = model_.TakeRowToShow(name);
    if (row >= 0 && row < it->second->rowCount()) {
      // The view lays out new rows later; the scroll range must know them now.
      QTableView* view = ListView(name);
      view->doItemsLayout();
      view->scrollTo(it->second->index(row, 0));
    }
  }
}

// Copies the model's state into one control's widget; kinds is the change mask, and text and
// selection are touched only when their bits ask, while the enabled state, tooltip and the other
// kinds' captions are always rewritten.
void MainWindow::SyncControl(const ControlEntry& entry, unsigned kinds) {
  QWidget* widget = ControlWidget(entry.name);
  const std::string_view name = entry.name;
  if (entry.kind == ControlKind::kTimer) {
    // A period of 0 or less stops timer_, a new period restarts it, and an unchanged period leaves
    // the running countdown alone.
    const int period = model_.TimerPeriod(name);
    if (period <= 0) {
      timer_.stop();
    } else if (!timer_.isActive() || timer_.interval() != period) {
      timer_.start(period);
    }
    return;
  }
  if (widget == nullptr) {
    return;
  }
  // Saved and restored rather than cleared at the end, so a sync nested in another leaves the
  // outer one still guarded.
  const bool applyingBefore = std::exchange(applying_, true);
  // A selection change alone also checks the text, since the positions are computed against the
  // model's text.
  const bool textChanged = (kinds & (Bit(ChangeKind::kText) | Bit(ChangeKind::kSelection))) != 0;
  switch (entry.kind) {
    case ControlKind::kEditBox: {
      const std::string text = model_.GetText(name);
      const int start = model_.SelectionStart(name);
      const int length = model_.SelectionLength(name);
      if (entry.multiLine) {
        auto* edit = static_cast<QPlainTextEdit*>(widget);
        bool replaced = false;
        // Compared in the model's CR LF form, so the user's own typing, already written back, does
        // not reset the widget.
        if (textChanged && FromWidgetLines(edit->toPlainText()) != text) {
          edit->setPlainText(ToWidgetLines(text));
          replaced = true;
        }
        // The user's own typing comes back equal: the caret stays where the user has it.
        if (replaced || (kinds & Bit(ChangeKind::kSelection)) != 0) {
          QTextCursor cursor = edit->textCursor();
          // The anchor goes to the selection start and the caret to its end.
          cursor.setPosition(WidgetPosition(text, start, kCrLfAsOne));
          cursor.setPosition(WidgetPosition(text, start + length, kCrLfAsOne),
                             QTextCursor::KeepAnchor);
          edit->setTextCursor(cursor);
          edit->ensureCursorVisible();
        }
      } else {
        auto* edit = static_cast<QLineEdit*>(widget);
        if (textChanged && FromQString(edit->text()) != text) {
          edit->setText(ToQString(text));
        }
        if ((kinds & Bit(ChangeKind::kSelection)) != 0) {
          // The length is end position minus start position rather than a byte count, since a
          // character can take more bytes than positions.
          edit->setSelection(WidgetPosition(text, start, kEveryByteCounts),
                             WidgetPosition(text, start + length, kEveryByteCounts) -
                                 WidgetPosition(text, start, kEveryByteCounts));
        }
      }
      QPalette palette = widget->palette();
      const QColor back = FromBgr(model_.BackColour(name));
      // Set for all three groups, so an unfocused or disabled box keeps the model's background.
      for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, back);
      }
      widget->setPalette(palette);
      break;
    }
    case ControlKind::kButton:
      static_cast<QPushButton*>(widget)->setText(ToQString(model_.GetText(name)));
      break;
    case ControlKind::kCheckBox: {
      auto* box = static_cast<QCheckBox*>(widget);
      box->setText(ToQString(model_.GetText(name)));
      box->setChecked(model_.IsChecked(name));
      break;
    }
    case ControlKind::kLabel:
      static_cast<QLabel*>(widget)->setText(ToQString(model_.GetText(name)));
      break;
    case ControlKind::kGroupBox:
      static_cast<QGroupBox*>(widget)->setTitle(ToQString(model_.GetText(name)));
      break;
    case ControlKind::kTabControl: {
      QTabBar* bar = static_cast<TabControl*>(widget)->Bar();
      for (int page = 0; page < bar->count(); ++page) {
        bar->setTabText(page, ToQString(model_.GetTabCaption(name, page)));
      }
      break;
    }
    case ControlKind::kStatusBar: {
      auto* status = static_cast<StatusBar*>(widget);
      for (std::size_t part = 0; part < entry.parts.size(); ++part) {
        const int index = static_cast<int>(part);
        status->Show(part, ToQString(model_.PartText(name, index)),
                     model_.PartProgress(name, index));
      }
      break;
    }
    default:
      break;
  }
  // Every kind gets the model's enabled state and tooltip.
  widget->setEnabled(!model_.IsDisabled(name));
  widget->setToolTip(ToQString(model_.HoverTip(name)));
  applying_ = applyingBefore;
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceControls();
}

// Only growth past the table's size is shared out, each stretch factor taking its share: with the
// window 100 pixels wider than kClientWidth, a width factor of 0.5 adds 50. Controls not in
// kStretchTable keep the geometry BuildControls gave them.
void MainWindow::PlaceControls() {
  const double extraWidth = std::max(0, width() - kClientWidth);
  const double extraHeight = std::max(0, height() - kClientHeight);
  for (const ControlStretch& control : kStretchTable) {
    QWidget* widget = ControlWidget(control.name);
    const ControlEntry* entry = FindControlEntry(control.name);
    if (widget == nullptr || entry == nullptr) {
      continue;
    }
    const Geometry& at = entry->geometry;
    const Stretch& by = control.stretch;
    widget->setGeometry(at.left + static_cast<int>(by.left * extraWidth),
                        at.top + static_cast<int>(by.top * extraHeight),
                        at.width + static_cast<int>(by.width * extraWidth),
                        at.height + static_cast<int>(by.height * extraHeight));
  }
}

// The window size and, for each list view by control name, every column's width including the
// last.
WindowLayout MainWindow::Layout() const {
  WindowLayout layout{.width = width(), .height = height(), .columns = {}};
  for (const auto& [name, list] : lists_) {
    const QHeaderView* header = ListView(name)->horizontalHeader();
    std::vector<int>& widths = layout.columns[name];
    for (int column = 0; column < header->count(); ++column) {
      widths.push_back(header->sectionSize(column));
    }
  }
  return layout;
}

// Sizes below the table's are raised to it, and a zero or negative size leaves the window as it
// is. Unknown lists are skipped, and a saved list shorter than the header sets only its leading
// columns.
void MainWindow::ApplyLayout(const WindowLayout& layout) {
  if (layout.width > 0 && layout.height > 0) {
    resize(std::max(layout.width, kClientWidth), std::max(layout.height, kClientHeight));
  }
  for (const auto& [name, widths] : layout.columns) {
    QTableView* view = ListView(name);
    if (view == nullptr) {
      continue;
    }
    QHeaderView* header = view->horizontalHeader();
    // The last column stretches; its kept width would only fight the stretch.
    for (int column = 0; column + 1 < header->count() && column < static_cast<int>(widths.size());
         ++column) {
      header->resizeSection(column, widths[static_cast<std::size_t>(column)]);
    }
  }
}

// Clears only the minimised flag, so a maximised window comes back maximised, then shows, raises
// and activates it.
void MainWindow::BringToFront() {
  if (isMinimized()) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
  }
  show();
  raise();
  activateWindow();
}

}  // namespace vantrel
