/*
 * Builds Qt menus from the command definitions of one CommandMenu and later refreshes their state
 * from a CommandTable. BuildMenu walks CommandDefs in table order and puts each item under the
 * submenu its parent identifier names. It returns the actions keyed by identifier. SyncMenuState
 * takes that map, looks each identifier up again with FindCommand and sets enabled state, tooltip
 * and check mark from the table. A submenu's definition has to come before its children: otherwise
 * the child lands in the top-level menu.
 */
#include "ui/main_menu.h"

#include <QAction>
#include <QActionGroup>

#include "ui/ui_text.h"

namespace strimora::ui {

// Example: "Tom & Jerry" becomes "Tom && Jerry", which Qt shows with one literal ampersand and no
// underlined letter.
QString MenuCaption(const QString& text) {
  QString caption = text;
  caption.replace("&", "&&");
  return caption;
}

std::map<int, QAction*> BuildMenu(QMenu* menu, CommandMenu which) {
  std::map<int, QAction*> byId;
  std::map<int, QMenu*> submenus;
  QActionGroup* radioGroup = nullptr;
  menu->setToolTipsVisible(true);
  for (const CommandDef& def : CommandDefs(which)) {
    // An unseen parent identifier makes operator[] insert a null entry; the next line then puts
    // the item in the top-level menu.
    QMenu* parent = def.parent < 0 ? menu : submenus[def.parent];
    if (!parent) parent = menu;
    const QString text = UiText(def.text);
    QAction* action = nullptr;
    switch (def.kind) {
      case ItemKind::Submenu: {
        QMenu* sub = parent->addMenu(text);
        sub->setToolTipsVisible(true);
        submenus[def.id] = sub;
        action = sub->menuAction();
        break;
      }
      case ItemKind::Separator:
        action = parent->addSeparator();
        break;
      case ItemKind::Range:
        // An empty first item is only the start of a run the owner fills.
        if (def.text[0] == '\0') continue;
        action = parent->addAction(text);
        break;
      case ItemKind::Radio:
        action = parent->addAction(text);
        action->setCheckable(true);
        // A single group per built menu, created on the first Radio item and owned by `menu`:
        // every Radio item of the table, in any submenu, excludes the others.
        if (!radioGroup) radioGroup = new QActionGroup(menu);
        radioGroup->addAction(action);
        break;
      case ItemKind::Check:
        action = parent->addAction(text);
        action->setCheckable(true);
        break;
      case ItemKind::Command:
      case ItemKind::Label:
        action = parent->addAction(text);
        break;
    }
    // Separators and submenu-opening actions get identifiers too; owners tell them apart with
    // menu() and isSeparator().
    action->setData(def.id);
    byId[def.id] = action;
  }
  return byId;
}

void SyncMenuState(const std::map<int, QAction*>& actions, CommandMenu which,
                   const CommandTable& table) {
  for (const auto& [id, action] : actions) {
    const CommandDef* def = FindCommand(which, id);
    // Items that are not runnable keep what BuildMenu gave them; of those, only Labels are greyed.
    if (!def || !IsRunnable(*def)) {
      if (def && def->kind == ItemKind::Label) action->setEnabled(false);
      continue;
    }
    action->setEnabled(table.IsEnabled(which, id));
    const std::string reason = table.DisabledReason(which, id);
    // An empty reason clears a tooltip left from an earlier greyed state.
    action->setToolTip(reason.empty() ? QString() : UiText(reason.c_str()));
    // The items of a run (channels) carry their own marks (the current channel).
    if (action->isCheckable() && def->kind != ItemKind::Range) {
      action->setChecked(table.IsChecked(which, id));
    }
  }
}

}  // namespace strimora::ui
