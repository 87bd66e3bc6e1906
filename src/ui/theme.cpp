/*
 * Gives the whole application one dark look: the Fusion style, a palette of dark greys with a blue
 * accent, and then a style sheet for tool buttons, sliders, tree views, line edits, the status
 * bar, splitter handles and menu items. The palette colours every widget the sheet leaves alone.
 * Disabled text and button captions get a dimmer grey of their own.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace strimora::ui {

void ApplyTheme(QApplication& app) {
  // Fusion draws from the palette in the same way on every platform, so the colours below take
  // effect whatever the native style would be.
  app.setStyle(QStyleFactory::create("Fusion"));
  QPalette p;
  const QColor window(0x1e, 0x20, 0x24), base(0x16, 0x18, 0x1b), text(0xe6, 0xe8, 0xeb);
  const QColor accent(0x3d, 0x8b, 0xfd);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(0x1b, 0x1d, 0x21));
  p.setColor(QPalette::ToolTipBase, QColor(0x2a, 0x2d, 0x32));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0x2a, 0x2d, 0x32));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x86, 0x8e));
  // Only the disabled group is set on its own; the plain setColor calls above apply to all colour
  // groups.
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6a, 0x70, 0x78));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x6a, 0x70, 0x78));
  app.setPalette(p);
  // The sheet is applied after the palette and takes precedence for the widgets it names; its
  // #3d8bfd repeats the accent used for Highlight, so the two must be changed together.
  app.setStyleSheet(R"(
    QToolButton { border: none; border-radius: 6px; padding: 5px; }
    QToolButton:hover { background: #33373d; }
    QToolButton:pressed, QToolButton:checked { background: #3d8bfd; }
    QSlider::groove:horizontal { height: 4px; background: #3a3e45; border-radius: 2px; }
    QSlider::sub-page:horizontal { background: #3d8bfd; border-radius: 2px; }
    QSlider::handle:horizontal { background: #e6e8eb; width: 12px; margin: -5px 0; border-radius: 6px; }
    QTreeView { border: none; font-size: 10pt; }
    QTreeView::item { padding: 3px 2px; }
    QTreeView::item:selected { background: #3d8bfd; color: white; }
    QLineEdit { border: 1px solid #3a3e45; border-radius: 6px; padding: 4px 8px; background: #16181b; }
    QStatusBar { color: #a0a6ae; }
    QSplitter::handle { background: #101114; }
    QMenu::item:selected { background: #3d8bfd; }
  )");
}

}  // namespace strimora::ui
