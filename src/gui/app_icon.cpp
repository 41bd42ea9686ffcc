/*
 * Draws the window icon into a 96 x 96 premultiplied-alpha image at run time. It paints a
 * transparent background, then a rounded square filled with a two-colour vertical gradient, then a
 * white arrow and tray on top, and returns it as a QIcon.
 */
#include "gui/app_icon.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vantrel {

QIcon AppIcon() {
  QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);

  QLinearGradient face(0, 0, 0, 96);
  face.setColorAt(0, QColor(0x2E, 0x8B, 0xE6));
  face.setColorAt(1, QColor(0x14, 0x4F, 0xA8));
  painter.setPen(Qt::NoPen);
  painter.setBrush(face);
  painter.drawRoundedRect(QRectF(4, 4, 88, 88), 18, 18);

  // A download arrow over a tray.
  QPainterPath arrow;
  // The shaft spans x 40 to 56 and the head spans 26 to 70, with its tip at (48, 68), so the arrow
  // is symmetric about x 48, the image's centre.
  arrow.moveTo(40, 16);
  arrow.lineTo(56, 16);
  arrow.lineTo(56, 44);
  arrow.lineTo(70, 44);
  arrow.lineTo(48, 68);
  arrow.lineTo(26, 44);
  arrow.lineTo(40, 44);
  arrow.closeSubpath();
  painter.setBrush(Qt::white);
  painter.drawPath(arrow);
  painter.drawRoundedRect(QRectF(20, 74, 56, 8), 3, 3);
  // The painter is ended before the image is converted, so every stroke is in the pixmap.
  painter.end();

  return QIcon(QPixmap::fromImage(image));
}

}  // namespace vantrel
