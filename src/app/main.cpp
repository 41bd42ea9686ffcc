#include <QApplication>

#include "app/application.h"
#include "app/close_signals.h"

int main(int argc, char** argv) {
  vantrel::InstallCloseSignals();
  QApplication application(argc, argv);
  vantrel::Application program;
  if (!program.Start()) {
    return 0;
  }
  return program.Run();
}
