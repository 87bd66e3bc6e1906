// Translation of a window's texts through the language file: the window's own title, the text
// of each direct child, every item of a combo box, every tab caption, and the menu items' text
// before a tab character (the shortcut after it stays).
#pragma once

class QWidget;
class QMenu;

namespace strimora::ui {

void TranslateWindow(QWidget* window, QMenu* menu = nullptr);
void TranslateMenu(QMenu* menu);

}  // namespace strimora::ui
