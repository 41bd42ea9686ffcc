#include "settings/settings.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

#include "base/files.h"
#include "base/folders.h"
#include "base/ini.h"
#include "base/text.h"

namespace vantrel {
namespace {

constexpr std::string_view kCheckBoxSection = "选择框";
constexpr std::string_view kEditBoxSection = "编辑框";
constexpr std::string_view kNetworkSection = "network";
constexpr std::string_view kTrue = "真";
constexpr std::string_view kFalse = "假";
constexpr std::string_view kQuoteMark = "#引号";
constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kLineBreakMark = "><br><";

// "真" as the check boxes are written, or the words people write in settings files.
constexpr std::string_view kYesWords[] = {kTrue, "true", "yes", "on", "1"};

bool IsYes(std::string_view value) {
  return std::any_of(std::begin(kYesWords), std::end(kYesWords),
                     [value](std::string_view yes) { return EqualsIgnoringCase(value, yes); });
}

std::optional<bool> ReadCheck(std::string_view path, std::string_view key) {
  const std::string value = ReadIniValue(path, kCheckBoxSection, key);
  if (value.empty()) {
    return std::nullopt;
  }
  return value != kFalse;
}

std::optional<std::string> ReadText(std::string_view path, std::string_view key) {
  const std::string value = ReadIniValue(path, kEditBoxSection, key);
  if (value.empty()) {
    return std::nullopt;
  }
  return ReplaceAll(ReplaceAll(value, kLineBreakMark, kLineBreak), kQuoteMark, "\"");
}

std::optional<int> ReadNumber(std::string_view path, std::string_view key) {
  const std::optional<std::string> text = ReadText(path, key);
  if (!text) {
    return std::nullopt;
  }
  return ParseInteger(*text);
}

void WriteCheck(std::string_view path, std::string_view key, bool checked) {
  WriteIniValue(path, kCheckBoxSection, key, checked ? kTrue : kFalse);
}

void WriteText(std::string_view path, std::string_view key, std::string_view text) {
  WriteIniValue(path, kEditBoxSection, key,
                ReplaceAll(ReplaceAll(text, kLineBreak, kLineBreakMark), "\"", kQuoteMark));
}

net::Connection ReadConnection(std::string_view path) {
  const auto value = [path](std::string_view key) {
    return std::string(Trim(ReadIniValue(path, kNetworkSection, key)));
  };
  return {.proxy = value("proxy"),
          .verifyCertificates = IsYes(value("verify_certificates")),
          .caFile = value("ca_file")};
}

// Whether a file can be created in the folder: tried, not inferred from permission bits,
// which do not tell for root, read-only mounts or ACLs.
bool CanCreateFilesIn(std::string_view directory) {
  if (!IsDirectory(directory)) {
    return false;
  }
  std::string probe = std::string(directory) + "/.vantrel-write-test-XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd < 0) {
    return false;
  }
  close(fd);
  unlink(probe.c_str());
  return true;
}

std::string UserConfigDirectory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    return xdg;
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::string(home) + "/.config";
  }
  return {};
}

}  // namespace

Settings ReadSettings(std::string_view path, const Settings& defaults) {
  Settings settings = defaults;
  settings.autoDownload = ReadCheck(path, kAutoDownloadKey).value_or(defaults.autoDownload);
  settings.merge = ReadCheck(path, kMergeKey).value_or(defaults.merge);
  settings.openFolder = ReadCheck(path, kOpenFolderKey).value_or(defaults.openFolder);
  settings.deletePieces = ReadCheck(path, kDeletePiecesKey).value_or(defaults.deletePieces);
  settings.automaticName = ReadCheck(path, kAutomaticNameKey).value_or(defaults.automaticName);
  settings.parseRetries = ReadNumber(path, kParseRetriesKey).value_or(defaults.parseRetries);
  settings.folder = ReadText(path, kFolderKey).value_or(defaults.folder);
  settings.name = ReadText(path, kNameKey).value_or(defaults.name);
  settings.attempts = ReadNumber(path, kAttemptsKey).value_or(defaults.attempts);
  settings.threads = ReadNumber(path, kThreadsKey).value_or(defaults.threads);
  if (std::optional<std::string> address = ReadText(path, kAddressKey)) {
    settings.address = std::move(address);
  }
  settings.connection = ReadConnection(path);
  return settings;
}

void WriteSettings(std::string_view path, const Settings& settings) {
  WriteCheck(path, kAutoDownloadKey, settings.autoDownload);
  WriteCheck(path, kMergeKey, settings.merge);
  WriteCheck(path, kOpenFolderKey, settings.openFolder);
  WriteCheck(path, kDeletePiecesKey, settings.deletePieces);
  WriteCheck(path, kAutomaticNameKey, settings.automaticName);
  WriteText(path, kParseRetriesKey, std::to_string(settings.parseRetries));
  WriteText(path, kFolderKey, settings.folder);
  WriteText(path, kNameKey, settings.name);
  WriteText(path, kAttemptsKey, std::to_string(settings.attempts));
  WriteText(path, kThreadsKey, std::to_string(settings.threads));
  if (settings.address) {
    WriteText(path, kAddressKey, *settings.address);
  }
}

std::string SettingsFilePath(std::string_view programDirectory) {
  // An installed program (/usr/bin, /usr/local/bin) shares its folder with every user, and
  // root could write there: settings belong to the user.
  const bool installed = programDirectory.starts_with("/usr/");
  if (!installed && CanCreateFilesIn(programDirectory)) {
    return std::string(programDirectory) + "/config.ini";
  }
  const std::string base = UserConfigDirectory();
  if (base.empty()) {
    return std::string(programDirectory) + "/config.ini";
  }
  const std::string folder = base + "/vantrel";
  EnsureDirectory(folder);
  return folder + "/config.ini";
}

std::string ConfigFilePath() {
  return SettingsFilePath(ProgramDirectory());
}

}  // namespace vantrel
