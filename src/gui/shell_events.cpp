/*
 * Handlers for the window's own events, each working only through the Controls interface.
 * BindShellEvents stores them in WindowEvents as lambdas that hold the window by reference, so
 * they run whenever the window raises those events.
 */
#include "gui/shell_events.h"

#include <utility>

#include "gui/control_table.h"
#include "playlist/url.h"

namespace vantrel {
namespace {

// Only the ASCII space, as the shell's blank remover does; a tab or line break stays and
// makes the address fail the test rather than be silently repaired.
std::string_view TrimAsciiSpaces(std::string_view text) {
  // A string of spaces alone trims to empty.
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  // For "  ab " first is 2 and the last non-space is 3, giving substr(2, 2) = "ab".
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

void ApplyAutoNaming(Controls& window) {
  const bool automatic = window.IsChecked(kAutoNamingCheck);
  window.SetDisabled(kNameBox, automatic);
  window.SetBackColour(kNameBox, automatic ? kAutoNamingGrey : kWhite);
}

void ClampThreadCount(Controls& window) {
  const double value = ParseNumber(window.GetText(kThreadBox));
  if (!(value >= 1)) {  // no number at all, too
    // A negated comparison is also true for NaN. For example, 0.5 becomes "1" and 150 becomes
    // "99", while 2.5 stays as typed.
    window.SetText(kThreadBox, "1");
  } else if (value > 99) {
    window.SetText(kThreadBox, "99");
  }
}

void PasteUrl(Controls& window) {
  const std::string clipboard = window.ClipboardText();
  // The view points into clipboard, which must stay alive until SetText.
  const std::string_view address = TrimAsciiSpaces(clipboard);
  if (IsPlaylistAddress(address)) {
    window.SetText(kAddressBox, address);
  }
}

void ChooseDownloadFolder(Controls& window, const FolderBrowser& browse) {
  // With no browser set, this acts as if the user cancelled.
  const std::string folder = browse ? browse("选择目录") : std::string();
  if (!folder.empty()) {
    window.SetText(kFolderBox, folder);
  }
}

void OpenDownloadFolder(Controls& window) {
  window.OpenWithDesktop(window.GetText(kFolderBox));
}

void BindShellEvents(WindowEvents& events, Controls& window, FolderBrowser browse) {
  events.autoNamingClicked = [&window] { ApplyAutoNaming(window); };
  events.threadCountChanged = [&window] { ClampThreadCount(window); };
  events.addressDoubleClicked = [&window] { PasteUrl(window); };
  events.addressHovered = [&window] {
    window.ShowHoverTip(kAddressBox, "双击自动粘贴剪贴板内网址");
  };
  // browse is moved into the handler, which keeps it for every later click.
  events.chooseFolder = [&window, browse = std::move(browse)] {
    ChooseDownloadFolder(window, browse);
  };
  events.folderHovered = [&window] { window.ShowHoverTip(kFolderBox, "双击更换目录"); };
  events.openFolder = [&window] { OpenDownloadFolder(window); };
}

}  // namespace vantrel
