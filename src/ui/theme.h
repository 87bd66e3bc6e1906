// The look of the player: a dark palette and style sheet fit for watching video.
#pragma once

class QApplication;

namespace strimora::ui {

void ApplyTheme(QApplication& app);

}  // namespace strimora::ui
