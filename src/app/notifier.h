// Desktop notifications for what the user should hear about even with the settings window closed: an
// action that failed while nobody was looking at the tray. Program lends the shell the real one (the
// desktop's notification service); the shell's tests use a fake. Main thread only.
#pragma once

#include <string>

namespace gestly::app {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notice; never blocks, never fails visibly.
  virtual void notify(const std::string& summary, const std::string& body) = 0;
};

}  // namespace gestly::app
