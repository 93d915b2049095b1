// Desktop notifications for what the user should hear about even with the settings window closed: an
// action that failed while nobody was looking at the tray.
//
// FreedesktopNotifier sends them to org.freedesktop.Notifications on the session bus without waiting for
// an answer; with no bus or no notification server the notice is dropped and the program runs on. A
// session bus that went away and came back is connected to again at the next notice. The shell's tests
// use a fake. Owned by Program and lent to the shell; main thread only.
#pragma once

#include <QString>
#include <string>

namespace gestly::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notice; never blocks, never fails visibly.
  virtual void notify(const std::string& summary, const std::string& body) = 0;
};

class FreedesktopNotifier final : public Notifier {
 public:
  // `busAddress` is for tests with a private daemon; empty means the session bus.
  explicit FreedesktopNotifier(QString busAddress = {});
  ~FreedesktopNotifier() override;
  FreedesktopNotifier(const FreedesktopNotifier&) = delete;
  FreedesktopNotifier& operator=(const FreedesktopNotifier&) = delete;

  void notify(const std::string& summary, const std::string& body) override;

 private:
  void connect();

  QString busAddress_;
  QString connectionName_;
  bool everConnected_ = false;
};

}  // namespace gestly::platform
