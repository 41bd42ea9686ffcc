#include "settings/settings_store.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "runtime/convert.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/folders.h"
#include "runtime/ini.h"

namespace vantrel {
namespace {

// "真" as the check boxes are written, or the words people write in settings files.
bool IsYes(std::string_view utf8) {
  for (const std::string_view yes : {"真", "true", "yes", "on", "1"}) {
    if (CompareTextCase(utf8, yes, kIgnoreCase) == 0) {
      return true;
    }
  }
  return false;
}

const Text& CheckBoxSection() {
  static const Text section = FromUtf8("选择框");
  return section;
}

const Text& EditBoxSection() {
  static const Text section = FromUtf8("编辑框");
  return section;
}

const Text& TrueText() {
  static const Text text = FromUtf8("真");
  return text;
}

const Text& FalseText() {
  static const Text text = FromUtf8("假");
  return text;
}

const Text& QuoteMark() {
  static const Text text = FromUtf8("#引号");
  return text;
}

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kLineBreakMark = "><br><";

Text ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement) {
  return ReplaceText(text, search, replacement, kMatchCase);
}

Text ResolvePath(std::string_view path) {
  return path.empty() ? DefaultSettingsPath() : Text(path);
}

// Whether a file can be created in the folder: tried, not inferred from permission bits,
// which do not tell for root, read-only mounts or ACLs.
bool CanCreateFilesIn(std::string_view directory) {
  if (!IsDirectory(directory)) {
    return false;
  }
  std::string probe = ToUtf8(directory) + "/.vantrel-write-test-XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd < 0) {
    return false;
  }
  close(fd);
  unlink(probe.c_str());
  return true;
}

Text UserConfigDirectory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    return FromUtf8(xdg);
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return FromUtf8(std::string(home) + "/.config");
  }
  return {};
}

}  // namespace

std::optional<bool> ReadCheckSetting(std::string_view path, std::string_view name) {
  const Text value = ReadIniValue(ResolvePath(path), CheckBoxSection(), FromUtf8(name));
  if (value.empty()) {
    return std::nullopt;
  }
  return value != FalseText();
}

void WriteCheckSetting(std::string_view path, std::string_view name, bool checked) {
  WriteIniValue(ResolvePath(path), CheckBoxSection(), FromUtf8(name),
                checked ? TrueText() : FalseText());
}

std::optional<Text> ReadTextSetting(std::string_view path, std::string_view name) {
  const Text value = ReadIniValue(ResolvePath(path), EditBoxSection(), FromUtf8(name));
  if (value.empty()) {
    return std::nullopt;
  }
  return ReplaceAll(ReplaceAll(value, kLineBreakMark, kLineBreak), QuoteMark(), "\"");
}

void WriteTextSetting(std::string_view path, std::string_view name, std::string_view text) {
  WriteIniValue(ResolvePath(path), EditBoxSection(), FromUtf8(name),
                ReplaceAll(ReplaceAll(text, kLineBreak, kLineBreakMark), "\"", QuoteMark()));
}

StoredDownloadSettings ReadDownloadSettings(std::string_view path) {
  const auto number = [path](std::string_view name) -> std::optional<int> {
    const std::optional<Text> text = ReadTextSetting(path, name);
    if (!text) {
      return std::nullopt;
    }
    return ToInteger(*text);
  };
  return {.folder = ReadTextSetting(path, kFolderSetting).value_or(Text()),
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

Text DefaultSettingsPath() {
  const Text data = ProgramDirectory() + "/data";
  if (!IsDirectory(data)) {
    EnsureDirectory(data);
  }
  return data + "/setsoft.ini";
}

Text SettingsFilePath(std::string_view programDirectory) {
  // An installed program (/usr/bin, /usr/local/bin) shares its folder with every user, and
  // root could write there: settings belong to the user.
  const bool installed = programDirectory.starts_with("/usr/");
  if (!installed && CanCreateFilesIn(programDirectory)) {
    return Text(programDirectory) + "/config.ini";
  }
  const Text base = UserConfigDirectory();
  if (base.empty()) {
    return Text(programDirectory) + "/config.ini";
  }
  const Text folder = base + "/vantrel";
  EnsureDirectory(folder);
  return folder + "/config.ini";
}

Text ConfigFilePath() {
  return SettingsFilePath(ProgramDirectory());
}

NetworkSettings ReadNetworkSettings(std::string_view path) {
  const auto value = [path](std::string_view key) {
    return ToUtf8(TrimBlanks(ReadIniValue(path, "network", key)));
  };
  return {.proxy = value("proxy"),
          .verifyCertificates = IsYes(value("verify_certificates")),
          .caFile = value("ca_file")};
}

}  // namespace vantrel
