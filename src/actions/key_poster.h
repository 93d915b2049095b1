// The door through which a key action reaches the focused application: synthetic key presses.
//
// The platform area implements KeyPoster (XTest on X11, a uinput keyboard on Wayland); tests use a fake.
// Called on the main thread only.
#pragma once

#include "settings/settings.h"

namespace gestly::actions {

// Which of the two ways of posting keys is usable, each asked afresh.
struct KeyAccess {
  bool x11 = false;     // XTest on the X display
  bool uinput = false;  // a writable /dev/uinput
  friend bool operator==(const KeyAccess&, const KeyAccess&) = default;
};

class KeyPoster {
 public:
  virtual ~KeyPoster() = default;
  // Whether a stroke posted now would reach the focused application (either way works).
  virtual bool available() = 0;
  virtual KeyAccess access() = 0;
  // Presses and releases the stroke's key with exactly the stroke's four modifiers held, then puts the
  // keyboard back as it was. A key the encoding cannot name is skipped silently.
  virtual void post(const settings::KeyStroke& stroke) = 0;
};

}  // namespace gestly::actions
