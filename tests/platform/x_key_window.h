// A plain X window that takes the keyboard focus and records the key events it receives, on a connection
// of its own. For tests of synthetic key posting on a private X server.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <array>
#include <vector>

#include "support.h"

namespace gestly::testing {

struct KeyEvent {
  bool press = false;
  unsigned keycode = 0;
  unsigned state = 0;  // modifier state before the event
};

class XKeyWindow {
 public:
  XKeyWindow() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
    XMapWindow(display_, window_);
    XSync(display_, False);
    mapped_ = waitFor([](const XEvent& e) { return e.type == MapNotify; });
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
    focused_ = waitFor([](const XEvent& e) { return e.type == FocusIn; });
  }
  ~XKeyWindow() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XKeyWindow(const XKeyWindow&) = delete;
  XKeyWindow& operator=(const XKeyWindow&) = delete;

  [[nodiscard]] bool ready() const { return display_ != nullptr && mapped_ && focused_; }
  Display* display() { return display_; }

  // Presses or releases a key as the user would, from this connection.
  void fake(unsigned keycode, bool press) {
    XTestFakeKeyEvent(display_, keycode, press ? True : False, CurrentTime);
    XSync(display_, False);
  }

  // Every key event up to and including the release of `sentinel`, which the test posts itself after
  // the events under test: whatever came in between is all the window received.
  std::vector<KeyEvent> eventsUntilSentinel(unsigned sentinel = 9 /* Escape */) {
    fake(sentinel, true);
    fake(sentinel, false);
    std::vector<KeyEvent> events;
    waitFor([&](const XEvent& e) {
      if (e.type != KeyPress && e.type != KeyRelease) return false;
      if (e.xkey.keycode == sentinel) return e.type == KeyRelease;
      events.push_back({e.type == KeyPress, e.xkey.keycode, e.xkey.state});
      return false;
    });
    return events;
  }

  bool isDown(unsigned keycode) {
    std::array<char, 32> keys{};
    XQueryKeymap(display_, keys.data());
    return (keys[keycode / 8] >> (keycode % 8)) & 1;
  }

 private:
  template <typename Predicate>
  bool waitFor(Predicate done) {
    bool found = false;
    waitUntil([&] {
      while (!found && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        found = done(event);
      }
      return found;
    });
    return found;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  bool mapped_ = false;
  bool focused_ = false;
};

}  // namespace gestly::testing
