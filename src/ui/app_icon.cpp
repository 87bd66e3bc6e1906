/*
 * Supplies the program icon at 16, 32 and 48 pixels. It looks for App.ico and then App.png in the
 * images folder, rasterises the first one that loads at the requested size, and otherwise draws a
 * gradient rounded square with a white play triangle. Each result is cached for the life of the
 * process in a static map keyed by size.
 */
#include "ui/app_icon.h"

#include <QFile>
#include <QLinearGradient>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "app/profile.h"

namespace strimora::ui {
namespace {

QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The corner radius is 22% of the side; at 32 pixels that is about 7.
  const qreal r = size * 0.22;
  QLinearGradient gradient(0, 0, size, size);
  gradient.setColorAt(0, QColor(0x2f, 0x80, 0xed));
  gradient.setColorAt(1, QColor(0x8e, 0x2d, 0xe2));
  p.setBrush(gradient);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), r, r);
  QPainterPath play;
  // At 16 pixels the triangle's corners are (6.08, 4.48), (11.84, 8) and (6.08, 11.52).
  play.moveTo(size * 0.38, size * 0.28);
  play.lineTo(size * 0.74, size * 0.5);
  play.lineTo(size * 0.38, size * 0.72);
  play.closeSubpath();
  p.setBrush(Qt::white);
  p.drawPath(play);
  return pixmap;
}

}  // namespace

QIcon AppIcon(int size) {
  // Any other size gets a null icon and is not cached.
  if (size != 16 && size != 32 && size != 48) return {};
  static QMap<int, QIcon> loaded;
  auto it = loaded.find(size);
  if (it != loaded.end()) return *it;
  const QString folder = QString::fromStdString(app::AppFile(app::AppFileKind::ImagesFolder));
  QIcon icon;
  for (const char* name : {"/App.ico", "/App.png"}) {
    if (QFile::exists(folder + name)) {
      QIcon fromFile(folder + name);
      if (!fromFile.isNull()) {
        // The file's icon is stored as one pixmap of exactly this size.
        icon = QIcon(fromFile.pixmap(size, size));
        break;
      }
    }
  }
  if (icon.isNull()) icon = QIcon(DrawIcon(size));
  loaded.insert(size, icon);
  return icon;
}

QIcon AppIconAllSizes() {
  QIcon icon;
  for (const int size : {16, 32, 48}) icon.addPixmap(AppIcon(size).pixmap(size, size));
  // The 128-pixel image is always the drawn one, even when an icon file exists.
  icon.addPixmap(DrawIcon(128));
  return icon;
}

}  // namespace strimora::ui
