"""Sends Gestly's control object a burst of calls on the session bus, as a flood of shortcut presses would.

Arguments: the method name and how many calls. Each call waits for its reply, so every call has reached
the program when this ends.
"""
import sys

from gi.repository import Gio

method, count = sys.argv[1], int(sys.argv[2])
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
for _ in range(count):
    bus.call_sync("io.github.gestly.Gestly", "/io/github/gestly/Gestly", "io.github.gestly.Gestly1", method,
                  None, None, Gio.DBusCallFlags.NO_AUTO_START, 10000, None)
