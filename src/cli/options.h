#pragma once

// The command line's words, read into a record:
//   vantrel download [--folder DIR] [--name NAME] [--threads N] [--attempts N] [--no-merge]
//                    [--delete-pieces] [--config FILE] [--header 'NAME: VALUE']...
//                    [--proxy URL] [--verify-certificates] [--ca-file FILE]
//                    [--quality best|worst|<height>p|<kbps>k] [--audio-lang LANG]
//                    [--sub-lang LANG,...] [--no-subs] [--live] [--live-duration LENGTH]
//                    [--live-start N]
//                    [--input FILE|-]... [ADDRESS...]
//   vantrel list [--quality ...] [--audio-lang LANG] [--header ...] [--proxy URL] ... ADDRESS
//   vantrel [options] ADDRESS...     the same as download, when the first word that is no
//                                    option is an http(s) address or a "Copy as cURL" command
//   vantrel --window [ADDRESS|FILE]...
//   vantrel --help | --version
// Texts stay as given (UTF-8).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/header_fields.h"
#include "playlist/stream_choice.h"

namespace vantrel {

// kWindow: the window, given what the desktop entry's %U passed (addresses, files).
// kList: what one address's playlist offers and what a download of it would take.
enum class CommandLineAction { kDownload, kWindow, kHelp, kVersion, kList };

// An address given as a word, or a file: for a download a file of addresses ("-": standard
// input), for the window a file the desktop entry passed.
struct AddressSource {
  enum class Kind { kAddress, kInputFile } kind = Kind::kAddress;
  std::string text;
};

struct CommandLineOptions {
  CommandLineAction action = CommandLineAction::kDownload;
  std::optional<std::string> folder{};
  std::optional<std::string> name{};
  std::optional<int> threads{};
  std::optional<int> attempts{};
  bool noMerge = false;
  bool deletePieces = false;
  std::optional<std::string> config{};  // the settings file; else the program's
  net::HeaderFields headers{};          // sent with every request of every task, over a pasted
                                        // command's fields of the same names
  std::optional<std::string> proxy{};   // else the settings file's, else the environment's
  bool verifyCertificates = false;      // or the settings file's
  std::optional<std::string> caFile{};  // else the settings file's
  // --quality, --audio-lang, --sub-lang, --no-subs, --live, --live-duration, --live-start:
  // the variant and renditions taken, and whether a live playlist is recorded (else refused).
  StreamChoice streams{};
  // Download or window: in command-line order. For the window, every word that is no
  // address is a file (a file:// URL given as its path).
  std::vector<AddressSource> sources{};
  // Download: the words began with an address or an option, not with "download", so a
  // running window may take the addresses instead.
  bool bareAddresses = false;
};

struct ParsedCommandLine {
  std::optional<CommandLineOptions> options;
  std::string error;  // why the words are no command line, when options is empty
};

// The first word that asks for the window.
inline constexpr std::string_view kWindowWord = "--window";

// The words after the program's name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& words);

// Whether the words ask for the command line rather than the window: any word at all but
// "--window" first. Only the program started without a word or with "--window" shows the
// window, so a mistyped command gets the usage, not a window.
bool WantsCommandLine(const std::vector<std::string>& words);

extern const char* const kUsageText;
extern const std::string kVersionLine;  // "Vantrel 1.1.0\n"

}  // namespace vantrel
