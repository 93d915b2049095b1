// Waiting on a condition while Qt's event loop keeps running, for tests that drive Qt objects.
// Header-only, so test_support itself stays free of Qt; the tests that include it link Qt already.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <functional>

#include "support.h"

namespace gestly::testing {

// Runs the event loop until `condition` holds or the deadline passes.
inline bool spinUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return waitUntil(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return condition();
      },
      timeout);
}

}  // namespace gestly::testing
