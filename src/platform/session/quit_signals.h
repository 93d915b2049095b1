// SIGTERM, SIGINT and SIGHUP as an orderly quit: instead of ending the process where it stands (queued log
// lines lost, the single-instance socket left behind), each one calls the given quit function on the main
// thread, where the program winds down as it does for its own Quit.
//
// Owned by program::run for the life of the program; built on the main thread once the Qt application exists.
// The signal handler only writes a byte to a pipe; a socket notifier on the Qt event loop reads it. The
// previous handlers come back when it is destroyed. One at a time per process.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace gestly::platform {

class QuitSignals {
 public:
  explicit QuitSignals(std::function<void()> quit);
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  void received();

  std::function<void()> quit_;
  int readFd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace gestly::platform
