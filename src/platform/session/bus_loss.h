// Keeping Gestly alive when a message bus goes away.
//
// GLib's shared connections to the session and system buses end the whole process (SIGTERM) when their bus
// closes; GSettings and GIO's URL launching open them behind our back. keepRunningWithoutBuses() opens both
// once, early, turns that off, and keeps them: everything later handed the same shared connection then
// lives on without the bus. What used it goes without (URL handlers are started directly, preferences come
// from their local store). Qt's own D-Bus connections never end the process; the session monitor reconnects
// its own.
//
// A bus that takes the connection but does not answer within 2 s (its daemon stopped) is given up on and
// logged. For the session bus, its address is then hidden from this process until
// restoreSessionBusAddress(), which start-up calls once every piece has made its connections: those fail
// at once instead of holding start-up, and the program runs without the session bus for the rest of its
// run. Commands started afterwards see the address again.
//
// The main thread calls keepRunningWithoutBuses() once at start-up, before anything else talks D-Bus. A
// lost bus is logged once, by whoever notices first, through noteBusLost; noteBusReturned makes the next
// loss worth a line again. Both are safe from any thread.
#pragma once

#include <string_view>

namespace gestly::platform {

void keepRunningWithoutBuses();
void restoreSessionBusAddress();

// `bus` is "session" or "system".
void noteBusLost(std::string_view bus);
void noteBusReturned(std::string_view bus);

}  // namespace gestly::platform
