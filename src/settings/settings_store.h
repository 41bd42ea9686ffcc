#pragma once

// The settings file (config.ini): the window's check boxes and edit boxes under their object
// names, and the network section. Check boxes are in section "选择框" as "真" or "假", edit
// boxes in section "编辑框" with CR LF written as "><br><" and a double quote as "#引号". Paths
// and texts are UTF-8 here and GBK in the file; an empty path means DefaultSettingsPath(). Write
// failures are ignored.

#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "net/fetch.h"

namespace vantrel {

// The keys of the settings a download runs with, as the window stores them.
inline constexpr std::string_view kFolderSetting = "编辑框_目录";
inline constexpr std::string_view kThreadsSetting = "编辑框_线程";
inline constexpr std::string_view kAttemptsSetting = "编辑框_尝试次数";
inline constexpr std::string_view kParseRetriesSetting = "编辑框_解析重试";
inline constexpr std::string_view kMergeSetting = "选择框_合并视频";
inline constexpr std::string_view kDeletePiecesSetting = "选择框_删除切片";

// A check box's value: nothing when the key is missing or empty; any value but "假" checks it.
std::optional<bool> ReadCheckSetting(std::string_view path, std::string_view name);
void WriteCheckSetting(std::string_view path, std::string_view name, bool checked);
// An edit box's text; nothing when the key is missing or empty.
std::optional<std::string> ReadTextSetting(std::string_view path, std::string_view name);
void WriteTextSetting(std::string_view path, std::string_view name, std::string_view text);

// The download settings as the window last saved them: what the command line starts from.
struct StoredDownloadSettings {
  std::string folder;
  std::optional<int> threads;
  std::optional<int> attempts;
  std::optional<int> parseRetries;
  std::optional<bool> merge;
  std::optional<bool> deletePieces;
};
StoredDownloadSettings ReadDownloadSettings(std::string_view path);

// How requests reach servers, from section "network": "proxy" (for example
// "socks5h://127.0.0.1:1080"; empty when the file has none), "verify_certificates" ("真", or true,
// yes, on, 1, checks every server's certificate; otherwise only requests carrying Cookie or
// Authorization are checked) and "ca_file" (a PEM file of authorities to trust besides the
// system's). UTF-8.
struct NetworkSettings {
  std::string proxy{};
  bool verifyCertificates = false;
  std::string caFile{};
};
NetworkSettings ReadNetworkSettings(std::string_view path);
// The network section as every request takes it.
net::Connection ConnectionOf(const NetworkSettings& settings);

// The program folder's "data/setsoft.ini", creating "data" when it is missing.
std::string DefaultSettingsPath();

// The program's settings file: "config.ini" in `programDirectory` when files can be created
// there and the program is not installed under /usr, otherwise "vantrel/config.ini" in the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), created when missing. The choice depends
// only on the folders, so start-up and shutdown agree.
std::string SettingsFilePath(std::string_view programDirectory);

// SettingsFilePath of the running program's folder.
std::string ConfigFilePath();

}  // namespace vantrel
