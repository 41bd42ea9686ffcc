/*
 * Turns the words after the program's name into a ParsedCommandLine. ParseCommandLine dispatches
 * on the first word to help, version, the window, download or list. Any other first word is taken
 * as a download without its command word, but only when the first plain word is an address.
 * ParseDownload does the real reading, and ParseList reuses it and then narrows the result to one
 * address. Each parser stops at the first bad word with Failure, whose options stay empty, while
 * Parsed wraps a finished CommandLineOptions.
 */
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <span>

#include "base/text.h"
#include "base/version.h"
#include "net/curl_command.h"
#include "net/proxy.h"
#include "queue/address_lines.h"

namespace vantrel {
namespace {

// Accepts only a decimal int of at least 1 that fills the whole text. "4" gives 4, while "", "0",
// "+4", "4x" and anything past int's range give nullopt, because from_chars takes no '+' sign and
// reports overflow as an error.
std::optional<int> PositiveNumber(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1) {
    return std::nullopt;
  }
  return value;
}

// These are the options that consume a value, either as the next word or after '='. FirstPlainWord
// uses this list to skip the value, and ParseDownload refuses any dash word that is neither listed
// here nor one of its plain flags.
bool TakesValue(std::string_view key) {
  return key == "--folder" || key == "--name" || key == "--threads" || key == "--attempts" ||
         key == "--input" || key == "--config" || key == "--header" || key == "--proxy" ||
         key == "--ca-file" || key == "--live-duration" || key == "--live-start" ||
         key == "--quality" || key == "--audio-lang" || key == "--sub-lang";
}

// A length of media as people write it: "90s", "10m", "1h", "1h30m", "90" (seconds); above 0.
std::optional<double> MediaLength(std::string_view text) {
  double seconds = 0;
  bool any = false;
  // Reads number-and-unit pairs. "1h30m" is 1 with h (3600) plus 30 with m (60), which is 5400
  // seconds. A bare number is allowed only as the sole item, so "90" is 90 seconds.
  while (!text.empty()) {
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Refuses text with no leading digit ("h", ".5h"), a minus sign, or a single number above
    // 1,000,000,000.
    if (error != std::errc() || end == text.data() || number < 0 || number > 1'000'000'000) {
      return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    double unit = 1;
    if (!text.empty()) {
      // OR with 0x20 lowercases an ASCII letter, so "1H" reads as "1h". Any other character, such
      // as the '.' of "1.5h", maps to unit 0 and fails.
      const char letter = static_cast<char>(text.front() | 0x20);
      unit = letter == 'h' ? 3600 : letter == 'm' ? 60 : letter == 's' ? 1 : 0;
      if (unit == 0) {
        return std::nullopt;
      }
      text.remove_prefix(1);
    } else if (any) {
      return std::nullopt;  // "1h30": a number without its unit after another
    }
    seconds += static_cast<double>(number) * unit;
    any = true;
  }
  // An empty text, or a zero total such as "0s", gives nullopt.
  return any && seconds > 0 ? std::optional(seconds) : std::nullopt;
}

// What --audio-lang takes: an RFC 5646 language tag's characters, letters, digits and inner
// hyphens ("en", "pt-BR", "zh-Hans").
bool IsLanguageTag(std::string_view text) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  };
  return !text.empty() && !text.starts_with('-') && !text.ends_with('-') &&
         std::all_of(text.begin(), text.end(), allowed);
}

// What a download takes as an address word: an http(s) address or a browser's "Copy as cURL"
// command (which may still fail to read, as the task's result then says).
bool IsAddressWord(std::string_view word) {
  return IsWebAddress(word) || net::IsCurlCommand(word);
}

// The first word that is neither an option nor an option's value.
std::optional<std::string> FirstPlainWord(std::span<const std::string> words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      return i + 1 < words.size() ? std::optional(words[i + 1]) : std::nullopt;
    }
    if (!word.starts_with("-") || word == "-") {
      return word;
    }
    if (TakesValue(word)) {
      ++i;
    }
  }
  return std::nullopt;
}

// A file manager passes a local file to the desktop entry's %U as a path or as a file:// URL
// (RFC 8089: "file:///path" or "file://localhost/path", its bytes percent-encoded).
std::string LocalPath(const std::string& word) {
  constexpr std::string_view kScheme = "file://";
  constexpr std::string_view kLocalHost = "localhost";
  if (!word.starts_with(kScheme)) {
    return word;
  }
  std::string_view path = std::string_view(word).substr(kScheme.size());
  if (path.starts_with(kLocalHost)) {
    path.remove_prefix(kLocalHost.size());
  }
  if (!path.starts_with('/')) {
    return word;  // a file on another host: no path here
  }
  return PercentDecoded(path);
}

// Options are left empty, which every caller reads as a failed parse.
ParsedCommandLine Failure(std::string error) {
  ParsedCommandLine parsed;
  parsed.error = std::move(error);
  return parsed;
}

ParsedCommandLine Parsed(const CommandLineOptions& options) {
  ParsedCommandLine parsed;
  parsed.options = options;
  return parsed;
}

// The words after "--window": addresses, and files as the desktop entry passes them.
ParsedCommandLine ParseWindow(std::span<const std::string> words) {
  CommandLineOptions options;
  options.action = CommandLineAction::kWindow;
  // No options are read here. Each word is either an address word or a file, and no words at all
  // give a window with no sources.
  for (const std::string& word : words) {
    if (IsAddressWord(word)) {
      options.sources.push_back({AddressSource::Kind::kAddress, word});
    } else {
      options.sources.push_back({AddressSource::Kind::kInputFile, LocalPath(word)});
    }
  }
  return Parsed(options);
}

// A download's options and addresses, in any order.
ParsedCommandLine ParseDownload(std::span<const std::string> words) {
  CommandLineOptions options;
  bool onlyAddresses = false;  // after "--"
  // The order of tests matters: plain words and "--" come first, then the flags without a value,
  // then key and value. So "--no-merge=1" splits into a key that TakesValue refuses, and it fails
  // as an unknown option.
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (onlyAddresses || !word.starts_with("-") || word == "-") {
      // A lone "-" is refused even after "--", so standard input is named only through --input.
      if (word == "-") {
        return Failure("\"-\" is read with --input -");
      }
      options.sources.push_back({AddressSource::Kind::kAddress, word});
      continue;
    }
    if (word == "--") {
      onlyAddresses = true;
      continue;
    }
    // Help ends parsing at once, so later bad words go unreported and no address is needed.
    if (word == "--help" || word == "-h") {
      options.action = CommandLineAction::kHelp;
      return Parsed(options);
    }
    if (word == "--no-merge") {
      options.noMerge = true;
      continue;
    }
    if (word == "--delete-pieces") {
      options.deletePieces = true;
      continue;
    }
    if (word == "--verify-certificates") {
      options.verifyCertificates = true;
      continue;
    }
    if (word == "--live") {
      options.streams.live = LiveRecording::kRecord;
      continue;
    }
    if (word == "--no-subs") {
      options.streams.subtitles = false;
      continue;
    }
    // The options with a value: "--name value" or "--name=value".
    std::string key = word;
    std::optional<std::string> value;
    if (const std::size_t equals = word.find('='); equals != std::string::npos) {
      key = word.substr(0, equals);
      value = word.substr(equals + 1);
    }
    if (!TakesValue(key)) {
      return Failure("unknown option: " + word);
    }
    // Without '=', the next word is the value even when it starts with '-': "--name --no-merge"
    // names the task --no-merge.
    if (!value) {
      if (i + 1 >= words.size()) {
        return Failure(key + " needs a value");
      }
      value = words[++i];
    }
    // These four are tested before the empty-value check; their own readers already refuse empty
    // text.
    if (key == "--threads" || key == "--attempts") {
      const std::optional<int> number = PositiveNumber(*value);
      if (!number) {
        return Failure(key + " needs a whole number of at least 1: " + *value);
      }
      (key == "--threads" ? options.threads : options.attempts) = number;
    } else if (key == "--live-start") {
      const std::optional<int> number = PositiveNumber(*value);
      if (!number) {
        return Failure("--live-start needs a whole number of segments of at least 1: " + *value);
      }
      options.streams.liveStart = number;
      // --live-start and --live-duration each switch on live recording, as --live does.
      options.streams.live = LiveRecording::kRecord;
    } else if (key == "--live-duration") {
      const std::optional<double> seconds = MediaLength(*value);
      if (!seconds) {
        return Failure("--live-duration needs a length such as 90s, 10m, 1h or 1h30m: " + *value);
      }
      options.streams.liveSeconds = *seconds;
      options.streams.live = LiveRecording::kRecord;
    } else if (value->empty()) {
      return Failure(key + " needs a value");
    } else if (key == "--folder") {
      options.folder = value;
    } else if (key == "--name") {
      options.name = value;
    } else if (key == "--config") {
      options.config = value;
    } else if (key == "--header") {
      std::optional<net::HeaderField> header = net::ReadHeaderLine(*value);
      if (!header) {
        // The name only: the value may be a cookie.
        return Failure("--header needs \"Name: value\" without control characters: " +
                       value->substr(0, value->find(':')));
      }
      options.headers.SetJoiningCookies(std::move(*header));
    } else if (key == "--proxy") {
      // A CheckProxy result that tests true is taken as a rejection. The echoed address goes
      // through WithoutPassword.
      if (net::CheckProxy(*value)) {
        return Failure("--proxy needs an http://, https://, socks5:// or socks5h:// address: " +
                       net::WithoutPassword(*value));
      }
      options.proxy = value;
    } else if (key == "--ca-file") {
      options.caFile = value;
    } else if (key == "--quality") {
      const std::optional<QualityWish> wish = ReadQualityWish(*value);
      if (!wish) {
        return Failure("--quality needs best, worst, <height>p (720p) or <kbps>k (2500k): " +
                       *value);
      }
      options.streams.quality = *wish;
    } else if (key == "--audio-lang") {
      if (!IsLanguageTag(*value)) {
        return Failure("--audio-lang needs a language tag such as en or pt-BR: " + *value);
      }
      options.streams.audioLanguage = *value;
    } else if (key == "--sub-lang") {
      // Splits on commas, trims, and drops empty parts, so "zh, en," gives zh and en. A repeated
      // --sub-lang adds to the list, and a value with no language at all fails.
      for (const std::string& language : Split(*value, ",")) {
        if (!Trim(language).empty()) {
          options.streams.subtitleLanguages.emplace_back(Trim(language));
        }
      }
      if (options.streams.subtitleLanguages.empty()) {
        return Failure("--sub-lang needs languages such as zh,en: " + *value);
      }
    } else {
      // The only TakesValue key not handled above is --input, so its value becomes an input-file
      // source, kept in command-line order with the addresses.
      options.sources.push_back({AddressSource::Kind::kInputFile, *value});
    }
  }
  // Options alone, with neither an address nor --input, are refused.
  if (options.sources.empty()) {
    return Failure("no address given");
  }
  return Parsed(options);
}

// "list ADDRESS": a download's options and exactly one address, no input file.
ParsedCommandLine ParseList(std::span<const std::string> words) {
  // Help and failures pass through unchanged; only a download result is narrowed, so two addresses
  // or an --input give the list error.
  ParsedCommandLine parsed = ParseDownload(words);
  if (!parsed.options || parsed.options->action != CommandLineAction::kDownload) {
    return parsed;
  }
  CommandLineOptions& options = *parsed.options;
  const bool oneAddress =
      options.sources.size() == 1 && options.sources[0].kind == AddressSource::Kind::kAddress;
  if (!oneAddress) {
    return Failure("list takes one address and no --input");
  }
  options.action = CommandLineAction::kList;
  return parsed;
}

}  // namespace

const char* const kUsageText =
    "usage: vantrel download [options] ADDRESS...\n"
    "       vantrel [options] ADDRESS...\n"
    "       vantrel list [options] ADDRESS\n"
    "       vantrel --window [ADDRESS|FILE]...\n"
    "       vantrel --help | --version\n"
    "\n"
    "Downloads each HLS address (and each line of the input files) in turn, merges its\n"
    "pieces into <folder>/<name>.mp4 with ffmpeg, and prints one line per task:\n"
    "  done|failed <name> <address> <video path or reason>\n"
    "Without a word, or with --window, the window starts instead (the running one is\n"
    "used when there is one) and takes the addresses and files given.\n"
    "\"list\" fetches only the playlist (and nothing else) and prints its variants best\n"
    "first, its renditions, and the variant and audio a download would take.\n"
    "\n"
    "options (the settings file gives what is not given here):\n"
    "  --folder DIR       download folder (default: the settings, else the current folder)\n"
    "  --name NAME        task name; several tasks get NAME, NAME_2, ...\n"
    "  --threads N        downloads at once\n"
    "  --attempts N       attempts per piece\n"
    "  --no-merge         keep the pieces, make no video (without it the video is always\n"
    "                     made, whatever the settings file says)\n"
    "  --delete-pieces    remove the pieces after a successful merge\n"
    "  --input FILE       addresses, one per line (\"name<TAB>address\" or \"name,address\"\n"
    "                     name them); \"-\" reads standard input; may be repeated\n"
    "  --config FILE      settings file to read instead of the program's config.ini\n"
    "  --header 'NAME: VALUE'\n"
    "                     request header for every request (Referer, Cookie, ...); may be\n"
    "                     repeated; replaces a pasted command's header of the same name;\n"
    "                     Cookie and Authorization go only to the address's own scheme,\n"
    "                     host and port, and only over a checked certificate\n"
    "  --proxy URL        proxy (http://, https://, socks5://, socks5h://); default: the\n"
    "                     settings file's [network] proxy, else http_proxy/https_proxy\n"
    "  --verify-certificates\n"
    "                     check every server's certificate, not only where secrets go\n"
    "  --ca-file FILE     PEM file of certificate authorities to trust besides the system's\n"
    "  --live             record a live playlist (one without #EXT-X-ENDLIST) until it ends,\n"
    "                     the length below is reached, or Ctrl-C; then merge what arrived\n"
    "                     (without it a live playlist is refused)\n"
    "  --live-duration LENGTH\n"
    "                     stop recording after that much media: 90s, 10m, 1h, 1h30m\n"
    "  --live-start N     start N segments before the live edge instead of at the first\n"
    "                     segment the playlist still lists\n"
    "  --quality Q        the variant of a master playlist: best (default: the highest\n"
    "                     resolution, then bandwidth), worst, <height>p (the highest not\n"
    "                     above it, e.g. 720p) or <kbps>k (the highest bandwidth not above\n"
    "                     it, e.g. 2500k)\n"
    "  --audio-lang LANG  the audio rendition of that language (en matches en-US); else\n"
    "                     the default one\n"
    "  --sub-lang zh,en   take only the subtitles of these languages (\"zh\" takes zh-Hans\n"
    "                     too); default: every subtitle the stream offers, written as\n"
    "                     <name>.<language>.vtt beside the video and added to it\n"
    "  --no-subs          take no subtitles\n"
    "\n"
    "An ADDRESS may also be a browser's \"Copy as cURL\" command in one quoted word: its\n"
    "address and headers are used.\n"
    "\n"
    "exit status: 0 every task made its video (its pieces with --no-merge), 1 some task\n"
    "failed, 2 bad usage, 130 interrupted (the task folder is kept: the same command\n"
    "continues it)\n";

const std::string kVersionLine = ConcatText("Vantrel ", kProgramVersion, "\n");

bool WantsCommandLine(const std::vector<std::string>& words) {
  return !words.empty() && words[0] != kWindowWord;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& words) {
  if (words.empty()) {
    return Failure("no command given");
  }
  const std::string& first = words[0];
  const std::span<const std::string> rest = std::span(words).subspan(1);
  // Help and version are recognised only as the first word here. Later in the words, --help
  // reaches ParseDownload and --version fails as an unknown option.
  if (first == "--help" || first == "-h" || first == "help") {
    return Parsed({.action = CommandLineAction::kHelp});
  }
  if (first == "--version") {
    return Parsed({.action = CommandLineAction::kVersion});
  }
  if (first == kWindowWord) {
    return ParseWindow(rest);
  }
  if (first == "download") {
    return ParseDownload(rest);
  }
  if (first == "list") {
    return ParseList(rest);
  }
  // "vantrel [options] ADDRESS...": a download, unless the first plain word is a mistyped
  // command.
  const std::optional<std::string> plain = FirstPlainWord(words);
  if (!plain || !IsAddressWord(*plain)) {
    return Failure("unknown command: " + first);
  }
  // All the words, the first included, are parsed as a download. bareAddresses is set only when
  // the result is a download, not help.
  ParsedCommandLine parsed = ParseDownload(words);
  if (parsed.options && parsed.options->action == CommandLineAction::kDownload) {
    parsed.options->bareAddresses = true;
  }
  return parsed;
}

}  // namespace vantrel
