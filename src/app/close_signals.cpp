/*
 * Uses the self-pipe pattern to turn SIGTERM and SIGINT into a close on the UI thread.
 * InstallCloseSignals makes a non-blocking pipe and installs the handler, which sets a flag and
 * writes one byte. CloseSignalWatcher watches the read end, so a byte written before it existed
 * still wakes the loop.
 */
#include "app/close_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>
#include <utility>

namespace vantrel {
namespace {

int wakeFds[2] = {-1, -1};
volatile std::sig_atomic_t closeRequested = 0;

void OnCloseSignal(int) {
  closeRequested = 1;
  if (wakeFds[1] >= 0) {
    const char byte = 1;
    // A full pipe drops the byte instead of blocking the handler, and any byte already queued
    // wakes the notifier anyway.
    [[maybe_unused]] const ssize_t written = write(wakeFds[1], &byte, 1);
  }
}

}  // namespace

void InstallCloseSignals() {
  // The pipe is made once; if that fails, both ends stay -1, so the handler only sets the flag and
  // no watcher ever fires.
  if (wakeFds[0] < 0 && pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakeFds[0] = wakeFds[1] = -1;
  }
  struct sigaction action {};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // A program started with them blocked still closes on them; one already pending arrives
  // now, before the window exists, and the start-up sees it.
  sigset_t closeSignals;
  sigemptyset(&closeSignals);
  sigaddset(&closeSignals, SIGTERM);
  sigaddset(&closeSignals, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &closeSignals, nullptr);
}

bool CloseRequested() {
  return closeRequested != 0;
}

CloseSignalWatcher::CloseSignalWatcher(std::function<void()> onClose)
    : onClose_(std::move(onClose)) {
  if (wakeFds[0] >= 0) {
    notifier_ = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
      char buffer[16];
      // The pipe is drained first, so signals that arrived together cause one onClose call rather
      // than repeated notifier activations.
      while (read(wakeFds[0], buffer, sizeof buffer) > 0) {
      }
      onClose_();
    });
  }
}

}  // namespace vantrel
