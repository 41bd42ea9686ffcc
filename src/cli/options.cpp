#include "cli/options.h"

#include <charconv>

#include "net/proxy.h"

namespace vantrel {
namespace {

std::optional<int> PositiveNumber(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

const char* const kUsageText =
    "usage: vantrel download [options] ADDRESS...\n"
    "       vantrel --help | --version\n"
    "\n"
    "Downloads each HLS address (and each line of the input files) in turn, merges its\n"
    "pieces into <folder>/<name>.mp4 with ffmpeg, and prints one line per task:\n"
    "  done|failed <name> <address> <video path or reason>\n"
    "\n"
    "options (the settings file gives what is not given here):\n"
    "  --folder DIR       download folder (default: the settings, else the current folder)\n"
    "  --name NAME        task name; several tasks get NAME, NAME_2, ...\n"
    "  --threads N        downloads at once\n"
    "  --attempts N       attempts per piece\n"
    "  --no-merge         keep the pieces, make no video\n"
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
    "\n"
    "An ADDRESS may also be a browser's \"Copy as cURL\" command in one quoted word: its\n"
    "address and headers are used.\n"
    "\n"
    "exit status: 0 every task made its video (its pieces with --no-merge), 1 some task\n"
    "failed, 2 bad usage, 130 interrupted (the task folder is kept)\n";

const char* const kVersionLine = "Vantrel 1.1.0\n";

bool WantsCommandLine(const std::vector<std::string>& words) {
  return !words.empty();
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& words) {
  ParsedCommandLine parsed;
  const auto fail = [&parsed](std::string error) {
    parsed.error = std::move(error);
    return parsed;
  };
  if (words.empty()) {
    return fail("no command given");
  }
  CommandLineOptions options;
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    options.action = CommandLineAction::kHelp;
    parsed.options = options;
    return parsed;
  }
  if (words[0] == "--version") {
    options.action = CommandLineAction::kVersion;
    parsed.options = options;
    return parsed;
  }
  if (words[0] != "download") {
    return fail("unknown command: " + words[0]);
  }
  bool onlyAddresses = false;  // after "--"
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (onlyAddresses || !word.starts_with("-") || word == "-") {
      if (word == "-") {
        return fail("\"-\" is read with --input -");
      }
      options.sources.push_back({AddressSource::Kind::kAddress, word});
      continue;
    }
    if (word == "--") {
      onlyAddresses = true;
      continue;
    }
    if (word == "--help" || word == "-h") {
      options.action = CommandLineAction::kHelp;
      parsed.options = options;
      return parsed;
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
    // The options with a value: "--name value" or "--name=value".
    std::string key = word;
    std::optional<std::string> value;
    if (const std::size_t equals = word.find('='); equals != std::string::npos) {
      key = word.substr(0, equals);
      value = word.substr(equals + 1);
    }
    const bool takesValue = key == "--folder" || key == "--name" || key == "--threads" ||
                            key == "--attempts" || key == "--input" || key == "--config" ||
                            key == "--header" || key == "--proxy" || key == "--ca-file";
    if (!takesValue) {
      return fail("unknown option: " + word);
    }
    if (!value) {
      if (i + 1 >= words.size()) {
        return fail(key + " needs a value");
      }
      value = words[++i];
    }
    if (key == "--threads" || key == "--attempts") {
      const std::optional<int> number = PositiveNumber(*value);
      if (!number) {
        return fail(key + " needs a whole number of at least 1: " + *value);
      }
      (key == "--threads" ? options.threads : options.attempts) = number;
    } else if (value->empty()) {
      return fail(key + " needs a value");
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
        return fail("--header needs \"Name: value\" without control characters: " +
                    value->substr(0, value->find(':')));
      }
      options.headers.SetJoiningCookies(std::move(*header));
    } else if (key == "--proxy") {
      if (net::CheckProxy(*value)) {
        return fail("--proxy needs an http://, https://, socks5:// or socks5h:// address: " +
                    net::WithoutPassword(*value));
      }
      options.proxy = value;
    } else if (key == "--ca-file") {
      options.caFile = value;
    } else {
      options.sources.push_back({AddressSource::Kind::kInputFile, *value});
    }
  }
  if (options.sources.empty()) {
    return fail("no address given");
  }
  parsed.options = options;
  return parsed;
}

}  // namespace vantrel
