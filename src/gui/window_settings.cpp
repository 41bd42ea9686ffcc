/*
 * Turns the settings record into the window's box and check-box contents and back, and supplies
 * the defaults a fresh window starts from. WindowDefaults uses DefaultNumber, which parses the
 * default text the control table lists for a number box. SettingsFromWindow reads the boxes as
 * they are typed, and ShowSettings writes them, putting the default folder in place of an empty
 * one. The default folder comes from the platform's standard locations, checked one by one.
 */
#include "gui/window_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "base/text.h"
#include "gui/control_table.h"
#include "gui/qt_text.h"

namespace vantrel {
namespace {

// The text in the box's control-table entry, parsed the way SettingsFromWindow parses a typed box.
int DefaultNumber(std::string_view box) {
  return ParseInteger(FindControlEntry(box)->text);
}

std::string FolderOrDefault(std::string_view folder) {
  // Blanks alone count as empty; any other folder text is kept untrimmed.
  return Trim(folder).empty() ? DefaultDownloadFolder() : std::string(folder);
}

}  // namespace

std::string DefaultDownloadFolder() {
  for (const auto location : {QStandardPaths::MoviesLocation, QStandardPaths::DownloadLocation}) {
    const QString path = QStandardPaths::writableLocation(location);
    // A writable location can name a folder that does not exist yet, so only an existing folder is
    // taken.
    if (!path.isEmpty() && QFileInfo(path).isDir()) {
      return FromQString(path);
    }
  }
  return FromQString(QDir::homePath());
}

Settings WindowDefaults() {
  // Fields not named here keep the Settings type's own defaults.
  return {.folder = DefaultDownloadFolder(),
          .automaticName = true,
          .threads = DefaultNumber(kThreadBox),
          .attempts = DefaultNumber(kAttemptsBox),
          .parseRetries = DefaultNumber(kParseRetriesBox)};
}

Settings SettingsFromWindow(Controls& window) {
  return {.folder = window.GetText(kFolderBox),
          .name = window.GetText(kNameBox),
          .automaticName = window.IsChecked(kAutoNamingCheck),
          .autoDownload = window.IsChecked(kAutoDownloadCheck),
          .threads = ParseInteger(window.GetText(kThreadBox)),
          .attempts = ParseInteger(window.GetText(kAttemptsBox)),
          .parseRetries = ParseInteger(window.GetText(kParseRetriesBox)),
          .merge = window.IsChecked(kMergeCheck),
          .deletePieces = window.IsChecked(kDeletePiecesCheck),
          .openFolder = window.IsChecked(kOpenFolderCheck),
          .address = window.GetText(kAddressBox)};
}

void ShowSettings(Controls& window, const Settings& settings) {
  window.SetChecked(kAutoDownloadCheck, settings.autoDownload);
  window.SetChecked(kMergeCheck, settings.merge);
  window.SetChecked(kOpenFolderCheck, settings.openFolder);
  window.SetChecked(kDeletePiecesCheck, settings.deletePieces);
  window.SetChecked(kAutoNamingCheck, settings.automaticName);
  window.SetText(kParseRetriesBox, std::to_string(settings.parseRetries));
  // Empty or blank-only folder: the default folder is shown instead, and the next read returns
  // that path.
  window.SetText(kFolderBox, FolderOrDefault(settings.folder));
  window.SetText(kNameBox, settings.name);
  window.SetText(kAttemptsBox, std::to_string(settings.attempts));
  window.SetText(kThreadBox, std::to_string(settings.threads));
  if (settings.address) {
    window.SetText(kAddressBox, *settings.address);
  }
}

}  // namespace vantrel
