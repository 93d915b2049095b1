// Keeps the mouse wheel from changing settings while the user scrolls the form.
//
// A combo box, slider or spin box that sits under the pointer would otherwise take every wheel notch
// meant for the scroll area and save a new value with it. Guarded controls take the wheel only once
// they have the keyboard focus (a click or Tab gives it; the wheel itself never does); without it the
// wheel goes on to the scroll area around them. The guard is a child of the widget it was installed on
// and lives as long as that widget. Main thread.
#pragma once

class QWidget;

namespace gestly::ui {

// Guards every combo box, slider and spin box inside `root` (scroll bars stay as they are).
void guardWheel(QWidget* root);

}  // namespace gestly::ui
