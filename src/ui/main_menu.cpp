#include "ui/main_menu.h"

#include <QAction>
#include <QActionGroup>
#include <vector>

namespace strimora::ui {

QStringList MainMenuTemplate() {
  return {"На полный экран", "На другой монитор", "-", "Серфинг каналов", "Поверх всех окон",
          "Поверх всех окон", "-", "Список каналов", "Панель управления", "Видеоокно", "-",
          "Размер видеоокна", "(", "80x60", "160x120", "320x240", "356x200", "384x288",
          "416x240", "512x384", "600x450", "640x360", "640x480", "720x576", "768x576", "800x450",
          "800x600", "1024x576", "1024x768", "1280x720", ")", "Управление", "(",
          " 0:00:00 / 0:00:00 ", "-", "Воспроизвести / Приостановить", "Остановить",
          "Записать / Остановить запись", "Записать в фоне / Остановить запись",
          "Сделать скриншот", "Открыть файл", "Открыть ссылку из буффера", "-", "Громкость выше",
          "Громкость ниже", "Включить / Выключить звук", "Переключить аудио дорожку", "-",
          "Канал назад", "Канал вперёд", "Предыдущий канал", ")", "Телепрограмма", "(",
          "Для текущего канала", "-", "Показать текущую передачу", "-",
          "Автоматическое сопоставление", "Экспорт настроек", "-", "-", "Обновить телепрограмму",
          ")", "Обновить список каналов", "Планировщик", "Настройки", "-", "Свернуть в трей", "-",
          "Выход", "-", "Каналы", "(", "[ Каналы ]", "0. Файл или поток", ")"};
}

QStringList ChannelListMenuTemplate() {
  return {"Выбрать", "В новом окне", "Телепрограмма", "Записать в фоне", "(", "5 минут",
          "15 минут", "30 минут", "1 час", "1,5 часа", "3 часа", "5 часов", "до остановки", ")",
          "-", "Настройки", "Фильтр", "(", "+!Все каналы", "-!Любимые каналы", "-", "Свернуть всё",
          "Развернуть всё", ")", "-", "Списки", "(", "Добавить", "Удалить", "-", ")"};
}

QStringList WindowMenuTemplate() {
  return {"Поверх всех окон", "Обрамление окна", "Отделить панель", "-", "Свернуть",
          "Свернуть в трей", "-", "Закрыть"};
}

QStringList UpdateMenuTemplate() {
  return {"Обновить", "Обновить и перезаписать настройки всех каналов"};
}

std::map<int, QAction*> BuildMenu(QMenu* menu, const QStringList& templ) {
  std::map<int, QAction*> byId;
  std::vector<QMenu*> stack{menu};
  QAction* last = nullptr;
  auto* radioGroup = new QActionGroup(menu);
  int id = 0;
  for (const QString& caption : templ) {
    if (caption == "(") {
      QMenu* sub = stack.back()->addMenu(last ? last->text() : QString());
      if (last) {
        // The item that opens a submenu is replaced by the submenu's own action, same id.
        sub->menuAction()->setData(last->data());
        byId[last->data().toInt()] = sub->menuAction();
        stack.back()->removeAction(last);
        delete last;
      }
      stack.push_back(sub);
      last = nullptr;
      continue;
    }
    if (caption == ")") {
      if (stack.size() > 1) stack.pop_back();
      continue;
    }
    QAction* action;
    if (caption == "-") {
      action = stack.back()->addSeparator();
    } else if (caption.startsWith("+!") || caption.startsWith("-!")) {
      action = stack.back()->addAction(caption.mid(2));
      action->setCheckable(true);
      action->setChecked(caption.startsWith('+'));
      radioGroup->addAction(action);
    } else {
      action = stack.back()->addAction(caption);
    }
    action->setData(id);
    byId[id] = action;
    last = action;
    ++id;
  }
  return byId;
}

}  // namespace strimora::ui
