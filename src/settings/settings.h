#pragma once

// The settings the user leaves between runs, as one record, kept in config.ini with the keys,
// values and GBK bytes the file has always had: the window's check boxes in section "选择框"
// as "真" or "假", its edit boxes in section "编辑框" (CR LF written as "><br><" and a double
// quote as "#引号"), both under the boxes' object names, and section "network" for the
// connection. Any thread; write failures are ignored (the file is replaced whole, so a failed
// write leaves the old one).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ini.h"
#include "net/fetch.h"
#include "playlist/stream_choice.h"

namespace vantrel {

// The keys, in the order a new file lists them (the window's order).
inline constexpr std::string_view kAutoDownloadKey = "选择框_自动下载";
inline constexpr std::string_view kMergeKey = "选择框_合并视频";
inline constexpr std::string_view kOpenFolderKey = "选择框_打开目录";
inline constexpr std::string_view kDeletePiecesKey = "选择框_删除切片";
inline constexpr std::string_view kAutomaticNameKey = "选择框_自动命名";
inline constexpr std::string_view kParseRetriesKey = "编辑框_解析重试";
inline constexpr std::string_view kFolderKey = "编辑框_目录";
inline constexpr std::string_view kNameKey = "编辑框_命名";
inline constexpr std::string_view kAttemptsKey = "编辑框_尝试次数";
inline constexpr std::string_view kThreadsKey = "编辑框_线程";
inline constexpr std::string_view kAddressKey = "编辑框_网址";

struct Settings {
  std::string folder{};        // the download folder; empty when none was chosen
  std::string name{};          // the task name asked for; empty when none
  bool automaticName = false;  // name tasks after the clock
  bool autoDownload = false;   // start the download once the list is read; no questions
  int threads = 5;             // downloads at once
  int attempts = 3;            // per entry
  int parseRetries = 3;        // per playlist
  bool merge = false;          // merge once the download is done
  bool deletePieces = false;   // remove the task folder after a merge
  bool openFolder = false;     // open the download folder after a merge
  // The address box as the user left it; nothing leaves the file's as it is (a pasted
  // browser command holds cookies and is never written).
  std::optional<std::string> address{};
  // Section "network", read only: "proxy" (for example "socks5h://127.0.0.1:1080"),
  // "verify_certificates" ("真", or true, yes, on, 1: check every server's certificate;
  // otherwise only requests carrying Cookie or Authorization are checked) and "ca_file" (a
  // PEM file of authorities to trust besides the system's).
  net::Connection connection{};
  // The variant, renditions and live recording the tasks take; never kept in the file.
  StreamChoice streams{};
};

// The file's settings; a key that is missing or empty keeps its value from `defaults`. A check
// box's value other than "假" checks it; a number is read as far as its digits go.
Settings ReadSettings(std::string_view path, const Settings& defaults);

// Every key of the two window sections (not the network section) as changes to the file.
std::vector<IniChange> SettingsChanges(const Settings& settings);

// Writes those keys, each in place when the file has it, so a file written by an earlier run
// comes back byte for byte when nothing changed, and other keys and sections stay; the
// changes in `alsoWrite` go into the same one write.
void WriteSettings(std::string_view path, const Settings& settings,
                   const std::vector<IniChange>& alsoWrite = {});

// The program's settings file: "config.ini" in `programDirectory` when files can be created
// there and the program is not installed under /usr, otherwise "vantrel/config.ini" in the
// user's configuration folder ($XDG_CONFIG_HOME, else ~/.config), created when missing. The
// choice depends only on the folders, so start-up and shutdown agree.
std::string SettingsFilePath(std::string_view programDirectory);

// SettingsFilePath of the running program's folder.
std::string ConfigFilePath();

}  // namespace vantrel
