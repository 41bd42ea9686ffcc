#include "settings/settings_store.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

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

bool IsExcluded(std::string_view name, std::string_view exclusions) {
  if (exclusions.empty()) {
    return false;
  }
  for (const Text& piece : SplitText(exclusions, "|")) {
    if (piece == name) {
      return true;
    }
  }
  return false;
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

int LoadCheckBoxes(Controls& window, std::string_view path) {
  const Text file = ResolvePath(path);
  const auto boxes = window.ControlsOfKind(ControlKind::kCheckBox);
  for (const std::string_view name : boxes) {
    const Text value = ReadIniValue(file, CheckBoxSection(), FromUtf8(name));
    if (!value.empty()) {
      window.SetChecked(name, value != FalseText());
    }
  }
  return static_cast<int>(boxes.size());
}

int LoadEditBoxes(Controls& window, std::string_view path) {
  const Text file = ResolvePath(path);
  const auto boxes = window.ControlsOfKind(ControlKind::kEditBox);
  for (const std::string_view name : boxes) {
    const Text value = ReadIniValue(file, EditBoxSection(), FromUtf8(name));
    if (!value.empty()) {
      window.SetText(name,
                     ReplaceAll(ReplaceAll(value, kLineBreakMark, kLineBreak), QuoteMark(), "\""));
    }
  }
  return static_cast<int>(boxes.size());
}

int SaveCheckBoxes(Controls& window, std::string_view path, std::string_view exclusions) {
  const Text file = ResolvePath(path);
  const auto boxes = window.ControlsOfKind(ControlKind::kCheckBox);
  for (const std::string_view name : boxes) {
    if (!IsExcluded(name, exclusions)) {
      WriteIniValue(file, CheckBoxSection(), FromUtf8(name),
                    window.IsChecked(name) ? TrueText() : FalseText());
    }
  }
  return static_cast<int>(boxes.size());
}

int SaveEditBoxes(Controls& window, std::string_view path, std::string_view exclusions) {
  const Text file = ResolvePath(path);
  const auto boxes = window.ControlsOfKind(ControlKind::kEditBox);
  for (const std::string_view name : boxes) {
    if (!IsExcluded(name, exclusions)) {
      const Text content = window.GetText(name);
      WriteIniValue(file, EditBoxSection(), FromUtf8(name),
                    ReplaceAll(ReplaceAll(content, kLineBreak, kLineBreakMark), "\"", QuoteMark()));
    }
  }
  return static_cast<int>(boxes.size());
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
