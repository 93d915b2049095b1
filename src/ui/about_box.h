// The "About Gestly" box: the version, what the program is, and where its hand models come from and under
// which licence. Opened from the tray menu and from the settings window; modal while it shows, deleted when
// closed. Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class QWidget;

namespace gestly::ui {

// The box's text, one paragraph a line: the version line, what Gestly does, the models' origin and
// licence with the licence file's place (`models`/LICENSE).
std::string aboutText(std::string_view version, const std::filesystem::path& models);

// Shows the box over `parent` (none: centred on the screen) and returns at once.
void showAboutBox(QWidget* parent, std::string_view version);

}  // namespace gestly::ui
