#pragma once

// The fonts of the control table as Qt fonts: 9 pt at 96 dpi (12 pixels), normal weight,
// with a CJK font that Debian ships standing in where SimSun or Microsoft YaHei are absent.

#include <QFont>

#include "gui/control_table.h"

namespace vantrel {

QFont ControlQFont(ControlFont font);

}  // namespace vantrel
