// For window tests that share one application object for the whole test program, instead of
// one per fixture: the object (on Qt's offscreen platform when there is no display) and the
// bounded wait that processes its events.
#pragma once

#include <QApplication>
#include <chrono>
#include <functional>

#include "support/test_support.h"

namespace strimora::test {

inline QApplication& SharedApp() {
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// Processes events until `done` holds, at most `timeout`.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return WaitFor(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
      },
      timeout);
}

}  // namespace strimora::test
