#pragma once

// Text between the program (UTF-8) and Qt (QString).

#include <QString>
#include <string>
#include <string_view>

namespace vantrel {

QString ToQString(std::string_view text);
std::string FromQString(const QString& text);

}  // namespace vantrel
