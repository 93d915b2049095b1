// One QApplication for the whole test binary, on the offscreen platform unless a display is chosen.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <chrono>
#include <functional>

#include "qt_wait.h"
#include "support.h"

namespace gestly::app::testing {

inline QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "gestly-test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: a QApplication torn down by the exit handlers crashes on the input devices a key
  // event made, after its own platform is gone.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

using gestly::testing::spinUntil;

}  // namespace gestly::app::testing
