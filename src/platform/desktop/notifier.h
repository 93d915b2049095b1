// Desktop notifications for what the user should hear about even with the settings window closed: an
// action that failed while nobody was looking at the tray.
//
// FreedesktopNotifier sends them to org.freedesktop.Notifications on the session bus without waiting for
// an answer; with no bus or no notification server the notice is dropped and the program runs on. A
// session bus that went away is asked again at the next notice, by a BusProbe so that a bus that is back
// but does not answer holds nothing up; the notices of that wait (the last few) are sent once it answers.
// Owned by Program, which lends it to the shell behind the shell's Notifier; main thread only, whose event
// loop delivers the probe's answer.
#pragma once

#include <QString>
#include <deque>
#include <memory>
#include <string>
#include <utility>

namespace gestly::platform {

class BusProbe;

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
  void send(const std::string& summary, const std::string& body);

  QString busAddress_;
  QString connectionName_;
  bool everConnected_ = false;
  std::unique_ptr<BusProbe> probe_;
  std::deque<std::pair<std::string, std::string>> waiting_;  // summary and body, while the probe asks
};

}  // namespace gestly::platform
