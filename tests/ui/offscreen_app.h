// What every in-process window test starts from: a private profile and runtime folder, Qt's
// offscreen platform and the application object. A fixture derives from it first, so that these
// exist before its windows and are gone only after them.
#pragma once

#include <QApplication>

#include "support/test_support.h"

namespace strimora::test {

struct OffscreenApp {
  TempDir profile_;
  EnvGuard env_{"StrimoraProfile", profile_.path().c_str()};
  TempDir runtime_;
  EnvGuard rt_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
  EnvGuard qpa_{"QT_QPA_PLATFORM", "offscreen"};
  int argc_ = 1;
  char name_[9] = "ui_tests";
  char* argv_[2] = {name_, nullptr};
  QApplication qapp_{argc_, argv_};
};

}  // namespace strimora::test
