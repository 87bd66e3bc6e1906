// The program's icon for sizes 16, 32 and 48: "App.ico" (or "App.png") from the images folder
// when present, otherwise the built-in drawing. Any other size yields no icon.
#pragma once

#include <QIcon>

namespace strimora::ui {

QIcon AppIcon(int size);
QIcon AppIconAllSizes();

}  // namespace strimora::ui
