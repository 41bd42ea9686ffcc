#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/close_signals.h"
#include "app/single_instance.h"
#include "cli/options.h"
#include "cli/run_downloads.h"

namespace {

// The texts the words hand to a window: its addresses and files, in order.
std::vector<std::string> HandedTexts(const vantrel::CommandLineOptions& options) {
  std::vector<std::string> texts;
  for (const vantrel::AddressSource& source : options.sources) {
    // The running window has a working folder of its own: a file goes by its whole path.
    std::error_code error;
    texts.push_back(source.kind == vantrel::AddressSource::Kind::kInputFile
                        ? std::filesystem::absolute(source.text, error).string()
                        : source.text);
  }
  return texts;
}

// `vantrel URL...` with nothing else: the addresses go to a window that runs, which shows
// them in its queue, rather than to a second download beside it.
bool OnlyAddresses(const std::vector<std::string>& words) {
  return std::none_of(words.begin(), words.end(),
                      [](const std::string& word) { return word.starts_with('-'); });
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const vantrel::ParsedCommandLine parsed = vantrel::ParseCommandLine(words);
  const bool forWindow =
      parsed.options && parsed.options->action == vantrel::CommandLineAction::kWindow;
  // The command line needs no display: it is served before Qt is started.
  if (!forWindow && vantrel::WantsCommandLine(words)) {
    if (parsed.options && parsed.options->bareAddresses && OnlyAddresses(words)) {
      vantrel::InstanceGuard running(vantrel::kInstanceMarker);
      if (running.HandOver(HandedTexts(*parsed.options))) {
        std::cout << "已交给正在运行的 Vantrel 窗口，加入下载队列\n";
        return 0;
      }
    }
    return vantrel::RunCommandLine(words, std::cin, std::cout, std::cerr);
  }
  const std::vector<std::string> handed =
      forWindow ? HandedTexts(*parsed.options) : std::vector<std::string>();
  if (!handed.empty() && vantrel::InstanceGuard(vantrel::kInstanceMarker).HandOver(handed)) {
    return 0;
  }
  vantrel::InstallCloseSignals();
  QApplication application(argc, argv);
  vantrel::Application program;
  if (!program.Start()) {
    return 0;
  }
  for (const std::string& text : handed) {
    program.Receive(text);
  }
  return program.Run();
}
