#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/close_signals.h"
#include "cli/options.h"
#include "cli/run_downloads.h"

int main(int argc, char** argv) {
  // The command line needs no display: it is served before Qt is started.
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (vantrel::WantsCommandLine(words)) {
    return vantrel::RunCommandLine(words, std::cin, std::cout, std::cerr);
  }
  vantrel::InstallCloseSignals();
  QApplication application(argc, argv);
  vantrel::Application program;
  if (!program.Start()) {
    return 0;
  }
  return program.Run();
}
