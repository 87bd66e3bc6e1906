// Keeps the screen saver and sleep off while a picture is shown: org.freedesktop.ScreenSaver's
// Inhibit on the session bus, or "xdg-screensaver suspend" for the window where no such service
// answers. Calls are asynchronous: the user-interface thread never waits for the bus.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace strimora::ui {

// The session bus when the desktop session has one (its address in the environment, or the
// user's bus socket); otherwise a connection that is not connected, so that nothing starts a
// bus of its own.
QDBusConnection DesktopBus();

class ScreenSaverInhibitor : public QObject {
  Q_OBJECT
 public:
  explicit ScreenSaverInhibitor(QDBusConnection bus = DesktopBus(), QObject* parent = nullptr);
  ~ScreenSaverInhibitor() override;
  // The window whose picture holds the screen saver off (for the command-line fallback).
  void SetWindow(unsigned long windowId) { windowId_ = windowId; }
  // Holds (true) or releases (false); repeated calls with the same value do nothing.
  void Hold(bool on);
  bool held() const { return wanted_; }
  // "dbus", "xdg-screensaver" or empty: what holds it off now.
  QString via() const { return via_; }

 private:
  void Inhibit();
  void Release();
  void Fallback(bool suspend);

  QDBusConnection bus_;
  bool wanted_ = false;
  bool pending_ = false;  // an Inhibit call has not answered yet
  uint cookie_ = 0;
  bool haveCookie_ = false;
  unsigned long windowId_ = 0;
  QString via_;
};

}  // namespace strimora::ui
