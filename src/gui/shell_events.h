#pragma once

// The handlers of the window's own events: the auto-naming switch, the thread-count clamp,
// pasting a playlist address, the hover hints and the download folder's two actions. They
// work on the control interface alone, so tests run them against the window model.
// UI thread.

#include <functional>
#include <string_view>

#include "base/text.h"
#include "gui/controls.h"
#include "gui/window_events.h"

namespace vantrel {

// The name box's background when auto-naming greys it out, as 0xBBGGRR.
inline constexpr int kAutoNamingGrey = 0xE3E3E3;
inline constexpr int kWhite = 0xFFFFFF;

// Asks the user for a folder under a title; empty when the user cancels.
using FolderBrowser = std::function<std::string(std::string_view title)>;

// Checked "自动命名" disables the name box and greys it; unchecked enables it, white.
void ApplyAutoNaming(Controls& window);

// Keeps the thread count between 1 and 99; a box without a number becomes "1".
void ClampThreadCount(Controls& window);

// Puts the clipboard text, without leading and trailing spaces, into the address box when it
// is a playlist address ("http" and, after it, "m3u8", in any case, with at least one byte
// between them); otherwise leaves the box alone.
void PasteUrl(Controls& window);

// Shows the browser titled "选择目录"; a chosen folder replaces the download folder box.
void ChooseDownloadFolder(Controls& window, const FolderBrowser& browse);

// Opens the download folder with the desktop's handler.
void OpenDownloadFolder(Controls& window);

// Sets every handler above as the window's; they keep references to `window`, which must
// outlive them.
void BindShellEvents(WindowEvents& events, Controls& window, FolderBrowser browse);

}  // namespace vantrel
