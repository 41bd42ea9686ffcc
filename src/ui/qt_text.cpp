/*
 * Converts GBK text to QString and back to Text, both by way of UTF-8.
 */
#include "ui/qt_text.h"

#include "runtime/encoding.h"

namespace vantrel {

QString ToQString(std::string_view gbk) {
  return QString::fromStdString(ToUtf8(gbk));
}

Text FromQString(const QString& text) {
  return FromUtf8(text.toStdString());
}

}  // namespace vantrel
