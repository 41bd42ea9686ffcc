#include "gui/qt_controls.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <memory>

#include "gui/choice_dialog.h"
#include "gui/qt_text.h"

namespace vantrel {
namespace {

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

QtControls::QtControls() : dispatcher_(std::make_unique<Dispatcher>([this] { RunPostedCall(); })) {}

QtControls::~QtControls() {
  Shutdown();
  // What xdg-open starts (a file manager, a player) may outlive the window and must not end
  // with it, as a process object's end would end it: one still running is let go.
  for (QProcess* opener : dispatcher_->findChildren<QProcess*>()) {
    if (opener->state() != QProcess::NotRunning) {
      opener->disconnect();
      opener->setParent(nullptr);
    }
  }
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

std::string QtControls::ClipboardText() {
  const auto read = [] {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard != nullptr ? FromQString(clipboard->text()) : std::string();
  };
  return OnUiThread() ? read() : CallOnUiThread(read, std::string());
}

void QtControls::ShowMessage(const Message& message) {
  if (OnUiThread()) {
    ShowMessageHere(message);
    return;
  }
  CallOnUiThread(
      [this, message] {
        ShowMessageHere(message);
        return true;
      },
      false);
}

void QtControls::ShowMessageLater(const Message& message) {
  std::lock_guard lock(callMutex_);
  if (closed_) {
    return;
  }
  PostLocked([this, message] { ShowMessageHere(message); });
}

void QtControls::ShowMessageHere(const Message& message) {
  QMessageBox box(message.informationIcon ? QMessageBox::Information : QMessageBox::NoIcon,
                  ToQString(message.title), ToQString(message.text), QMessageBox::Ok,
                  message.owner == MessageOwner::kMainWindow ? owner_.data() : nullptr);
  // Task-modal: the box blocks every window of the program, owner or not.
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

int QtControls::ChooseRow(const ChoiceList& list) {
  if (OnUiThread()) {
    return Closed() ? list.preselected : ChooseRowInDialog(list, owner_.data());
  }
  return CallOnUiThread([this, list] { return ChooseRowInDialog(list, owner_.data()); },
                        list.preselected);
}

void QtControls::OpenWithDesktop(std::string_view target) {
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
  const auto open = [this, url, target = std::string(target)] { OpenHere(url, target); };
  if (OnUiThread()) {
    open();
  } else {
    std::lock_guard lock(callMutex_);
    PostLocked(open);
  }
}

void QtControls::OpenHere(const QUrl& url, const std::string& target) {
  const auto failed = [this, target] {
    if (openFailed_) {
      openFailed_(target);
    }
  };
  // xdg-open says by its exit status whether a handler took the target; Qt only says that
  // xdg-open started. Without it, Qt's own means (and a test's URL handlers) are asked.
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    if (!QDesktopServices::openUrl(url)) {
      failed();
    }
    return;
  }
  auto* process = new QProcess(dispatcher_.get());
  QObject::connect(process, &QProcess::finished, dispatcher_.get(),
                   [process, failed](int code, QProcess::ExitStatus status) {
                     if (status != QProcess::NormalExit || code != 0) {
                       failed();
                     }
                     process->deleteLater();
                   });
  QObject::connect(process, &QProcess::errorOccurred, dispatcher_.get(),
                   [process, failed](QProcess::ProcessError error) {
                     if (error == QProcess::FailedToStart) {
                       failed();
                       process->deleteLater();
                     }
                   });
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->start(opener, {url.toString(QUrl::FullyEncoded)});
}

void QtControls::SetOpenFailureHandler(std::function<void(const std::string& target)> handler) {
  openFailed_ = std::move(handler);
}

bool QtControls::Confirm(const Message& question) {
  const auto ask = [this, question] {
    QMessageBox box(QMessageBox::Question, ToQString(question.title), ToQString(question.text),
                    QMessageBox::Yes | QMessageBox::No,
                    question.owner == MessageOwner::kMainWindow ? owner_.data() : nullptr);
    box.setDefaultButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() == QMessageBox::Yes;
  };
  if (OnUiThread()) {
    return !Closed() && ask();
  }
  return CallOnUiThread(ask, false);
}

void QtControls::AppendToEdit(std::string_view editBox,
                              std::initializer_list<std::string_view> texts) {
  for (const std::string_view text : texts) {
    AppendText(editBox, text);
  }
}

}  // namespace vantrel

#include "qt_controls.moc"
