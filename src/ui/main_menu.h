// Menus built from the command table: each action carries its command identifier as data, its
// submenu follows the table's parent, and its enabled state, tooltip and check mark follow the
// handlers attached to the table.
#pragma once

#include <QMenu>
#include <QString>
#include <map>

#include "ui/commands.h"

namespace strimora::ui {

// Builds `menu` from the items of `which`; returns every action by identifier (a submenu by
// the action that opens it). Actions are not connected: the owner connects them.
std::map<int, QAction*> BuildMenu(QMenu* menu, CommandMenu which);

// Enabled state, check mark and the tooltip that names what a greyed item is missing.
void SyncMenuState(const std::map<int, QAction*>& actions, CommandMenu which,
                   const CommandTable& table);

// A text shown as a menu caption: "&" doubled, so that it is not taken as a mnemonic.
QString MenuCaption(const QString& text);

inline constexpr int kFirstChannelCommand = 68;       // 68 + N is channel N; 68 is entry 0
inline constexpr int kFirstProviderListCommand = 25;  // channel-list menu: 25 + N is list N
// The "Каналы" submenu lists channels 1 … 2047; longer lists are reached through the channel
// list, its search, number entry, the remote and the scheduler (command 68 + N still works).
inline constexpr int kMenuChannelCount = 2047;

}  // namespace strimora::ui
