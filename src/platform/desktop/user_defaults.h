// The one user default Gestly has: "verbose", which turns on a log line for every analysed frame with hands.
//
// Stored as the key `verbose` of the [General] group in $XDG_CONFIG_HOME/Gestly/Gestly.conf (~/.config when
// unset), the INI file Qt's settings write for organisation and application "Gestly". Read once at start
// and handed to the camera watcher; any thread.
#pragma once

#include <filesystem>
#include <string_view>

namespace gestly::platform {

// The file the default lives in.
std::filesystem::path defaultsFile();
// The value of `verbose` in INI text, read as Qt reads a boolean: false when absent, empty, "0" or "false".
bool parseVerbose(std::string_view iniText);
// parseVerbose of defaultsFile(); false when the file cannot be read.
bool readVerboseDefault();

}  // namespace gestly::platform
