#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace vantrel {
namespace {

constexpr int kMd5 = 0x8003;
constexpr int kRequestTimeoutMs = 2000;
const QByteArray kShowRequest = QByteArrayLiteral("show\n");
// "add " and the text percent-encoded, so a text of any bytes stays one line.
const QByteArray kAddRequest = QByteArrayLiteral("add ");
// A line longer than this is no request of ours.
constexpr qint64 kLongestRequest = 1 << 20;

QString RuntimeFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable()) {
    return runtime;
  }
  return QDir::tempPath();
}

}  // namespace

std::string HashToHex(std::string_view bytes, int algorithm, int length) {
  if (algorithm != kMd5 || length <= 0) {
    return {};
  }
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), QCryptographicHash::Md5);
  return digest.left(length).toHex().toUpper().toStdString();
}

std::string DefaultInstanceMarker() {
  // The bytes of "vxacu，tmen，ro" in GBK, as every version of the program has hashed them, so
  // that versions find each other.
  const QByteArray hex = QByteArray::fromStdString(HashToHex("vxacu\xA3\xACtmen\xA3\xACro"));
  return hex.toLower().toStdString();
}

InstanceGuard::InstanceGuard(std::string_view marker) {
  const std::string name = marker.empty() ? DefaultInstanceMarker() : std::string(marker);
  socketPath_ = RuntimeFolder() + QLatin1Char('/') + QString::fromStdString(name) +
                QLatin1Char('-') + QString::number(getuid());
}

InstanceGuard::~InstanceGuard() {
  if (server_ != nullptr) {
    server_->close();
  }
  if (lockFd_ >= 0) {
    close(lockFd_);
  }
}

bool InstanceGuard::Acquire() {
  if (lockFd_ >= 0) {
    return true;
  }
  const QByteArray lockPath = (socketPath_ + QStringLiteral(".lock")).toLocal8Bit();
  const int fd = open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Without a lock file nothing can tell a second copy apart; running beats refusing.
    Listen();
    return true;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  lockFd_ = fd;
  Listen();
  return true;
}

void InstanceGuard::Listen() {
  // Only the lock holder gets here, so a socket file left by a copy that crashed is stale.
  QLocalServer::removeServer(socketPath_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        while (socket->canReadLine()) {
          const QByteArray line = socket->readLine(kLongestRequest);
          if (line == kShowRequest && activate_) {
            activate_();
          } else if (line.startsWith(kAddRequest) && line.endsWith('\n') && receive_) {
            receive_(QByteArray::fromPercentEncoding(
                         line.mid(kAddRequest.size(), line.size() - kAddRequest.size() - 1))
                         .toStdString());
          }
        }
        if (socket->bytesAvailable() > kLongestRequest) {
          socket->abort();
        }
      });
    }
  });
  server_->listen(socketPath_);
}

void InstanceGuard::SetActivationHandler(std::function<void()> handler) {
  activate_ = std::move(handler);
}

void InstanceGuard::SetAddressHandler(std::function<void(const std::string& text)> handler) {
  receive_ = std::move(handler);
}

bool InstanceGuard::HandOver(const std::vector<std::string>& texts) {
  // In a shared folder (no runtime folder of the user's own) another user could have made a
  // socket of this name: addresses may carry cookies, so only our own socket hears them.
  struct stat status {};
  const QByteArray path = socketPath_.toLocal8Bit();
  if (lstat(path.constData(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
      status.st_uid != getuid()) {
    return false;
  }
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(kRequestTimeoutMs)) {
    return false;
  }
  QByteArray request;
  for (const std::string& text : texts) {
    request += kAddRequest + QByteArray::fromStdString(text).toPercentEncoding() + '\n';
  }
  request += kShowRequest;
  socket.write(request);
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(kRequestTimeoutMs)) {
      return false;
    }
  }
  socket.disconnectFromServer();
  return true;
}

bool InstanceGuard::ActivateRunning() {
  return HandOver({});
}

bool SingleInstanceGuard(InstanceGuard& guard, Desktop& desktop, bool showMessage,
                         std::optional<std::string_view> message, bool activateExisting) {
  if (guard.Acquire()) {
    return true;
  }
  if (showMessage) {
    const std::string text = message ? std::string(*message) : "对不起,该进程已打开!";
    desktop.ShowMessage({.text = text,
                         .title = "友情提醒:",
                         .informationIcon = true,
                         .owner = MessageOwner::kNone});
  }
  if (activateExisting) {
    guard.ActivateRunning();
  }
  return false;
}

}  // namespace vantrel
