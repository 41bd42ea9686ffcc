/*
 * Converts text both ways between the program's UTF-8 strings and Qt's QString.
 */
#include "gui/qt_text.h"

namespace vantrel {

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQString(const QString& text) {
  return text.toStdString();
}

}  // namespace vantrel
