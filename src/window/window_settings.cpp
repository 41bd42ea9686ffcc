/*
 * Copies the window's check-box states and edit-box texts between the controls and the settings
 * store, one kind per function. Each function asks the window for its controls of one kind, then
 * reads or writes one setting per control name through the store's typed calls. Saving skips any
 * name listed in an exclusion string.
 */
#include "window/window_settings.h"

#include "settings/settings_store.h"

namespace vantrel {
namespace {

// Matches exactly and case-sensitively against each "|"-separated piece: with "a|b", "a" is
// excluded and "ab" is not. An empty list excludes nothing.
bool IsExcluded(std::string_view name, std::string_view exclusions) {
  if (exclusions.empty()) {
    return false;
  }
  for (const std::string& piece : Split(exclusions, "|")) {
    if (piece == name) {
      return true;
    }
  }
  return false;
}

}  // namespace

int LoadCheckBoxes(Controls& window, std::string_view path) {
  const auto boxes = window.ControlsOfKind(ControlKind::kCheckBox);
  for (const std::string_view name : boxes) {
    if (const std::optional<bool> checked = ReadCheckSetting(path, name)) {
      window.SetChecked(name, *checked);
    }
  }
  // The count covers every control of the kind, whether or not a value was found for it.
  return static_cast<int>(boxes.size());
}

int LoadEditBoxes(Controls& window, std::string_view path) {
  const auto boxes = window.ControlsOfKind(ControlKind::kEditBox);
  for (const std::string_view name : boxes) {
    if (const std::optional<std::string> text = ReadTextSetting(path, name)) {
      window.SetText(name, *text);
    }
  }
  return static_cast<int>(boxes.size());
}

int SaveCheckBoxes(Controls& window, std::string_view path, std::string_view exclusions) {
  const auto boxes = window.ControlsOfKind(ControlKind::kCheckBox);
  for (const std::string_view name : boxes) {
    if (!IsExcluded(name, exclusions)) {
      WriteCheckSetting(path, name, window.IsChecked(name));
    }
  }
  return static_cast<int>(boxes.size());
}

int SaveEditBoxes(Controls& window, std::string_view path, std::string_view exclusions) {
  const auto boxes = window.ControlsOfKind(ControlKind::kEditBox);
  for (const std::string_view name : boxes) {
    if (!IsExcluded(name, exclusions)) {
      WriteTextSetting(path, name, window.GetText(name));
    }
  }
  // Excluded controls are still counted.
  return static_cast<int>(boxes.size());
}

}  // namespace vantrel
