/*
 * Reads and writes the Settings record in the INI file and decides where that file lives. Reading
 * loads the file's text once and passes it to small per-section readers, and each returns nothing
 * for a missing or empty key so that ReadSettings falls back to the default. Writing turns the
 * record into a list of IniChange values that WriteIniValues applies in one call. Edit-box texts
 * are escaped on the way out and unescaped on the way in. SettingsFilePath probes the program
 * folder for write access before falling back to the user's configuration folder.
 */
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

// Case is ignored, so "TRUE" or "On" count as yes; an empty value matches none of the words and
// reads as no.
bool IsYes(std::string_view value) {
  return std::any_of(std::begin(kYesWords), std::end(kYesWords),
                     [value](std::string_view yes) { return EqualsIgnoringCase(value, yes); });
}

// The readers take the file's text, read once for the whole record.
std::optional<bool> ReadCheck(std::string_view file, std::string_view key) {
  const std::string value = IniValueIn(file, kCheckBoxSection, key);
  if (value.empty()) {
    return std::nullopt;
  }
  // Unlike IsYes, only the exact text "假" unchecks, so "false" or "0" in this section read as
  // checked.
  return value != kFalse;
}

std::optional<std::string> ReadText(std::string_view file, std::string_view key) {
  const std::string value = IniValueIn(file, kEditBoxSection, key);
  if (value.empty()) {
    return std::nullopt;
  }
  // Undoes TextChange: a stored one><br><two#引号 comes back as one, CR LF, two and a double quote.
  return ReplaceAll(ReplaceAll(value, kLineBreakMark, kLineBreak), kQuoteMark, "\"");
}

std::optional<int> ReadNumber(std::string_view file, std::string_view key) {
  // Numbers are stored as edit-box text, so they go through the same unescaping before
  // ParseInteger.
  const std::optional<std::string> text = ReadText(file, key);
  if (!text) {
    return std::nullopt;
  }
  return ParseInteger(*text);
}

IniChange CheckChange(std::string_view key, bool checked) {
  return {.section = std::string(kCheckBoxSection),
          .key = std::string(key),
          .value = std::string(checked ? kTrue : kFalse)};
}

// CR LF becomes "><br><" and each double quote "#引号", which keeps the value on one INI line; for
// example, say"hi" is stored as say#引号hi#引号.
IniChange TextChange(std::string_view key, std::string_view text) {
  return {.section = std::string(kEditBoxSection),
          .key = std::string(key),
          .value = ReplaceAll(ReplaceAll(text, kLineBreak, kLineBreakMark), "\"", kQuoteMark)};
}

net::Connection ReadConnection(std::string_view file) {
  // Values are trimmed and taken raw, without the edit-box unescaping; a missing key gives an
  // empty string.
  const auto value = [file](std::string_view key) {
    return std::string(Trim(IniValueIn(file, kNetworkSection, key)));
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
  // mkstemp fills in the X's with unique characters and creates the file exclusively, so no
  // existing file is touched; the probe is closed and deleted at once.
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
  // Only absolute paths count, so a relative XDG_CONFIG_HOME is passed over for HOME; when both
  // fail, the caller gets an empty string.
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
  const std::string file = ReadIniText(path);
  Settings settings = defaults;
  // Each key falls back on its own: a file that holds only 编辑框_线程 changes threads and keeps every
  // other field from defaults.
  settings.autoDownload = ReadCheck(file, kAutoDownloadKey).value_or(defaults.autoDownload);
  settings.merge = ReadCheck(file, kMergeKey).value_or(defaults.merge);
  settings.openFolder = ReadCheck(file, kOpenFolderKey).value_or(defaults.openFolder);
  settings.deletePieces = ReadCheck(file, kDeletePiecesKey).value_or(defaults.deletePieces);
  settings.automaticName = ReadCheck(file, kAutomaticNameKey).value_or(defaults.automaticName);
  settings.parseRetries = ReadNumber(file, kParseRetriesKey).value_or(defaults.parseRetries);
  settings.folder = ReadText(file, kFolderKey).value_or(defaults.folder);
  settings.name = ReadText(file, kNameKey).value_or(defaults.name);
  settings.attempts = ReadNumber(file, kAttemptsKey).value_or(defaults.attempts);
  settings.threads = ReadNumber(file, kThreadsKey).value_or(defaults.threads);
  // The address is replaced only by a non-empty one from the file; otherwise defaults.address
  // stays as it is, set or not.
  if (std::optional<std::string> address = ReadText(file, kAddressKey)) {
    settings.address = std::move(address);
  }
  // The network section is always taken from the file, not from defaults: with no section, proxy
  // and caFile are empty and verifyCertificates is false.
  settings.connection = ReadConnection(file);
  return settings;
}

std::vector<IniChange> SettingsChanges(const Settings& settings) {
  std::vector<IniChange> changes = {
      CheckChange(kAutoDownloadKey, settings.autoDownload),
      CheckChange(kMergeKey, settings.merge),
      CheckChange(kOpenFolderKey, settings.openFolder),
      CheckChange(kDeletePiecesKey, settings.deletePieces),
      CheckChange(kAutomaticNameKey, settings.automaticName),
      TextChange(kParseRetriesKey, std::to_string(settings.parseRetries)),
      TextChange(kFolderKey, settings.folder),
      TextChange(kNameKey, settings.name),
      TextChange(kAttemptsKey, std::to_string(settings.attempts)),
      TextChange(kThreadsKey, std::to_string(settings.threads)),
  };
  // With no address nothing is written for it, so the file's own address key stays untouched.
  if (settings.address) {
    changes.push_back(TextChange(kAddressKey, *settings.address));
  }
  return changes;
}

void WriteSettings(std::string_view path, const Settings& settings,
                   const std::vector<IniChange>& alsoWrite) {
  std::vector<IniChange> changes = SettingsChanges(settings);
  changes.insert(changes.end(), alsoWrite.begin(), alsoWrite.end());
  WriteIniValues(path, changes);
}

std::string SettingsFilePath(std::string_view programDirectory) {
  // An installed program (/usr/bin, /usr/local/bin) shares its folder with every user, and
  // root could write there: settings belong to the user.
  const bool installed = programDirectory.starts_with("/usr/");
  // "/opt/tool" that accepts a probe gives "/opt/tool/config.ini"; "/usr/local/bin" skips the
  // probe and, with HOME=/h and no XDG_CONFIG_HOME, gives "/h/.config/vantrel/config.ini".
  if (!installed && CanCreateFilesIn(programDirectory)) {
    return std::string(programDirectory) + "/config.ini";
  }
  const std::string base = UserConfigDirectory();
  if (base.empty()) {
    return std::string(programDirectory) + "/config.ini";
  }
  const std::string folder = base + "/vantrel";
  // The outcome of EnsureDirectory is not checked; the path is returned either way.
  EnsureDirectory(folder);
  return folder + "/config.ini";
}

std::string ConfigFilePath() {
  return SettingsFilePath(ProgramDirectory());
}

}  // namespace vantrel
