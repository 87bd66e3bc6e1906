// The settings page's remote-control controls: "rcserv" (the server on or off) and
// "rcserv-port". A change goes into the form settings (saved at close) and to `onChanged`,
// which starts, moves or stops the server without waiting for it. While the option is on, the
// port field shows whether the server runs: its usual background when it does, light red when
// it does not (yet, or because the port is taken).
#pragma once

#include <QGroupBox>
#include <functional>

#include "app/settings_keys.h"

class QCheckBox;
class QLineEdit;
class QTimer;

namespace strimora::ui {

class RemoteSettingsBox : public QGroupBox {
  Q_OBJECT
 public:
  // `running` tells whether the server runs (remote::RemoteServerRunning); it must not wait.
  RemoteSettingsBox(app::FormSettings& form, std::function<bool()> running,
                    QWidget* parent = nullptr);

  // The option and the port as the form settings hold them.
  void Load();
  // Colours the port field from `running` now (a timer does it twice a second while shown).
  void RefreshPortColour();

  QCheckBox* enabledBox() const { return enabled_; }
  QLineEdit* portField() const { return port_; }

  // (on, port) after the user changed either; called on the user-interface thread.
  std::function<void(bool on, int port)> onChanged;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void PortEdited();
  void Changed();

  app::FormSettings& form_;
  std::function<bool()> running_;
  QCheckBox* enabled_ = nullptr;
  QLineEdit* port_ = nullptr;
  QTimer* refresh_ = nullptr;
};

// The port field's background while the option is on and the server does not run.
inline constexpr int kPortNotRunningRgb[3] = {255, 207, 206};

}  // namespace strimora::ui
