// The command-line side of remote control: `gestly --pause 15m` and its siblings call the Gestly already
// running through its session-bus interface (platform/control/dbus_control.h) and exit.
//
// Runs in the short-lived client process, on its main thread, before any program object exists. Every bus
// call has a short deadline, and a watchdog thread ends the process ("Gestly did not answer") when the
// bus itself does not answer; no bus is ever started for the command.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace gestly::platform {

// For main(): -1 when the arguments hold no option of Gestly's own (start the program as usual); otherwise
// the exit status after carrying the command out: 0 done, 1 no running Gestly, it did not answer in time
// or it answered with an error, 2 bad arguments (a message and the usage line on standard error).
// `version` is what --version prints after "gestly ". Makes its own QCoreApplication when the bus is
// needed and none exists.
int runControlCommand(int argc, char** argv, std::string_view version);

// The same with the arguments after the program name and the two output streams given.
int runControlCommand(const std::vector<std::string>& args, std::string_view version, std::ostream& out,
                      std::ostream& err);

}  // namespace gestly::platform
