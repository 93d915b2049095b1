// Whether Gestly opens at login, and switching it. Main thread; the settings window and the shell's
// live status read it.
#pragma once

namespace gestly::ui {

class LoginItem {
 public:
  virtual ~LoginItem() = default;
  [[nodiscard]] virtual bool isEnabled() const = 0;
  // Returns false when the change could not be made.
  virtual bool setEnabled(bool enabled) = 0;
};

}  // namespace gestly::ui
