#pragma once

// The settings record as the window shows it: the check boxes and edit boxes that hold it.
// UI thread (the controls themselves may be called from anywhere).

#include "gui/controls.h"
#include "settings/settings.h"

namespace vantrel {

// The window's first look: what a settings file's missing keys leave. Automatic naming is on,
// so a first download needs no question answered.
Settings WindowDefaults();

// Where downloads go when the folder setting is empty: the user's videos folder, else the
// downloads folder, else the home folder (whichever exists first). UI thread.
std::string DefaultDownloadFolder();

// The settings as the boxes hold them now, texts as typed; a number box is read as far as its
// digits go (none: 0, so an empty attempts box allows no attempt). The connection is the
// caller's.
Settings SettingsFromWindow(Controls& window);

// Puts the settings into the boxes; the address box only when the record has one, the
// default folder when the record's is empty.
void ShowSettings(Controls& window, const Settings& settings);

}  // namespace vantrel
