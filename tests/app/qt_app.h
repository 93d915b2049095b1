// One QApplication for the whole test binary, on the offscreen platform unless a display is chosen.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <chrono>
#include <functional>

#include "support.h"

namespace gestly::app::testing {

inline QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "gestly-test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// Runs the event loop until `condition` holds or the deadline passes.
inline bool spinUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return gestly::testing::waitUntil(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return condition();
      },
      timeout);
}

}  // namespace gestly::app::testing
