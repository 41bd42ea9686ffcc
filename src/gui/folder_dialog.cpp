/*
 * Shows Qt's folder-only picker over the owner, starting at the given folder, and converts the
 * chosen path back from QString.
 */
#include "gui/folder_dialog.h"

#include <QFileDialog>

#include "gui/qt_text.h"

namespace vantrel {

std::string BrowseForFolder(std::string_view title, QWidget* owner,
                            std::string_view initialFolder) {
  const QString folder = QFileDialog::getExistingDirectory(
      owner, ToQString(title), ToQString(initialFolder), QFileDialog::ShowDirsOnly);
  return FromQString(folder);
}

}  // namespace vantrel
