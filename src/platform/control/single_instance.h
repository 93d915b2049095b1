// One running Gestly per user. The first launch holds a lock in the user's runtime folder for its whole
// life and listens on a Unix socket beside it; a later launch finds the lock taken, asks the running one
// over the socket to open its settings window, and then exits. The request carries the later launch's
// activation token and startup id, which the desktop gave it to bring a window forward: the running one
// activates its window with them, since the desktop does not let a program take the focus on its own.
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
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/signal.h"

class QSocketNotifier;

namespace gestly::platform {

// The tokens a launch was started with, passed on with the request. The request is one line:
// "reopen" then, for each token present, a blank and "activation-token=" or "startup-id=" with the
// token, then a newline. A bare "reopen" line is the request of older versions and still works.
struct HandOver {
  std::string activationToken;  // XDG_ACTIVATION_TOKEN (xdg_activation_v1, Wayland)
  std::string startupId;        // DESKTOP_STARTUP_ID (startup notification, X11)
  friend bool operator==(const HandOver&, const HandOver&) = default;

  // Those of this process's environment.
  static HandOver fromEnvironment();
};

// The request line for `handOver`. A token that is empty, longer than 255 bytes or holds anything but
// printable ASCII other than a blank is left out.
std::string handOverRequest(const HandOver& handOver);
// The tokens of a request line (with its newline); nullopt when it is not a request. Fields it does not
// know are passed over, so a later version may add some.
std::optional<HandOver> parseHandOverRequest(std::string_view line);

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

  // Emitted on the main thread each time another launch asks this one to come forward, with the tokens
  // that launch was given.
  dispatch::Signal<const HandOver&> onReopen;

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
