// The user commands of the player, declared once: every item of the main menu, the channel-list
// menu, the list-update menu and the multiview submenu with its identifier, its caption, where it
// sits and what it needs. Menus are built from this table; menus, keys, the message channel, the
// tray and the remote control all run a command through `CommandTable::Dispatch`, by identifier.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace strimora::ui {

// Multiview: the live grids, a submenu the mosaic's owner places beside "Серфинг каналов".
enum class CommandMenu { Main, ChannelList, Update, Multiview };

enum class ItemKind {
  Command,    // runs its handler
  Check,      // runs its handler and shows a check mark from its rule
  Radio,      // one of a group of check items
  Separator,  // takes an identifier, runs nothing
  Submenu,    // opens the items whose parent it is
  Label,      // shows a text, never enabled (the position label, the "[ Каналы ]" header)
  Range,      // the first of a run of items added at run time (channels, channel lists)
};

struct CommandDef {
  CommandMenu menu;
  int id;
  const char* text;  // caption as the user sees it (the program's own text)
  ItemKind kind;
  int parent;           // identifier of the submenu holding it, -1 at the top
  int argA = 0;         // width of a video size; minutes of a background recording; grid side
  int argB = 0;         // height of a video size
  const char* missing;  // what must exist before it can run (tooltip while it has no handler)
};

// All items of one menu, in menu order.
std::span<const CommandDef> CommandDefs(CommandMenu menu);
// The item `id` of `menu`; an identifier inside a run of added items gives the run's first
// item. Null when the menu has no such item.
const CommandDef* FindCommand(CommandMenu menu, int id);
// Items that take an action (not separators, submenus or labels).
bool IsRunnable(const CommandDef& def);

// The handlers and rules that the window and its controllers attach to the declared items.
class CommandTable {
 public:
  using Handler = std::function<void(int id, const CommandDef& def)>;
  using Rule = std::function<bool()>;

  // Attaches the handler of an item; `enabled` (default: always) greys it, `checked` sets its
  // check mark. Replaces an earlier handler of the same item.
  void Set(CommandMenu menu, int id, Handler run, Rule enabled = {}, Rule checked = {});
  // Greys the item while `active` holds, whatever its own rule says, and gives `reason` as its
  // tooltip meanwhile (a part of the player that the current engine does not have).
  void Restrict(CommandMenu menu, int id, Rule active, std::string reason);
  bool HasHandler(CommandMenu menu, int id) const;
  bool IsEnabled(CommandMenu menu, int id) const;
  bool IsChecked(CommandMenu menu, int id) const;
  // Why the item is greyed: an active restriction's reason, the missing part when it has no
  // handler, else empty.
  std::string DisabledReason(CommandMenu menu, int id) const;
  // Runs the item when it has a handler and is enabled; false (and a log line) otherwise.
  bool Dispatch(CommandMenu menu, int id);

 private:
  struct Slot {
    Handler run;
    Rule enabled;
    Rule checked;
  };
  struct Restriction {
    const CommandDef* def;
    Rule active;
    std::string reason;
  };
  const Slot* Find(CommandMenu menu, int id) const;
  const Restriction* ActiveRestriction(CommandMenu menu, int id) const;
  std::vector<std::pair<const CommandDef*, Slot>> slots_;
  std::vector<Restriction> restrictions_;
};

}  // namespace strimora::ui
