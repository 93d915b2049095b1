// Synthetic key strokes on Linux: XTest on X11, a uinput virtual keyboard on Wayland (the compositor's own
// virtual keyboard, virtual_keyboard_key_path.h, comes first where offered), and the poster the action
// runner uses, which tries them in the order the session calls for.
//
// The factory builds one SystemKeyPoster at start-up; it and its paths live on the main thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "actions/key_poster.h"
#include "settings/settings.h"

struct _XDisplay;  // Xlib's Display, kept out of headers for its macros
struct libevdev;
struct libevdev_uinput;

namespace gestly::platform {

// One way of delivering keys.
class KeyPath {
 public:
  virtual ~KeyPath() = default;
  virtual bool usable() = 0;
  virtual void post(const settings::KeyStroke& stroke) = 0;
};

// XTest on an X display of its own connection. The stroke's modifiers are pressed around the key and
// released after it; modifiers the user holds that the stroke does not name are released for the moment
// and pressed again afterwards, so the application sees exactly the stroke.
class XTestKeyPath final : public KeyPath {
 public:
  // The display named by DISPLAY when `display` is empty. Unusable when it cannot be opened or lacks XTEST.
  explicit XTestKeyPath(const std::string& display = {});
  ~XTestKeyPath() override;
  XTestKeyPath(const XTestKeyPath&) = delete;
  XTestKeyPath& operator=(const XTestKeyPath&) = delete;

  bool usable() override { return xtest_; }
  void post(const settings::KeyStroke& stroke) override;

 private:
  _XDisplay* display_ = nullptr;
  bool xtest_ = false;
};

// A virtual keyboard made through uinput. Usable while the device node is writable (or the keyboard
// exists already). The keyboard is made on first need and kept, since a compositor takes a moment to
// adopt a new device. Modifiers held on other keyboards cannot be lifted from here.
class UinputKeyPath final : public KeyPath {
 public:
  explicit UinputKeyPath(std::filesystem::path device = "/dev/uinput");
  ~UinputKeyPath() override;
  UinputKeyPath(const UinputKeyPath&) = delete;
  UinputKeyPath& operator=(const UinputKeyPath&) = delete;

  bool usable() override;
  void post(const settings::KeyStroke& stroke) override;
  // Makes the virtual keyboard now when the node is writable, so it is known before the first stroke.
  bool prepare();

 private:
  std::filesystem::path device_;
  int fd_ = -1;
  libevdev* evdev_ = nullptr;
  libevdev_uinput* uinput_ = nullptr;
};

// One path while it is usable, then another: the Wayland virtual keyboard while Gestly's connection holds,
// then uinput where it can be had.
class FallbackKeyPath final : public KeyPath {
 public:
  FallbackKeyPath(std::unique_ptr<KeyPath> first, std::unique_ptr<KeyPath> then);
  bool usable() override;
  void post(const settings::KeyStroke& stroke) override;

 private:
  std::unique_ptr<KeyPath> first_;
  std::unique_ptr<KeyPath> then_;
};

// The action runner's poster: the X11 path answers the log line's "accessibility", the other path (uinput or
// the Wayland virtual keyboard) its "postEvent"; the first usable one posts. Either may be absent (then it
// answers false).
class SystemKeyPoster final : public actions::KeyPoster {
 public:
  SystemKeyPoster(std::unique_ptr<KeyPath> x11, std::unique_ptr<KeyPath> uinput, bool preferUinput = false);

  bool available() override;
  actions::KeyAccess access() override;
  void post(const settings::KeyStroke& stroke) override;

 private:
  std::unique_ptr<KeyPath> x11_;
  std::unique_ptr<KeyPath> uinput_;
  bool preferUinput_;
};

}  // namespace gestly::platform
