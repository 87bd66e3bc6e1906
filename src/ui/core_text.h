// Texts of the Qt-free core shown to the user (status and overlay messages, the guide pane's
// headers, captions), in the interface language. The core keeps its own Russian texts for
// logs, files and other processes; only what reaches the screen is translated, here.
#pragma once

#include <QString>
#include <string>

namespace strimora::ui {

// `text` in the interface language: a whole core text, a core text followed by data (a path,
// a size), the count of channels left out of a long list, or a day header of the guide
// (" Понедельник, 13 декабря"). Any other text (data: names, titles, plugin messages) comes back
// unchanged.
QString CoreText(const std::string& text);

}  // namespace strimora::ui
