// What assistive technology (a screen reader, a switch device, AT-SPI) sees of a Switch: a check box
// with its name and checked state, whose one action, "Toggle", works like a click, so that the settings
// written on a click are written too. Qt's own button interface toggles without a click, which would move
// the switch and change no setting. Likewise a SecondsSlider reads in seconds ("0.5 seconds"), not in
// its steps. Main thread, installed once for the application.
#pragma once

namespace gestly::ui {

// Makes every Switch and SecondsSlider use the interfaces above; safe to call more than once.
void installSwitchAccess();

}  // namespace gestly::ui
