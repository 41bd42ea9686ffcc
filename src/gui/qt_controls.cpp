#include "gui/qt_controls.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <memory>

#include "gui/choice_dialog.h"
#include "gui/qt_text.h"

namespace vantrel {
namespace {

struct ButtonAnswer {
  QMessageBox::StandardButton button;
  MessageBoxButton answer;
};

constexpr ButtonAnswer kButtons[] = {
    {QMessageBox::Ok, MessageBoxButton::kOk},
    {QMessageBox::Cancel, MessageBoxButton::kCancel},
    {QMessageBox::Abort, MessageBoxButton::kAbort},
    {QMessageBox::Retry, MessageBoxButton::kRetry},
    {QMessageBox::Ignore, MessageBoxButton::kIgnore},
    {QMessageBox::Yes, MessageBoxButton::kYes},
    {QMessageBox::No, MessageBoxButton::kNo},
};

QMessageBox::StandardButtons ButtonsOf(int style) {
  switch (style & 0xF) {
    case MessageBoxStyle::kOkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageBoxStyle::kAbortRetryIgnore:
      return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case MessageBoxStyle::kYesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageBoxStyle::kYesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case MessageBoxStyle::kRetryCancel:
      return QMessageBox::Retry | QMessageBox::Cancel;
    default:
      return QMessageBox::Ok;
  }
}

QMessageBox::Icon IconOf(int style) {
  switch (style & 0xF0) {
    case MessageBoxStyle::kIconError:
      return QMessageBox::Critical;
    case MessageBoxStyle::kIconQuestion:
      return QMessageBox::Question;
    case MessageBoxStyle::kIconWarning:
      return QMessageBox::Warning;
    case MessageBoxStyle::kIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// Runs, on the UI thread, the calls other threads queue. A call is announced by the slot's
// name rather than as a closure: Qt passes nothing of ours between the threads, and the call
// itself travels under the controls' mutex, where the thread sanitizer sees the hand-over.
class Dispatcher : public QObject {
  Q_OBJECT

 public:
  explicit Dispatcher(std::function<void()> run) : run_(std::move(run)) {}

 public slots:
  void Run() { run_(); }

 private:
  std::function<void()> run_;
};

}  // namespace

MessageBoxButton EscapeAnswer(int style) {
  switch (style & 0xF) {
    case MessageBoxStyle::kOkCancel:
    case MessageBoxStyle::kYesNoCancel:
    case MessageBoxStyle::kRetryCancel:
      return MessageBoxButton::kCancel;
    case MessageBoxStyle::kAbortRetryIgnore:
      return MessageBoxButton::kAbort;
    case MessageBoxStyle::kYesNo:
      return MessageBoxButton::kNo;
    default:
      return MessageBoxButton::kOk;
  }
}

QtControls::QtControls() : dispatcher_(std::make_unique<Dispatcher>([this] { RunPostedCall(); })) {}

QtControls::~QtControls() {
  Shutdown();
}

void QtControls::SetOwnerWindow(QWidget* window) {
  owner_ = window;
}

void QtControls::Shutdown() {
  {
    std::lock_guard lock(callMutex_);
    closed_ = true;
  }
  callDone_.notify_all();
}

bool QtControls::OnUiThread() const {
  return QThread::currentThread() == dispatcher_->thread();
}

bool QtControls::Closed() {
  std::lock_guard lock(callMutex_);
  return closed_;
}

void QtControls::PostLocked(std::function<void()> call) {
  posted_.push_back(std::move(call));
  QMetaObject::invokeMethod(dispatcher_.get(), "Run", Qt::QueuedConnection);
}

void QtControls::RunPostedCall() {
  std::function<void()> call;
  {
    std::lock_guard lock(callMutex_);
    // A caller released by Shutdown has gone: its box must not show up afterwards.
    if (closed_) {
      posted_.clear();
      return;
    }
    if (posted_.empty()) {
      return;
    }
    call = std::move(posted_.front());
    posted_.pop_front();
  }
  call();
}

template <typename Result, typename Fn>
Result QtControls::CallOnUiThread(Fn fn, Result fallback) {
  struct Call {
    bool done = false;
    Result result;
  };
  auto call = std::make_shared<Call>(Call{false, fallback});
  std::unique_lock lock(callMutex_);
  if (closed_) {
    return fallback;
  }
  PostLocked([this, call, fn = std::move(fn)] {
    Result result = fn();
    {
      std::lock_guard done(callMutex_);
      call->result = std::move(result);
      call->done = true;
    }
    callDone_.notify_all();
  });
  callDone_.wait(lock, [&] { return call->done || closed_; });
  return call->done ? call->result : fallback;
}

void QtControls::ProcessEvents() {
  if (OnUiThread()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

std::string QtControls::ClipboardText() {
  const auto read = [] {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard != nullptr ? FromQString(clipboard->text()) : std::string();
  };
  return OnUiThread() ? read() : CallOnUiThread(read, std::string());
}

MessageBoxButton QtControls::ShowMessage(std::string_view message, int style,
                                         std::string_view title, bool ownedByMainWindow) {
  if (OnUiThread()) {
    return ShowMessageHere(std::string(message), style, std::string(title), ownedByMainWindow);
  }
  return CallOnUiThread(
      [this, text = std::string(message), style, caption = std::string(title), ownedByMainWindow] {
        return ShowMessageHere(text, style, caption, ownedByMainWindow);
      },
      EscapeAnswer(style));
}

void QtControls::ShowMessageLater(std::string_view message, int style, std::string_view title,
                                  bool ownedByMainWindow) {
  std::lock_guard lock(callMutex_);
  if (closed_) {
    return;
  }
  PostLocked([this, text = std::string(message), style, caption = std::string(title),
              ownedByMainWindow] { ShowMessageHere(text, style, caption, ownedByMainWindow); });
}

MessageBoxButton QtControls::ShowMessageHere(const std::string& message, int style,
                                             const std::string& title, bool ownedByMainWindow) {
  QMessageBox box(IconOf(style), ToQString(title), ToQString(message), ButtonsOf(style),
                  ownedByMainWindow ? owner_.data() : nullptr);
  // Task-modal: the box blocks every window of the program, owner or not.
  box.setWindowModality(Qt::ApplicationModal);
  if ((style & MessageBoxStyle::kSystemModal) != 0) {
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
  }
  box.exec();
  const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
  for (const ButtonAnswer& entry : kButtons) {
    if (entry.button == pressed) {
      return entry.answer;
    }
  }
  return EscapeAnswer(style);
}

int QtControls::ChooseRow(const ChoiceList& list) {
  if (OnUiThread()) {
    return Closed() ? list.preselected : ChooseRowInDialog(list, owner_.data());
  }
  return CallOnUiThread([this, list] { return ChooseRowInDialog(list, owner_.data()); },
                        list.preselected);
}

void QtControls::ShellOpen(std::string_view target, int, int) {
  const QString text = ToQString(target);
  QUrl url;
  if (text.startsWith(QLatin1Char('/'))) {
    url = QUrl::fromLocalFile(text);
  } else if (text.contains(QStringLiteral("://"))) {
    url = QUrl(text);
  }
  // An empty or relative target would name the current folder or something under it, never
  // what the user meant: nothing opens, as when the desktop's handler fails.
  if (!url.isValid() || url.isEmpty()) {
    return;
  }
  if (OnUiThread()) {
    QDesktopServices::openUrl(url);
  } else {
    std::lock_guard lock(callMutex_);
    PostLocked([url] { QDesktopServices::openUrl(url); });
  }
}

void QtControls::AppendToEdit(std::string_view editBox,
                              std::initializer_list<std::string_view> texts) {
  for (const std::string_view text : texts) {
    AppendText(editBox, text);
  }
}

}  // namespace vantrel

#include "qt_controls.moc"
