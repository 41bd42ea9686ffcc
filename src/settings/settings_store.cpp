/*
 * Reads and writes single settings one key at a time. Each call passes its path to ReadIniValue or
 * WriteIniValue, and the check-box and edit-box functions first turn an empty path into
 * DefaultSettingsPath(). ReadDownloadSettings assembles the command line's download settings from
 * several such reads. ReadNetworkSettings fills NetworkSettings, and ConnectionOf turns that into
 * the net::Connection that requests take. SettingsFilePath picks the config file's place by
 * probing the program folder for write access.
 */
#include "settings/settings_store.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/files.h"
#include "base/folders.h"
#include "base/ini.h"

namespace vantrel {
namespace {

// "真" as the check boxes are written, or the words people write in settings files.
bool IsYes(std::string_view value) {
  // Case is ignored, so "Yes" or "TRUE" count; an empty value matches nothing.
  for (const std::string_view yes : {"真", "true", "yes", "on", "1"}) {
    if (EqualsIgnoringCase(value, yes)) {
      return true;
    }
  }
  return false;
}

const std::string& CheckBoxSection() {
  // A function-local static is built once on first use, thread-safe in C++11 and later, so the
  // returned reference stays valid for the program's life.
  static const std::string section = "选择框";
  return section;
}

const std::string& EditBoxSection() {
  static const std::string section = "编辑框";
  return section;
}

const std::string& TrueText() {
  static const std::string text = "真";
  return text;
}

const std::string& FalseText() {
  static const std::string text = "假";
  return text;
}

const std::string& QuoteMark() {
  static const std::string text = "#引号";
  return text;
}

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kLineBreakMark = "><br><";

std::string ResolvePath(std::string_view path) {
  // "" gives the program folder's data/setsoft.ini, creating data if needed; any other path is
  // used as given.
  return path.empty() ? DefaultSettingsPath() : std::string(path);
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
    return std::string(xdg);
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::string(home) + "/.config";
  }
  return {};
}

}  // namespace

std::optional<bool> ReadCheckSetting(std::string_view path, std::string_view name) {
  const std::string value = ReadIniValue(ResolvePath(path), CheckBoxSection(), std::string(name));
  if (value.empty()) {
    return std::nullopt;
  }
  // Only the exact text "假" unchecks, so "0" or "false" read as checked.
  return value != FalseText();
}

void WriteCheckSetting(std::string_view path, std::string_view name, bool checked) {
  WriteIniValue(ResolvePath(path), CheckBoxSection(), std::string(name),
                checked ? TrueText() : FalseText());
}

std::optional<std::string> ReadTextSetting(std::string_view path, std::string_view name) {
  const std::string value = ReadIniValue(ResolvePath(path), EditBoxSection(), std::string(name));
  if (value.empty()) {
    return std::nullopt;
  }
  // A stored a><br><b#引号 comes back as a, CR LF, b and a double quote.
  return ReplaceAll(ReplaceAll(value, kLineBreakMark, kLineBreak), QuoteMark(), "\"");
}

void WriteTextSetting(std::string_view path, std::string_view name, std::string_view text) {
  // CR LF is escaped first, then each double quote, so say"hi" is written as say#引号hi#引号.
  WriteIniValue(ResolvePath(path), EditBoxSection(), std::string(name),
                ReplaceAll(ReplaceAll(text, kLineBreak, kLineBreakMark), "\"", QuoteMark()));
}

StoredDownloadSettings ReadDownloadSettings(std::string_view path) {
  // Each field is a separate ReadTextSetting call, so the file is read once per field; a missing
  // key leaves that field as nothing for the caller to default.
  const auto number = [path](std::string_view name) -> std::optional<int> {
    const std::optional<std::string> text = ReadTextSetting(path, name);
    if (!text) {
      return std::nullopt;
    }
    return ParseInteger(*text);
  };
  // A missing folder becomes an empty string rather than nothing.
  return {.folder = ReadTextSetting(path, kFolderSetting).value_or(std::string()),
          .threads = number(kThreadsSetting),
          .attempts = number(kAttemptsSetting),
          .parseRetries = number(kParseRetriesSetting),
          .merge = ReadCheckSetting(path, kMergeSetting),
          .deletePieces = ReadCheckSetting(path, kDeletePiecesSetting)};
}

net::Connection ConnectionOf(const NetworkSettings& settings) {
  return {.proxy = settings.proxy,
          .verifyCertificates = settings.verifyCertificates,
          .caFile = settings.caFile};
}

std::string DefaultSettingsPath() {
  const std::string data = ProgramDirectory() + "/data";
  // The outcome of EnsureDirectory is not checked; the path is returned whether or not the folder
  // could be made.
  if (!IsDirectory(data)) {
    EnsureDirectory(data);
  }
  return data + "/setsoft.ini";
}

std::string SettingsFilePath(std::string_view programDirectory) {
  // An installed program (/usr/bin, /usr/local/bin) shares its folder with every user, and
  // root could write there: settings belong to the user.
  const bool installed = programDirectory.starts_with("/usr/");
  // "/opt/tool" that accepts a probe gives "/opt/tool/config.ini"; anything under "/usr/" goes to
  // the user's configuration folder.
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

NetworkSettings ReadNetworkSettings(std::string_view path) {
  const auto value = [path](std::string_view key) {
    // Values are trimmed and not unescaped; a missing verify_certificates key gives an empty
    // string, which IsYes reads as false.
    return std::string(Trim(ReadIniValue(path, "network", key)));
  };
  return {.proxy = value("proxy"),
          .verifyCertificates = IsYes(value("verify_certificates")),
          .caFile = value("ca_file")};
}

}  // namespace vantrel
