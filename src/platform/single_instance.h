// One running Gestly per user. The first launch holds a lock in the user's runtime folder for its whole
// life and listens on a Unix socket beside it; a later launch finds the lock taken, asks the running one
// over the socket to open its settings window, and then exits.
//
// Owned by program::run for the whole process; the listening side lives on the main thread, on the Qt
// event loop: each connection is read as its bytes arrive and dropped when it has said nothing for a short
// while, so idle connections never hold up the loop or the next launch. Only peers running as the same
// user are heard.
#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace gestly::platform {

class SingleInstance {
 public:
  enum class Outcome {
    primary,      // this process is the running Gestly now
    handedOver,   // another one runs and has been asked to open its settings window
    unreachable,  // another one holds the lock but did not answer in time
    unsafe,       // the folder exists but is not this user's own private folder: do not start (problem())
    failed,       // no lock or socket could be had; run anyway, alone
  };

  // `folder` holds the lock and the socket; created with mode 0700 when missing.
  explicit SingleInstance(std::filesystem::path folder = defaultFolder());
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Called on the main thread each time another launch asks this one to come forward.
  std::function<void()> onReopen;

  Outcome claim();
  // Why claim() said `unsafe`, as one sentence for the user; empty otherwise.
  [[nodiscard]] const std::string& problem() const { return problem_; }
  // Stops listening, removes the socket and lets go of the lock; also done on destruction. For a quit
  // that ends the process without running destructors.
  void close();

  // paths::runtimeFolder().
  static std::filesystem::path defaultFolder();

 private:
  void accept();

  std::filesystem::path folder_;
  std::string problem_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<QObject> peers_;  // parent of the connections being read
};

}  // namespace gestly::platform
