"""A stand-in desktop notification server for the end-to-end test.

Owns org.freedesktop.Notifications on the session bus and appends each notice it is sent to the file
named by its only argument, one line each: the summary, a tab, the body.
"""
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>
"""

log_path = sys.argv[1]
notices = 0


def on_call(connection, sender, path, interface, method, parameters, invocation):
    global notices
    if method == "Notify":
        args = parameters.unpack()
        with open(log_path, "a", encoding="utf-8") as log:
            log.write(f"{args[3]}\t{args[4]}\n")
        notices += 1
        invocation.return_value(GLib.Variant("(u)", (notices,)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    else:
        invocation.return_value(GLib.Variant("(ssss)", ("fake", "gestly-tests", "1", "1.2")))


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object("/org/freedesktop/Notifications", info, on_call, None, None)


def on_name(connection, name):
    with open(log_path, "a", encoding="utf-8") as log:
        log.write("ready\n")


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, on_bus,
                 on_name, lambda *_: sys.exit(1))
GLib.MainLoop().run()
