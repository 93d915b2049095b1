// Desktop notifications for what the user should hear about even with the settings window closed: an
// action that failed while nobody was looking at the tray.
//
// FreedesktopNotifier sends them to org.freedesktop.Notifications on the session bus without waiting for
// an answer; with no bus or no notification server the notice is dropped and the program runs on. A
// session bus that went away and came back is connected to again at the next notice. Owned by Program,
// which lends it to the shell behind the shell's Notifier; main thread only.
#pragma once

#include <QString>
#include <string>

namespace gestly::platform {

class FreedesktopNotifier final {
 public:
  // `busAddress` is for tests with a private daemon; empty means the session bus.
  explicit FreedesktopNotifier(QString busAddress = {});
  ~FreedesktopNotifier();
  FreedesktopNotifier(const FreedesktopNotifier&) = delete;
  FreedesktopNotifier& operator=(const FreedesktopNotifier&) = delete;

  // Shows one notice; never blocks, never fails visibly.
  void notify(const std::string& summary, const std::string& body);

 private:
  void connect();

  QString busAddress_;
  QString connectionName_;
  bool everConnected_ = false;
};

}  // namespace gestly::platform
