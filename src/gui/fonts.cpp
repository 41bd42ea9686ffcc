/*
 * Maps each control font to a Qt font whose family list puts the control's own faces first and the
 * fallback CJK families after them, at a fixed 12 pixels and normal weight.
 */
#include "gui/fonts.h"

#include <QStringList>

namespace vantrel {

QFont ControlQFont(ControlFont font) {
  // Font matching takes the first family that is installed.
  static const QStringList kFallbacks = {QStringLiteral("Noto Sans CJK SC"),
                                         QStringLiteral("WenQuanYi Micro Hei"),
                                         QStringLiteral("Droid Sans Fallback")};
  QStringList families;
  switch (font) {
    case ControlFont::kYaHei9:
      families = {QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑")};
      break;
    case ControlFont::kSimSun9:
    // kDefault takes the same families as kSimSun9.
    case ControlFont::kDefault:
      families = {QStringLiteral("SimSun"), QStringLiteral("宋体")};
      break;
  }
  // Appended after the preferred pair, so a fallback is used only when neither of those is
  // installed.
  families += kFallbacks;
  QFont result;
  result.setFamilies(families);
  result.setPixelSize(12);
  result.setWeight(QFont::Normal);
  return result;
}

}  // namespace vantrel
