/*
 * Paints the panel's button glyphs, as filled shapes and strokes on a 24-unit grid, into a QIcon.
 * PanelIcon draws each glyph at 24 and 48 pixels, in the given colour for the normal mode and a
 * darker one for the disabled mode, scaling the painter so that one drawing serves both sizes.
 */
#include "ui/panel_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace strimora::ui {
namespace {

// Draws on a 24 × 24 grid.
void Draw(QPainter& p, PanelGlyph glyph, const QColor& color) {
  // Filled without an outline unless a case sets a pen.
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  QPainterPath path;
  switch (glyph) {
    case PanelGlyph::Previous:
      // A bar at the left with a triangle pointing left; Next mirrors it.
      p.drawRect(QRectF(5, 6, 2.5, 12));
      path.moveTo(19, 6);
      path.lineTo(8.5, 12);
      path.lineTo(19, 18);
      break;
    case PanelGlyph::Next:
      p.drawRect(QRectF(16.5, 6, 2.5, 12));
      path.moveTo(5, 6);
      path.lineTo(15.5, 12);
      path.lineTo(5, 18);
      break;
    case PanelGlyph::Play:
      path.moveTo(7, 5);
      path.lineTo(19, 12);
      path.lineTo(7, 19);
      break;
    case PanelGlyph::Pause:
      p.drawRect(QRectF(7, 6, 3.5, 12));
      p.drawRect(QRectF(13.5, 6, 3.5, 12));
      break;
    case PanelGlyph::Stop:
      p.drawRoundedRect(QRectF(6.5, 6.5, 11, 11), 1.5, 1.5);
      break;
    case PanelGlyph::Volume:
    case PanelGlyph::Muted: {
      path.moveTo(4, 9.5);
      path.lineTo(8, 9.5);
      path.lineTo(13, 5);
      path.lineTo(13, 19);
      path.lineTo(8, 14.5);
      path.lineTo(4, 14.5);
      // Drawn here because this case returns before the common drawPath.
      p.drawPath(path);
      path.clear();
      QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      if (glyph == PanelGlyph::Volume) {
        // Angles are in sixteenths of a degree: −50° to +50° around three o'clock, so the waves
        // open to the right.
        p.drawArc(QRectF(10, 8, 8, 8), -50 * 16, 100 * 16);
        p.drawArc(QRectF(8, 5, 13, 14), -50 * 16, 100 * 16);
      } else {
        // A cross takes the place of the waves.
        p.drawLine(QPointF(15.5, 9.5), QPointF(20.5, 14.5));
        p.drawLine(QPointF(20.5, 9.5), QPointF(15.5, 14.5));
      }
      return;
    }
    case PanelGlyph::FullScreen: {
      QPen pen(color, 2, Qt::SolidLine, Qt::SquareCap);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      // Each corner draws two 4-unit strokes pointing inward: (19, 5, −1, 1) draws to (15, 5) and
      // to (19, 9).
      for (const auto& [x, y, dx, dy] : {std::tuple{5, 5, 1, 1}, std::tuple{19, 5, -1, 1},
                                         std::tuple{5, 19, 1, -1}, std::tuple{19, 19, -1, -1}}) {
        p.drawLine(QPointF(x, y), QPointF(x + 4 * dx, y));
        p.drawLine(QPointF(x, y), QPointF(x, y + 4 * dy));
      }
      return;
    }
    case PanelGlyph::Settings: {
      QPen pen(color, 2.2, Qt::SolidLine, Qt::RoundCap);
      p.setPen(pen);
      for (int i = 0; i < 8; ++i) {
        // Each tooth is a stroke 6.5 … 9 units from the centre, turned by 45° steps; save and
        // restore start each turn from the unrotated painter.
        p.save();
        p.translate(12, 12);
        p.rotate(i * 45.0);
        p.drawLine(QPointF(0, -6.5), QPointF(0, -9));
        p.restore();
      }
      // The ring is stroked with the pen, not filled.
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(12, 12), 5, 5);
      return;
    }
    case PanelGlyph::Menu:
      for (int y : {7, 11, 15}) p.drawRoundedRect(QRectF(5, y, 14, 2.2), 1, 1);
      return;
  }
  // Reached by Previous, Next and Play with their triangles, and by Pause and Stop with an empty
  // path.
  p.drawPath(path);
}

}  // namespace

QIcon PanelIcon(PanelGlyph glyph, QColor color) {
  QIcon icon;
  for (const int side : {24, 48}) {
    for (const auto& [mode, tone] : {std::pair{QIcon::Normal, color},
                                     std::pair{QIcon::Disabled, color.darker(220)}}) {
      QPixmap pixmap(side, side);
      // A new pixmap's contents are undefined, so it is cleared to transparent first.
      pixmap.fill(Qt::transparent);
      QPainter p(&pixmap);
      p.setRenderHint(QPainter::Antialiasing);
      // A scale of 1 or 2 maps the 24-unit grid onto the pixmap.
      p.scale(side / 24.0, side / 24.0);
      Draw(p, glyph, tone);
      // Painting ends before the pixmap is handed to the icon.
      p.end();
      icon.addPixmap(pixmap, mode);
    }
  }
  return icon;
}

}  // namespace strimora::ui
