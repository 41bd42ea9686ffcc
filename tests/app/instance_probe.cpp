// A stand-in for the program around the real single-instance guard: it reports on standard
// output what the guard did, so a test can run several copies and read which one won.
// Usage: instance_probe MARKER. It waits for a line on standard input before the guard runs,
// so the test can start many copies at one instant; the first copy then runs until its
// standard input closes.

#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <string>

#include "app/single_instance.h"
#include "support/recording_window.h"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return 2;
  }
  QCoreApplication application(argc, argv);
  char go[16];
  if (read(STDIN_FILENO, go, sizeof go) <= 0) {
    return 2;
  }
  vantrel::RecordingWindow desktop;
  vantrel::InstanceGuard guard(argv[1]);
  constexpr bool kShowMessage = true;
  if (!vantrel::SingleInstanceGuard(guard, desktop, kShowMessage, "程序已经运行!",
                                    vantrel::kActivateRunningCopy)) {
    for (const vantrel::Message& message : desktop.Messages()) {
      Say("message " + message.text + "|" + message.title + "|" +
          (message.informationIcon ? "information" : "plain") + "|" +
          (message.owner == vantrel::MessageOwner::kMainWindow ? "owned" : "free"));
    }
    Say("refused");
    return 0;
  }
  guard.SetActivationHandler([] { Say("activated"); });
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[64];
    if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
      QCoreApplication::quit();
    }
  });
  Say("first");
  return QCoreApplication::exec();
}
