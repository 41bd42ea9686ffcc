#pragma once

// The window's check boxes and edit boxes kept in the settings file between runs, each under
// its object name (settings/settings_store.h has the file's form). The store walks the
// controls of the window in window order, so it knows none of them in advance. UI thread (the
// controls themselves may be called from anywhere).

#include <string_view>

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

}  // namespace vantrel
