/*
 * Holds the fixed item tables of the four menus and the registry that binds behaviour to them.
 * CommandDefs hands out a menu's table. FindCommand looks an identifier up in it and maps
 * identifiers past a trailing Range item onto that item. CommandTable keys every handler, rule and
 * restriction by the address of the matching CommandDef; those addresses stay put because the
 * tables are static arrays, so a range identifier and its Range item share one slot. Until Set
 * attaches a handler, Dispatch logs and returns false, and DisabledReason gives the item's missing
 * text.
 */
#include "ui/commands.h"

#include <QtGlobal>
#include <algorithm>
#include <iterator>

#include "app/log.h"

namespace strimora::ui {
namespace {

using K = ItemKind;
// One-letter aliases keep each table row short; they only name the CommandMenu enumerators.
constexpr auto M = CommandMenu::Main;
constexpr auto L = CommandMenu::ChannelList;
constexpr auto U = CommandMenu::Update;
constexpr auto V = CommandMenu::Multiview;

// Parts of the player that some commands wait for; the tooltip of such an item names them.
constexpr const char* kNoSurfing =
    QT_TRANSLATE_NOOP("strimora", "Недоступно: нет сетки серфинга каналов");
// QT_TRANSLATE_NOOP only marks a text for the translation tool and yields the source text
// unchanged, so these pointers hold untranslated tooltips that the caller translates when it shows
// them.
constexpr const char* kNoUndock =
    QT_TRANSLATE_NOOP("strimora", "Недоступно: панель не отделяется от видеоокна");
constexpr const char* kNoRecording =
    QT_TRANSLATE_NOOP("strimora", "Недоступно: нет записи из плеера");
constexpr const char* kNoBackgroundRec =
    QT_TRANSLATE_NOOP("strimora", "Недоступно: нет фоновой записи");
constexpr const char* kNoSnapshot = QT_TRANSLATE_NOOP("strimora", "Недоступно: нет скриншотов");
constexpr const char* kNoAudioTracks =
    QT_TRANSLATE_NOOP("strimora", "Недоступно: нет переключения аудиодорожек");
constexpr const char* kNoDayGuide =
    QT_TRANSLATE_NOOP("strimora", "Недоступно: нет окна телепрограммы");
constexpr const char* kNoOverlay = QT_TRANSLATE_NOOP("strimora", "Недоступно: нет экранного меню");
constexpr const char* kNoMatching =
    QT_TRANSLATE_NOOP("strimora", "Недоступно: нет автоматического сопоставления");
constexpr const char* kNoGuideUpdate =
    QT_TRANSLATE_NOOP("strimora", "Недоступно: нет загрузки телепрограммы");
constexpr const char* kNoScheduler = QT_TRANSLATE_NOOP("strimora", "Недоступно: нет планировщика");
constexpr const char* kNoMultiview =
    QT_TRANSLATE_NOOP("strimora", "Недоступно: нет одновременного просмотра каналов");
constexpr const char* kNoPreview =
    QT_TRANSLATE_NOOP("strimora", "Недоступно: нет отдельного окна просмотра");

// FindCommand searches identifiers linearly, so the row order here is the menu order, not an
// index. Video size items sit under submenu 11 and carry the width in argA and the height in argB;
// for example, 640x360 gives argA 640 and argB 360. An item whose missing text is null has no
// tooltip while it has no handler.
constexpr CommandDef kMain[] = {
    {M, 0, QT_TRANSLATE_NOOP("strimora", "На полный экран"), K::Check, -1, 0, 0, nullptr},
    {M, 1, QT_TRANSLATE_NOOP("strimora", "На другой монитор"), K::Command, -1, 0, 0, nullptr},
    {M, 2, "-", K::Separator, -1, 0, 0, nullptr},
    {M, 3, QT_TRANSLATE_NOOP("strimora", "Серфинг каналов"), K::Check, -1, 0, 0, kNoSurfing},
    {M, 4, QT_TRANSLATE_NOOP("strimora", "Поверх всех окон"), K::Check, -1, 0, 0, nullptr},
    {M, 5, QT_TRANSLATE_NOOP("strimora", "Поверх всех окон"), K::Check, -1, 0, 0, nullptr},
    {M, 6, "-", K::Separator, -1, 0, 0, nullptr},
    {M, 7, QT_TRANSLATE_NOOP("strimora", "Список каналов"), K::Check, -1, 0, 0, nullptr},
    {M, 8, QT_TRANSLATE_NOOP("strimora", "Панель управления"), K::Check, -1, 0, 0, nullptr},
    {M, 9, QT_TRANSLATE_NOOP("strimora", "Видеоокно"), K::Check, -1, 0, 0, kNoUndock},
    {M, 10, "-", K::Separator, -1, 0, 0, nullptr},
    {M, 11, QT_TRANSLATE_NOOP("strimora", "Размер видеоокна"), K::Submenu, -1, 0, 0, nullptr},
    {M, 12, "80x60", K::Command, 11, 80, 60, nullptr},
    {M, 13, "160x120", K::Command, 11, 160, 120, nullptr},
    {M, 14, "320x240", K::Command, 11, 320, 240, nullptr},
    {M, 15, "356x200", K::Command, 11, 356, 200, nullptr},
    {M, 16, "384x288", K::Command, 11, 384, 288, nullptr},
    {M, 17, "416x240", K::Command, 11, 416, 240, nullptr},
    {M, 18, "512x384", K::Command, 11, 512, 384, nullptr},
    {M, 19, "600x450", K::Command, 11, 600, 450, nullptr},
    {M, 20, "640x360", K::Command, 11, 640, 360, nullptr},
    {M, 21, "640x480", K::Command, 11, 640, 480, nullptr},
    {M, 22, "720x576", K::Command, 11, 720, 576, nullptr},
    {M, 23, "768x576", K::Command, 11, 768, 576, nullptr},
    {M, 24, "800x450", K::Command, 11, 800, 450, nullptr},
    {M, 25, "800x600", K::Command, 11, 800, 600, nullptr},
    {M, 26, "1024x576", K::Command, 11, 1024, 576, nullptr},
    {M, 27, "1024x768", K::Command, 11, 1024, 768, nullptr},
    {M, 28, "1280x720", K::Command, 11, 1280, 720, nullptr},
    {M, 29, QT_TRANSLATE_NOOP("strimora", "Управление"), K::Submenu, -1, 0, 0, nullptr},
    {M, 30, " 0:00:00 / 0:00:00 ", K::Label, 29, 0, 0, nullptr},
    {M, 31, "-", K::Separator, 29, 0, 0, nullptr},
    {M, 32, QT_TRANSLATE_NOOP("strimora", "Воспроизвести / Приостановить"), K::Command, 29, 0, 0,
     nullptr},
    {M, 33, QT_TRANSLATE_NOOP("strimora", "Остановить"), K::Command, 29, 0, 0, nullptr},
    {M, 34, QT_TRANSLATE_NOOP("strimora", "Записать / Остановить запись"), K::Command, 29, 0, 0,
     kNoRecording},
    {M, 35, QT_TRANSLATE_NOOP("strimora", "Записать в фоне / Остановить запись"), K::Command, 29, 0,
     0, kNoBackgroundRec},
    {M, 36, QT_TRANSLATE_NOOP("strimora", "Сделать скриншот"), K::Command, 29, 0, 0, kNoSnapshot},
    {M, 37, QT_TRANSLATE_NOOP("strimora", "Открыть файл"), K::Command, 29, 0, 0, nullptr},
    {M, 38, QT_TRANSLATE_NOOP("strimora", "Открыть ссылку из буффера"), K::Command, 29, 0, 0,
     nullptr},
    {M, 39, "-", K::Separator, 29, 0, 0, nullptr},
    {M, 40, QT_TRANSLATE_NOOP("strimora", "Громкость выше"), K::Command, 29, 0, 0, nullptr},
    {M, 41, QT_TRANSLATE_NOOP("strimora", "Громкость ниже"), K::Command, 29, 0, 0, nullptr},
    {M, 42, QT_TRANSLATE_NOOP("strimora", "Включить / Выключить звук"), K::Command, 29, 0, 0,
     nullptr},
    {M, 43, QT_TRANSLATE_NOOP("strimora", "Переключить аудио дорожку"), K::Command, 29, 0, 0,
     kNoAudioTracks},
    {M, 44, "-", K::Separator, 29, 0, 0, nullptr},
    {M, 45, QT_TRANSLATE_NOOP("strimora", "Канал назад"), K::Command, 29, 0, 0, nullptr},
    {M, 46, QT_TRANSLATE_NOOP("strimora", "Канал вперёд"), K::Command, 29, 0, 0, nullptr},
    {M, 47, QT_TRANSLATE_NOOP("strimora", "Предыдущий канал"), K::Command, 29, 0, 0, nullptr},
    {M, 48, QT_TRANSLATE_NOOP("strimora", "Телепрограмма"), K::Submenu, -1, 0, 0, nullptr},
    {M, 49, QT_TRANSLATE_NOOP("strimora", "Для текущего канала"), K::Check, 48, 0, 0, kNoDayGuide},
    {M, 50, "-", K::Separator, 48, 0, 0, nullptr},
    {M, 51, QT_TRANSLATE_NOOP("strimora", "Показать текущую передачу"), K::Command, 48, 0, 0,
     kNoOverlay},
    {M, 52, "-", K::Separator, 48, 0, 0, nullptr},
    {M, 53, QT_TRANSLATE_NOOP("strimora", "Автоматическое сопоставление"), K::Command, 48, 0, 0,
     kNoMatching},
    {M, 54, QT_TRANSLATE_NOOP("strimora", "Экспорт настроек"), K::Command, 48, 0, 0, nullptr},
    {M, 55, "-", K::Separator, 48, 0, 0, nullptr},
    {M, 56, "-", K::Separator, 48, 0, 0, nullptr},
    {M, 57, QT_TRANSLATE_NOOP("strimora", "Обновить телепрограмму"), K::Command, 48, 0, 0,
     kNoGuideUpdate},
    {M, 58, QT_TRANSLATE_NOOP("strimora", "Обновить список каналов"), K::Command, -1, 0, 0,
     nullptr},
    {M, 59, QT_TRANSLATE_NOOP("strimora", "Планировщик"), K::Check, -1, 0, 0, kNoScheduler},
    {M, 60, QT_TRANSLATE_NOOP("strimora", "Настройки"), K::Check, -1, 0, 0, nullptr},
    {M, 61, "-", K::Separator, -1, 0, 0, nullptr},
    {M, 62, QT_TRANSLATE_NOOP("strimora", "Свернуть в трей"), K::Command, -1, 0, 0, nullptr},
    {M, 63, "-", K::Separator, -1, 0, 0, nullptr},
    {M, 64, QT_TRANSLATE_NOOP("strimora", "Выход"), K::Command, -1, 0, 0, nullptr},
    {M, 65, "-", K::Separator, -1, 0, 0, nullptr},
    {M, 66, QT_TRANSLATE_NOOP("strimora", "Каналы"), K::Submenu, -1, 0, 0, nullptr},
    {M, 67, QT_TRANSLATE_NOOP("strimora", "[ Каналы ]"), K::Label, 66, 0, 0, nullptr},
    // 68 is list entry 0 ("Файл или поток"); 68 + N is channel N, added with the list.
    {M, 68, QT_TRANSLATE_NOOP("strimora", "0. Файл или поток"), K::Range, 66, 0, 0, nullptr},
};

// Background recording items under submenu 3 carry their length in minutes in argA, from 5 to 300,
// and item 11 carries 0. The table ends with a Range item, so FindCommand maps identifier 27 onto
// item 25 and the handler receives 27, that is list 2.
constexpr CommandDef kList[] = {
    {L, 0, QT_TRANSLATE_NOOP("strimora", "Выбрать"), K::Command, -1, 0, 0, nullptr},
    {L, 1, QT_TRANSLATE_NOOP("strimora", "В новом окне"), K::Command, -1, 0, 0, kNoPreview},
    {L, 2, QT_TRANSLATE_NOOP("strimora", "Телепрограмма"), K::Check, -1, 0, 0, kNoDayGuide},
    {L, 3, QT_TRANSLATE_NOOP("strimora", "Записать в фоне"), K::Submenu, -1, 0, 0, nullptr},
    {L, 4, QT_TRANSLATE_NOOP("strimora", "5 минут"), K::Command, 3, 5, 0, kNoBackgroundRec},
    {L, 5, QT_TRANSLATE_NOOP("strimora", "15 минут"), K::Command, 3, 15, 0, kNoBackgroundRec},
    {L, 6, QT_TRANSLATE_NOOP("strimora", "30 минут"), K::Command, 3, 30, 0, kNoBackgroundRec},
    {L, 7, QT_TRANSLATE_NOOP("strimora", "1 час"), K::Command, 3, 60, 0, kNoBackgroundRec},
    {L, 8, QT_TRANSLATE_NOOP("strimora", "1,5 часа"), K::Command, 3, 90, 0, kNoBackgroundRec},
    {L, 9, QT_TRANSLATE_NOOP("strimora", "3 часа"), K::Command, 3, 180, 0, kNoBackgroundRec},
    {L, 10, QT_TRANSLATE_NOOP("strimora", "5 часов"), K::Command, 3, 300, 0, kNoBackgroundRec},
    {L, 11, QT_TRANSLATE_NOOP("strimora", "до остановки"), K::Command, 3, 0, 0, kNoBackgroundRec},
    {L, 12, "-", K::Separator, -1, 0, 0, nullptr},
    {L, 13, QT_TRANSLATE_NOOP("strimora", "Настройки"), K::Command, -1, 0, 0, nullptr},
    {L, 14, QT_TRANSLATE_NOOP("strimora", "Фильтр"), K::Submenu, -1, 0, 0, nullptr},
    {L, 15, QT_TRANSLATE_NOOP("strimora", "Все каналы"), K::Radio, 14, 0, 0, nullptr},
    {L, 16, QT_TRANSLATE_NOOP("strimora", "Любимые каналы"), K::Radio, 14, 0, 0, nullptr},
    {L, 17, "-", K::Separator, 14, 0, 0, nullptr},
    {L, 18, QT_TRANSLATE_NOOP("strimora", "Свернуть всё"), K::Command, 14, 0, 0, nullptr},
    {L, 19, QT_TRANSLATE_NOOP("strimora", "Развернуть всё"), K::Command, 14, 0, 0, nullptr},
    {L, 20, "-", K::Separator, -1, 0, 0, nullptr},
    {L, 21, QT_TRANSLATE_NOOP("strimora", "Списки"), K::Submenu, -1, 0, 0, nullptr},
    {L, 22, QT_TRANSLATE_NOOP("strimora", "Добавить"), K::Command, 21, 0, 0, nullptr},
    {L, 23, QT_TRANSLATE_NOOP("strimora", "Удалить"), K::Command, 21, 0, 0, nullptr},
    {L, 24, "-", K::Separator, 21, 0, 0, nullptr},
    // 25 + N is channel list N of this profile, filled each time the submenu opens.
    {L, 25, "", K::Range, 21, 0, 0, nullptr},
};

// Neither this table nor the multiview one ends with a Range item, so an identifier past their
// last item finds nothing.
constexpr CommandDef kUpdate[] = {
    {U, 0, QT_TRANSLATE_NOOP("strimora", "Обновить"), K::Command, -1, 0, 0, nullptr},
    {U, 1, QT_TRANSLATE_NOOP("strimora", "Обновить и перезаписать настройки всех каналов"),
     K::Command, -1, 0, 0, nullptr},
};

// Live grids of the channels selected in the list (or the current one and those after it),
// each cell playing, the selected one heard; argA is the grid's side.
constexpr CommandDef kMultiview[] = {
    {V, 0, QT_TRANSLATE_NOOP("strimora", "Мультипросмотр"), K::Submenu, -1, 0, 0, nullptr},
    {V, 1, QT_TRANSLATE_NOOP("strimora", "2 × 2 канала"), K::Check, 0, 2, 0, kNoMultiview},
    {V, 2, QT_TRANSLATE_NOOP("strimora", "3 × 3 канала"), K::Check, 0, 3, 0, kNoMultiview},
};

// Gives the word that Dispatch's log lines use to tell which menu an identifier belongs to.
std::string MenuName(CommandMenu menu) {
  switch (menu) {
    case CommandMenu::Main:
      return "command";
    case CommandMenu::ChannelList:
      return "list command";
    case CommandMenu::Update:
      return "update command";
    case CommandMenu::Multiview:
      return "multiview command";
  }
  // Reached only for a value outside the four enumerators; it keeps every path returning a name.
  return "command";
}

}  // namespace

// Returns the whole static array as a span, so callers walk it in menu order and may keep pointers
// into it.
std::span<const CommandDef> CommandDefs(CommandMenu menu) {
  switch (menu) {
    case CommandMenu::Main:
      return kMain;
    case CommandMenu::ChannelList:
      return kList;
    case CommandMenu::Update:
      return kUpdate;
    case CommandMenu::Multiview:
      return kMultiview;
  }
  // A value outside the enumerators gives an empty span, and FindCommand then returns null.
  return {};
}

const CommandDef* FindCommand(CommandMenu menu, int id) {
  // No declared item has a negative identifier, so these are refused before any search.
  if (id < 0) return nullptr;
  const auto defs = CommandDefs(menu);
  for (const CommandDef& def : defs) {
    if (def.id == id) return &def;
  }
  // Past the declared items: the run of added items, when the menu ends with one.
  if (!defs.empty() && defs.back().kind == ItemKind::Range && id > defs.back().id) {
    return &defs.back();
  }
  return nullptr;
}

// Separators, submenus and labels are the kinds left out; only these four kinds can get a handler
// through Set.
bool IsRunnable(const CommandDef& def) {
  return def.kind == ItemKind::Command || def.kind == ItemKind::Check ||
         def.kind == ItemKind::Radio || def.kind == ItemKind::Range;
}

// Attaches or replaces the slot of one declared item, matched by the address of its CommandDef.
void CommandTable::Set(CommandMenu menu, int id, Handler run, Rule enabled, Rule checked) {
  const CommandDef* def = FindCommand(menu, id);
  // def->id != id refuses identifiers inside a range. A handler is therefore attached to the Range
  // item itself (68 or 25) and then serves every identifier of its run. Unknown identifiers and
  // kinds that cannot run are dropped silently.
  if (!def || def->id != id || !IsRunnable(*def)) return;
  Slot slot{std::move(run), std::move(enabled), std::move(checked)};
  // The linear scan keeps at most one slot per item; a second Set for the same item moves the new
  // slot over the old one.
  for (auto& [owner, existing] : slots_) {
    if (owner == def) {
      existing = std::move(slot);
      return;
    }
  }
  // emplace_back may reallocate slots_, which invalidates any Slot pointer that Find handed out
  // earlier.
  slots_.emplace_back(def, std::move(slot));
}

// Identifiers inside a range resolve through FindCommand to the Range item's slot.
const CommandTable::Slot* CommandTable::Find(CommandMenu menu, int id) const {
  const CommandDef* def = FindCommand(menu, id);
  if (!def) return nullptr;
  for (const auto& [owner, slot] : slots_) {
    if (owner == def) return &slot;
  }
  return nullptr;
}

// Only exact declared identifiers with a non-empty rule are kept. Restrictions accumulate: a
// second call for the same item adds another entry instead of replacing the first.
void CommandTable::Restrict(CommandMenu menu, int id, Rule active, std::string reason) {
  const CommandDef* def = FindCommand(menu, id);
  if (!def || def->id != id || !active) return;
  restrictions_.push_back({def, std::move(active), std::move(reason)});
}

// Evaluates the rules in the order they were added and returns the first one that holds now, so
// its reason is the one shown. A range identifier finds the restrictions of its Range item.
const CommandTable::Restriction* CommandTable::ActiveRestriction(CommandMenu menu, int id) const {
  const CommandDef* def = FindCommand(menu, id);
  if (!def) return nullptr;
  for (const Restriction& r : restrictions_) {
    if (r.def == def && r.active()) return &r;
  }
  return nullptr;
}

// An item whose slot exists but holds an empty handler counts as having none.
bool CommandTable::HasHandler(CommandMenu menu, int id) const {
  const Slot* slot = Find(menu, id);
  return slot && slot->run;
}

// Needs a handler, an enabled rule that is empty or true, and no active restriction. The enabled
// rule is called before the restrictions are checked.
bool CommandTable::IsEnabled(CommandMenu menu, int id) const {
  const Slot* slot = Find(menu, id);
  return slot && slot->run && (!slot->enabled || slot->enabled()) && !ActiveRestriction(menu, id);
}

// An item without a checked rule is shown unchecked.
bool CommandTable::IsChecked(CommandMenu menu, int id) const {
  const Slot* slot = Find(menu, id);
  return slot && slot->checked && slot->checked();
}

// A restriction comes first, even when a handler exists. With a handler and no active restriction
// the result is empty, even when the item's own enabled rule greys it. Only an item without a
// handler shows its missing text, and it shows nothing when that text is null.
std::string CommandTable::DisabledReason(CommandMenu menu, int id) const {
  const CommandDef* def = FindCommand(menu, id);
  if (const Restriction* r = ActiveRestriction(menu, id)) return r->reason;
  if (!def || HasHandler(menu, id)) return {};
  return def->missing ? def->missing : "";
}

// Makes the same checks as IsEnabled but logs which one failed, for example "list command 13 has
// no handler".
bool CommandTable::Dispatch(CommandMenu menu, int id) {
  const CommandDef* def = FindCommand(menu, id);
  const Slot* slot = Find(menu, id);
  if (!def || !slot || !slot->run) {
    app::WriteLog(MenuName(menu) + " " + std::to_string(id) + " has no handler");
    return false;
  }
  // The rules are evaluated at dispatch time, so a key or remote command is refused in the same
  // state that greys the menu item.
  if ((slot->enabled && !slot->enabled()) || ActiveRestriction(menu, id)) {
    app::WriteLog(MenuName(menu) + " " + std::to_string(id) + " is disabled");
    return false;
  }
  // Copied: a handler may replace handlers (a window closing, a list reloading).
  const Handler run = slot->run;
  // The handler receives the identifier that was asked for, not def.id, so a range handler gets 71
  // together with item 68 and can work out its offset.
  run(id, *def);
  return true;
}

}  // namespace strimora::ui
