// Notices when another program wants the camera Gestly is using, so Gestly can step aside for a video
// call, and when that program has let go of it again.
//
// A V4L2 camera usually streams to one program at a time: while Gestly watches, a browser's call gets
// "device busy". The device node is watched with inotify for opens and closes. inotify cannot tell who
// opened a file, so each event is followed by a look through /proc/<pid>/fd for processes other than
// this one that hold the node open (our own opens and closes are thereby never counted). "Wanted" is
// reported as soon as another holder is seen; "free" once no other process has held it for `freeDelay`
// seconds, so a program that closes and re-opens the device while it sets up does not get the camera
// snatched back in between.
//
// The look through /proc costs far more than the events that call for it: a program opening and closing
// the node many times a second would keep the main thread busy. Looks are therefore spaced at least
// `lookInterval` apart: the first event after a quiet spell is looked at at once, and those that come
// during the interval are looked at together when it ends.
//
// Only processes whose /proc entries this user can read are seen: those of the same user, which is
// where desktop video calls and PipeWire run.
//
// Owned by program::Program, which lends it to the shell behind the shell's DeviceUsers; lives on the main
// thread (inotify is read through the Qt event loop). The free delay runs on the queue it is handed, which
// must be that thread's queue and outlive the object.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "dispatch/queue.h"
#include "dispatch/signal.h"

class QSocketNotifier;

namespace gestly::platform {

class InotifyDeviceUsers final : public QObject {
 public:
  // The shortest time between two looks that events call for.
  static constexpr double lookInterval = 0.25;

  explicit InotifyDeviceUsers(dispatch::Queue& main, double freeDelay = 3.0);
  ~InotifyDeviceUsers() override;

  dispatch::Signal<> onWanted;  // another program opened the device
  dispatch::Signal<> onFree;    // no other program has held it for the free delay
  // Watches `devicePath` (a symlink such as a by-id path is followed), replacing any earlier watch.
  // False when the node cannot be watched; nothing is reported then.
  bool watch(const std::string& devicePath);
  // Stops watching; nothing more is reported.
  void stop();

  // True between onWanted and onFree.
  [[nodiscard]] bool wanted() const { return wanted_; }
  // Other processes holding the device at the last look.
  [[nodiscard]] int otherHolders() const { return holders_; }
  // How many batches of inotify events were handled, for tests to wait on.
  [[nodiscard]] std::size_t eventsHandled() const { return eventsHandled_; }
  // How many looks through /proc were made, for tests and benchmarks.
  [[nodiscard]] std::size_t looks() const { return looks_; }

 private:
  void readEvents();
  // A look for the events seen so far, now or when the interval since the last one ends.
  void lookSoon(bool afterOpen);
  void look(bool afterOpen);
  int countHolders();
  void freeLater();

  dispatch::Queue& main_;
  double freeDelay_;
  int fd_ = -1;
  int wd_ = -1;
  std::string path_;  // canonical path of the node, as /proc/<pid>/fd links show it
  std::unique_ptr<QSocketNotifier> notifier_;
  bool wanted_ = false;
  int holders_ = 0;
  std::size_t eventsHandled_ = 0;
  std::size_t looks_ = 0;
  bool spacing_ = false;   // a look was made less than lookInterval ago
  bool lookDue_ = false;   // events came since: look when the interval ends
  bool openSeen_ = false;  // one of them was an open
  dispatch::WorkItem spacingTimer_;
  dispatch::WorkItem freeTimer_;
  dispatch::WorkItem retry_;
};

// Processes other than `self` with a file descriptor open on `canonicalPath`, looked up in `procRoot`.
int countOtherHolders(const std::string& canonicalPath, pid_t self, const std::string& procRoot = "/proc");

}  // namespace gestly::platform
