// Icons of the control panel, drawn as vector shapes so they stay sharp at any scale and read
// well on the dark panel (the style's own media icons are dark grey).
#pragma once

#include <QColor>
#include <QIcon>

namespace strimora::ui {

enum class PanelGlyph { Previous, Play, Pause, Stop, Next, Volume, Muted, FullScreen, Settings, Menu };

QIcon PanelIcon(PanelGlyph glyph, QColor color = QColor(0xe6, 0xe8, 0xeb));

}  // namespace strimora::ui
