/*
 * Passes a window's visible texts and its menu captions through app::Translate and writes each
 * result back in place. TranslateWindow handles the title and the direct children, sending each
 * child to TranslateChild by widget kind, and then hands the menu to TranslateMenu, which walks
 * submenus recursively. Widgets nested below the window's direct children are not visited.
 */
#include "ui/translate_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>

#include "app/translate.h"

namespace strimora::ui {
namespace {

// Converts to std::string and back because app::Translate works on standard strings.
QString Tr(const QString& text) {
  return QString::fromStdString(app::Translate(text.toStdString()));
}

void TranslateChild(QWidget* child) {
  // The kinds are checked in this order, and a widget is handled only as the first kind it
  // matches.
  if (auto* button = qobject_cast<QAbstractButton*>(child)) {
    button->setText(Tr(button->text()));
  } else if (auto* label = qobject_cast<QLabel*>(child)) {
    label->setText(Tr(label->text()));
  } else if (auto* group = qobject_cast<QGroupBox*>(child)) {
    group->setTitle(Tr(group->title()));
  } else if (auto* combo = qobject_cast<QComboBox*>(child)) {
    for (int i = 0; i < combo->count(); ++i) combo->setItemText(i, Tr(combo->itemText(i)));
  } else if (auto* tabs = qobject_cast<QTabWidget*>(child)) {
    for (int i = 0; i < tabs->count(); ++i) tabs->setTabText(i, Tr(tabs->tabText(i)));
  }
}

}  // namespace

void TranslateMenu(QMenu* menu) {
  if (!menu) return;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    const QString text = action->text();
    const int tab = text.indexOf('\t');
    // Only the caption before a tab is translated: "Open\tCtrl+O" becomes the translated "Open"
    // followed by the unchanged "\tCtrl+O".
    action->setText(tab < 0 ? Tr(text) : Tr(text.left(tab)) + text.mid(tab));
    if (action->menu()) TranslateMenu(action->menu());
  }
}

void TranslateWindow(QWidget* window, QMenu* menu) {
  if (window) {
    window->setWindowTitle(Tr(window->windowTitle()));
    for (QObject* object : window->children()) {
      if (auto* child = qobject_cast<QWidget*>(object)) TranslateChild(child);
    }
  }
  TranslateMenu(menu);
}

}  // namespace strimora::ui
