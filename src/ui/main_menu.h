// The main menu built from its template: a flat list of captions where "(" opens the submenu
// of the item before it, ")" closes it and "-" is a separator. Items, separators included, are
// numbered from 0 in template order; the number is the command identifier of the item.
#pragma once

#include <QMenu>
#include <QString>
#include <QStringList>
#include <map>

namespace strimora::ui {

QStringList MainMenuTemplate();
QStringList ChannelListMenuTemplate();
QStringList WindowMenuTemplate();
QStringList UpdateMenuTemplate();

// Builds `menu` from `templ`; every action carries its identifier as data and is returned by id.
std::map<int, QAction*> BuildMenu(QMenu* menu, const QStringList& templ);

inline constexpr int kFirstChannelCommand = 68;  // 68 + N is channel N; 68 is entry 0
// The "Каналы" submenu lists channels 1 … 2047; longer lists are reached through the channel
// list, its search, number entry, the remote and the scheduler (command 68 + N still works).
inline constexpr int kMenuChannelCount = 2047;

}  // namespace strimora::ui
