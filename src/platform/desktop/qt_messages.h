// Qt's last words, heard by Gestly. Two of Qt's failures end the process inside Qt, with nothing in
// Gestly's log: a platform plugin that cannot start (Qt aborts, after the display check has passed, say
// when a plugin is found but will not load) and a broken connection to the Wayland compositor (Qt ends the
// process at once). The first becomes the display check's kind of sentence and exit status 1; the second
// becomes one log line, written out before Qt ends the process. Every message still reaches the handler
// that was installed before.
//
// Owned by program::run for the whole process, made before the application object. Qt may call the
// handler on any thread. One at a time per process.
#pragma once

#include <string>

namespace gestly::platform {

class QtMessageWatch {
 public:
  QtMessageWatch();
  ~QtMessageWatch();
  QtMessageWatch(const QtMessageWatch&) = delete;
  QtMessageWatch& operator=(const QtMessageWatch&) = delete;
};

// What the watch makes of one message of Qt's: the log line to write (empty for none) and whether the
// process is to end with status 1 with `line` on stderr. Pure, for tests.
struct QtMessageVerdict {
  std::string line;
  bool exitNow = false;
};
QtMessageVerdict judgeQtMessage(bool fatal, const std::string& message);

}  // namespace gestly::platform
