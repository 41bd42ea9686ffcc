#pragma once

#include <QIcon>

namespace vantrel {

// The window's icon, 96 x 96 pixels with an alpha channel, drawn rather than shipped.
QIcon AppIcon();

}  // namespace vantrel
