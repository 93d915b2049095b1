#include "app/qt_main_queue.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <utility>

namespace gestly::app {

QtMainQueue::QtMainQueue() : context_(std::make_unique<QObject>()) {}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::async(dispatch::Task task) {
  // A queued invocation is safe from any thread and keeps posting order among queued calls.
  QMetaObject::invokeMethod(
      context_.get(), [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

dispatch::WorkItem QtMainQueue::asyncAfter(double seconds, dispatch::Task task) {
  auto item = dispatch::WorkItem::make();
  const auto delay =
      std::chrono::milliseconds(static_cast<long long>(std::ceil(std::max(0.0, seconds) * 1000.0)));
  QObject* context = context_.get();
  // The timer must be started on the thread that runs it: hop to the main thread first.
  async([context, delay, item, task = std::move(task)]() mutable {
    QTimer::singleShot(delay, Qt::PreciseTimer, context, [item, task = std::move(task)] {
      if (!item.isCancelled()) task();
    });
  });
  return item;
}

}  // namespace gestly::app
