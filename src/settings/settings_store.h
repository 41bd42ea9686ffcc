#pragma once

// The window's check boxes and edit boxes kept in an INI file between runs, each under its
// control name: section "选择框" holds "真" or "假", section "编辑框" the box's content with
// CR LF written as "><br><" and a double quote as "#引号". The store walks the controls of
// the window in window order, so it knows none of them in advance. Paths are GBK; an empty
// path means DefaultSettingsPath(). Write failures are ignored. UI thread (the controls
// themselves may be called from anywhere).

#include <string>
#include <string_view>

#include "runtime/text.h"
#include "window/controls.h"

namespace vantrel {

// Each returns the number of controls of its kind in the window. A key that is missing or
// empty leaves its control as it is; a check-box value other than "假" checks the box.
int LoadCheckBoxes(Controls& window, std::string_view path);
int LoadEditBoxes(Controls& window, std::string_view path);

// `exclusions` lists control names separated by "|"; a control whose name equals one of them
// exactly is not saved.
int SaveCheckBoxes(Controls& window, std::string_view path, std::string_view exclusions = {});
int SaveEditBoxes(Controls& window, std::string_view path, std::string_view exclusions = {});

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

// The program folder's "data/setsoft.ini", creating "data" when it is missing.
Text DefaultSettingsPath();

// The program's settings file: "config.ini" in `programDirectory` when files can be created
// there and the program is not installed under /usr, otherwise "vantrel/config.ini" in the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), created when missing. The choice depends
// only on the folders, so start-up and shutdown agree.
Text SettingsFilePath(std::string_view programDirectory);

// SettingsFilePath of the running program's folder.
Text ConfigFilePath();

}  // namespace vantrel
