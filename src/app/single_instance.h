#pragma once

// One running copy per user. The first copy holds an exclusive lock on a file named after the
// marker and the user, in the user's runtime folder ($XDG_RUNTIME_DIR, else the temporary
// folder), for as long as it runs; the kernel drops the lock when the process ends however it
// ends, so two copies started at the same instant cannot both win and a crash leaves nothing
// stale behind. Beside the lock the first copy listens on a local socket of the same name,
// where a later copy asks it to show itself or hands it addresses.
//
// UI thread; the guard needs a Q(Core)Application, a hand-over from a later copy does not.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "gui/desktop.h"

class QLocalServer;

namespace vantrel {

inline constexpr std::string_view kInstanceMarker = "vmacpctpcxrvq4912iyqtzkwwhnixbcprm";

// The digest as upper-case hexadecimal, two digits per byte; empty for an unknown algorithm.
// Only MD5 (0x8003) is known.
std::string HashToHex(std::string_view bytes, int algorithm = 0x8003, int length = 16);

// The marker used when none is given: the lower-case MD5 of the GBK bytes of "vxacu，tmen，ro".
std::string DefaultInstanceMarker();

class InstanceGuard : public QObject {
 public:
  // An empty marker means DefaultInstanceMarker().
  explicit InstanceGuard(std::string_view marker);
  ~InstanceGuard() override;

  // True when this is the first copy: the lock is now held and requests are heard.
  bool Acquire();

  // Called when a later copy asks this one to show itself.
  void SetActivationHandler(std::function<void()> handler);
  // Called with each address (or file path) a later copy hands over, in order.
  void SetAddressHandler(std::function<void(const std::string& text)> handler);

  // From a later copy: asks the running one to show itself; true when the request was
  // delivered.
  bool ActivateRunning();
  // From a later copy: hands the texts to the running copy, which then shows itself; false
  // when no copy runs (or it did not take them), so the caller does the work itself.
  bool HandOver(const std::vector<std::string>& texts);

  // The socket path; the lock file is this with ".lock" appended.
  const QString& SocketPath() const { return socketPath_; }

 private:
  void Listen();

  QString socketPath_;
  int lockFd_ = -1;
  QLocalServer* server_ = nullptr;
  std::function<void()> activate_;
  std::function<void(const std::string& text)> receive_;
};

// The guard as the start-up runs it: in the first copy returns true; in a later one shows
// `message` (or "对不起,该进程已打开!" when none is given) with the caption "友情提醒:" and an
// information icon when showMessage is set, asks the running copy to show itself when
// activateExisting is set, and returns false: the caller then ends with exit code 0.
inline constexpr bool kActivateRunningCopy = true;
bool SingleInstanceGuard(InstanceGuard& guard, Desktop& desktop, bool showMessage,
                         std::optional<std::string_view> message, bool activateExisting);

}  // namespace vantrel
