#!/usr/bin/env python3
"""Gestly in a headless GNOME Shell session: with neither layer shell nor virtual keyboard there, the panel
becomes desktop notifications, and they reach GNOME Shell's notification service, each replacing the one
before.

usage: gnome_e2e.py GESTLY_DEMO

Run as root, the script makes a throw-away user like sway_e2e.py. GNOME Shell runs inside a private session
bus and with a private system bus of the script's own."""

import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sway_e2e as common  # noqa: E402

SYSTEM_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""


def session_bus_names():
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
                         capture_output=True, text=True)
    return out.stdout


def gestly_notifications(monitor_text):
    """Gestly's Notify calls to the notification service as (replaces_id, summary, returned id or None),
    in order. Calls the service forwards to GNOME Shell have a unique name as destination and are left
    out."""
    calls = []
    replies = {}
    for block in re.split(r"\n(?=method call|method return|signal|error)", monitor_text):
        header = block.split("\n", 1)[0]
        if block.startswith("method call") and "member=Notify" in header and \
                "destination=org.freedesktop.Notifications" in header:
            uints = re.findall(r"^\s*uint32 (\d+)", block, re.M)
            strings = re.findall(r'^\s*string "(.*)"', block, re.M)
            sender = re.search(r"sender=(\S+)", header).group(1)
            serial = re.search(r" serial=(\d+)", header).group(1)
            if uints and len(strings) >= 3:
                calls.append((sender, serial, int(uints[0]), strings[2]))
        elif block.startswith("method return"):
            lines = block.strip().splitlines()
            destination = re.search(r"destination=(\S+)", header)
            reply = re.search(r"reply_serial=(\d+)", header)
            if destination and reply and len(lines) == 2 and lines[1].strip().startswith("uint32 "):
                replies[(destination.group(1), reply.group(1))] = int(lines[1].split()[1])
    return [(replaces, summary, replies.get((sender, serial))) for sender, serial, replaces, summary in calls]


def in_session(demo):
    failures = []
    session = common.Session(demo)
    try:
        system_socket = os.path.join(session.work, "system_bus_socket")
        config = os.path.join(session.work, "system-bus.conf")
        with open(config, "w") as f:
            f.write(SYSTEM_BUS_CONFIG % system_socket)
        session.spawn(["dbus-daemon", "--config-file=" + config, "--nofork"])
        if not common.wait_for(lambda: os.path.exists(system_socket), 10):
            raise RuntimeError("the private system bus did not start")
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + system_socket
        os.environ.pop("DISPLAY", None)
        os.environ.update(XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="GNOME")
        # The AppIndicator extension (Debian's uuid), when installed, gives the session a tray.
        subprocess.run(["gsettings", "set", "org.gnome.shell", "disable-user-extensions", "false"], check=False)
        subprocess.run(["gsettings", "set", "org.gnome.shell", "enabled-extensions",
                        "['ubuntu-appindicators@ubuntu.com']"], check=False)

        display = "gestly-wayland-0"
        shell_log = open(os.path.join(session.work, "gnome-shell.log"), "w")
        session.spawn(["gnome-shell", "--headless", "--wayland", "--wayland-display", display,
                       "--virtual-monitor", "1280x800"], stdout=shell_log, stderr=subprocess.STDOUT)
        socket = os.path.join(session.runtime, display)
        ready = common.wait_for(lambda: os.path.exists(socket) and
                                "org.freedesktop.Notifications" in session_bus_names(), 60, 0.5)
        if not ready:
            shell_log.flush()
            with open(shell_log.name) as f:
                print(f.read()[-3000:])
            print("runtime folder:", os.listdir(session.runtime), "\nsession bus:", session_bus_names())
            raise RuntimeError("GNOME Shell did not start")
        os.environ["WAYLAND_DISPLAY"] = display
        tray = common.wait_for(lambda: "org.kde.StatusNotifierWatcher" in session_bus_names(), 10, 0.5)
        print("tray (the AppIndicator extension's StatusNotifierWatcher): %s" % bool(tray), flush=True)

        monitor_log = open(os.path.join(session.work, "monitor.log"), "w")
        session.spawn(["dbus-monitor", "--session", "interface='org.freedesktop.Notifications'",
                       "type='method_return'"], stdout=monitor_log, stderr=subprocess.STDOUT)
        time.sleep(1)

        log = open(os.path.join(session.work, "demo.log"), "w")
        child = session.spawn([demo, "--seconds", "2"], stdout=log, stderr=subprocess.STDOUT)

        def sent():
            with open(monitor_log.name) as f:
                return gestly_notifications(f.read())

        # The palm shows every 4 s; practice mode names it at each sighting.
        common.wait_for(lambda: len([n for n in sent() if "Open Palm" in n[1] and n[2]]) >= 3, 40, 0.5)
        child.terminate()
        child.wait(10)
        log.close()
        palm = [n for n in sent() if "Open Palm" in n[1]]
        common.check(len(palm) >= 3, "Gestly sent %d notifications of the palm: %s" % (len(palm), palm), failures)
        common.check(all(n[2] for n in palm), "GNOME Shell's service answered each with an id", failures)
        # Each notification after the first replaces the one before it.
        common.check(len(palm) >= 2 and palm[0][0] == 0 and
                     all(later[0] == earlier[2] for earlier, later in zip(palm, palm[1:])),
                     "each notification replaces the one before", failures)
        if failures:
            with open(monitor_log.name) as f:
                print(f.read()[:4000])
        common.print_logs(log)
    finally:
        session.stop()
    return 1 if failures else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--session":
        return in_session(sys.argv[2])
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("gnome-shell", "dbus-monitor", "gsettings", "dbus-run-session"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return common.RESULT_SKIP
    demo = os.path.abspath(sys.argv[1])
    if os.geteuid() == 0:
        return common.as_root(demo, script=__file__)
    return common.run_unprivileged(demo, __file__)


if __name__ == "__main__":
    sys.exit(main())
