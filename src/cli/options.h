#pragma once

// The command line's words, read into a record:
//   vantrel download [--folder DIR] [--name NAME] [--threads N] [--attempts N] [--no-merge]
//                    [--delete-pieces] [--config FILE] [--header 'NAME: VALUE']...
//                    [--proxy URL] [--verify-certificates] [--ca-file FILE]
//                    [--input FILE|-]... [ADDRESS...]
//   vantrel --help | --version
// Texts stay as given (UTF-8).

#include <optional>
#include <string>
#include <vector>

#include "net/header_fields.h"

namespace vantrel {

enum class CommandLineAction { kDownload, kHelp, kVersion };

// An address given as a word, or a file of them ("-": standard input), in command-line order.
struct AddressSource {
  enum class Kind { kAddress, kInputFile } kind = Kind::kAddress;
  std::string text;
};

struct CommandLineOptions {
  CommandLineAction action = CommandLineAction::kDownload;
  std::optional<std::string> folder;
  std::optional<std::string> name;
  std::optional<int> threads;
  std::optional<int> attempts;
  bool noMerge = false;
  bool deletePieces = false;
  std::optional<std::string> config;  // the settings file; else the program's
  net::HeaderFields headers;          // sent with every request of every task, over a pasted
                                      // command's fields of the same names
  std::optional<std::string> proxy;   // else the settings file's, else the environment's
  bool verifyCertificates = false;    // or the settings file's
  std::optional<std::string> caFile;  // else the settings file's
  std::vector<AddressSource> sources;
};

struct ParsedCommandLine {
  std::optional<CommandLineOptions> options;
  std::string error;  // why the words are no command line, when options is empty
};

// The words after the program's name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& words);

// Whether the words ask for the command line rather than the window: any word at all. Only the
// program started without one shows the window, so a mistyped command gets the usage, not a
// window.
bool WantsCommandLine(const std::vector<std::string>& words);

extern const char* const kUsageText;
extern const char* const kVersionLine;

}  // namespace vantrel
