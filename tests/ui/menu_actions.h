// The action of a command id in a menu and its submenus, as the window tests find menu items.
#pragma once

#include <QAction>
#include <QMenu>

namespace strimora::test {

inline QAction* FindAction(QMenu* menu, int id) {
  for (QAction* action : menu->actions()) {
    if (action->data().isValid() && action->data().toInt() == id) return action;
    if (action->menu()) {
      if (QAction* inner = FindAction(action->menu(), id)) return inner;
    }
  }
  return nullptr;
}

}  // namespace strimora::test
