// Open at login through the XDG autostart entry $XDG_CONFIG_HOME/autostart/gestly.desktop.
//
// Enabled means the entry exists and is neither Hidden nor switched off with X-GNOME-Autostart-enabled.
// Switching writes the whole entry again (atomically) with both keys, so a desktop that reads either one
// agrees. Main thread; no state beyond the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace gestly::platform {

class AutostartLoginItem final {
 public:
  // `file` is the desktop entry; `executable` the program it starts.
  AutostartLoginItem(std::filesystem::path file, std::filesystem::path executable);

  [[nodiscard]] bool isEnabled() const;
  // Returns false when the change could not be made.
  bool setEnabled(bool enabled);

  // $XDG_CONFIG_HOME/autostart/gestly.desktop, or ~/.config/autostart/gestly.desktop when the variable is
  // unset, empty or relative.
  static std::filesystem::path defaultFile();

 private:
  std::filesystem::path file_;
  std::filesystem::path executable_;
};

// The whole desktop entry for `executable`, or nothing when the path cannot be written in an Exec key.
std::optional<std::string> autostartEntry(const std::filesystem::path& executable, bool enabled);

}  // namespace gestly::platform
