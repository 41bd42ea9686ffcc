#pragma once

// The window's side of the encoding boundary: GBK texts to and from QString.

#include <QString>
#include <string_view>

#include "runtime/text.h"

namespace vantrel {

QString ToQString(std::string_view gbk);
Text FromQString(const QString& text);

}  // namespace vantrel
