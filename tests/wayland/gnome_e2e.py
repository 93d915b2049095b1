#!/usr/bin/env python3
"""Gestly in a headless GNOME Shell session: with neither layer shell nor virtual keyboard there, the panel
becomes desktop notifications, and they reach GNOME Shell's notification service, each replacing the one
before; the focus stays on a terminal and Gestly maps no window besides its settings window.

usage: gnome_e2e.py GESTLY_DEMO [ACTIVATION_TOKEN_TOOL]

Run as root, the script makes a throw-away user like sway_e2e.py. GNOME Shell runs inside a private session
bus, which can start only GNOME's own services, and with a private system bus of the script's own."""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zlib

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


# What GNOME Shell starts on its session bus: its own helpers (notifications among them), the settings
# service gsettings writes through and the accessibility bus. No other desktop's notification daemon.
GNOME_SERVICES = ("org.gnome.", "ca.desrt.dconf", "org.a11y.")


def session_bus_names():
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
                         capture_output=True, text=True)
    return out.stdout


def gestly_notifications(monitor_text, with_times=False):
    """Gestly's Notify calls to the notification service as (replaces_id, summary, returned id or None),
    in order, with the call's wall-clock time after them when `with_times`. Calls the service forwards to
    GNOME Shell have a unique name as destination and are left out."""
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
            when = float(re.search(r"time=([\d.]+)", header).group(1))
            if uints and len(strings) >= 3:
                calls.append((sender, serial, int(uints[0]), strings[2], when))
        elif block.startswith("method return"):
            lines = block.strip().splitlines()
            destination = re.search(r"destination=(\S+)", header)
            reply = re.search(r"reply_serial=(\d+)", header)
            if destination and reply and len(lines) == 2 and lines[1].strip().startswith("uint32 "):
                replies[(destination.group(1), reply.group(1))] = int(lines[1].split()[1])
    return [(replaces, summary, replies.get((sender, serial))) + ((when,) if with_times else ())
            for sender, serial, replaces, summary, when in calls]


def closed_notifications(monitor_text):
    """The ids of the CloseNotification calls to the notification service, in order."""
    ids = []
    for block in re.split(r"\n(?=method call|method return|signal|error)", monitor_text):
        header = block.split("\n", 1)[0]
        if block.startswith("method call") and "member=CloseNotification" in header and \
                "destination=org.freedesktop.Notifications" in header:
            ids += [int(v) for v in re.findall(r"^\s*uint32 (\d+)", block, re.M)]
    return ids


def read_png(path):
    """(width, height, rows of (r, g, b) bytes) of an 8-bit RGB or RGBA PNG, as GNOME Shell writes them."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            channels = {2: 3, 6: 4}[colour]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(bytes(line) if channels == 3 else bytes(b for j, b in enumerate(line) if j % 4 != 3))
        previous = line
    return width, height, rows


# Where GNOME Shell 43 shows a banner: top centre, under the top bar (the clock there changes; left out).
BANNER_AREA = (390, 40, 500, 90)


def screenshot(path):
    """The banner's area of the screen through GNOME Shell's screenshot service (open to the test through
    the test extension); its pixels, or None."""
    x, y, w, h = BANNER_AREA
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell.Screenshot", "--object-path",
                          "/org/gnome/Shell/Screenshot", "--method", "org.gnome.Shell.Screenshot.ScreenshotArea",
                          str(x), str(y), str(w), str(h), "false", path], capture_output=True, text=True)
    if "true" not in out.stdout or not os.path.exists(path):
        return None
    return read_png(path)[2]


def differs(rows, baseline):
    """Whether a screenshot of the banner's area shows something the baseline does not (a banner)."""
    changed = 0
    for row, base in zip(rows, baseline):
        for i in range(0, min(len(row), len(base)), 12):  # every fourth pixel
            if abs(row[i] - base[i]) + abs(row[i + 1] - base[i + 1]) + abs(row[i + 2] - base[i + 2]) > 60:
                changed += 1
    return changed > 200


def shell_eval(script):
    """Runs JavaScript in GNOME Shell (open through the test extension) and returns its JSON answer."""
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                          "/org/gnome/Shell", "--method", "org.gnome.Shell.Eval", script],
                         capture_output=True, text=True)
    match = re.match(r"\(true, '(.*)'\)\s*$", out.stdout, re.S)
    if not match:
        return None
    try:
        # gdbus prints the answer as a GVariant string, which doubles each backslash.
        value = json.loads(match.group(1).replace("\\\\", "\\"))
        # Eval answers in JSON; a script that returns JSON text comes back encoded twice.
        return json.loads(value) if isinstance(value, str) else value
    except ValueError:
        return None


WINDOWS = ("JSON.stringify(global.get_window_actors().map(a => a.meta_window).map(w => "
           "({title: w.get_title(), pid: w.get_pid(), focus: w.has_focus(), wmclass: w.get_wm_class(), "
           "attention: w.demands_attention, workspace: w.get_workspace() ? w.get_workspace().index() : -1})))")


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
        extensions = os.path.join(os.environ["HOME"], ".local/share/gnome-shell/extensions")
        os.makedirs(extensions, exist_ok=True)
        probe = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gnome-test-extension")
        shutil.copytree(probe, os.path.join(extensions, "gestly-test@gestly"))
        subprocess.run(["gsettings", "set", "org.gnome.shell", "enabled-extensions",
                        "['ubuntu-appindicators@ubuntu.com', 'gestly-test@gestly']"], check=False)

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

        session.spawn(["foot", "--app-id", "foot", "sh", "-c", "sleep 120"])
        windows = lambda: shell_eval(WINDOWS) or []  # noqa: E731
        focus_foot = ("global.get_window_actors().map(a => a.meta_window).filter(w => w.get_wm_class() == 'foot')"
                      ".forEach(w => w.activate(global.get_current_time()))")

        def foot_focused():
            if any(w["wmclass"] == "foot" and w["focus"] for w in windows()):
                return True
            shell_eval(focus_foot)  # a headless shell does not always focus a new window; ask until it does
            return False

        if not common.wait_for(foot_focused, 20, 0.3):
            raise RuntimeError("foot did not start or has no focus: %s" % windows())
        # The session starts in the overview, and the shell's banner about the test extension's unsafe mode
        # stays until the pointer moves, holding back every later banner: out of the way, as a user would.
        shell_eval("imports.ui.main.overview.hide(); "
                   "imports.ui.main.messageTray.getSources().forEach(s => s.destroy())")
        time.sleep(1)

        log = open(os.path.join(session.work, "demo.log"), "w")
        child = session.spawn([demo, "--seconds", "2"], stdout=log, stderr=subprocess.STDOUT)
        # A first run opens the settings window: close it and give the focus back to the terminal.
        if not common.wait_for(lambda: any(w["pid"] == child.pid for w in windows()), 30):
            raise RuntimeError("Gestly's settings window did not appear; see " + log.name)
        shell_eval("global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() == %d)"
                   ".forEach(w => w.delete(global.get_current_time()))" % child.pid)
        common.wait_for(lambda: not any(w["pid"] == child.pid for w in windows()), 10)
        common.wait_for(foot_focused, 10, 0.3)
        focus_left = []
        strays = []

        def sent():
            with open(monitor_log.name) as f:
                return gestly_notifications(f.read())

        # The palm shows every 4 s; practice mode names it at each sighting. The banner's area is shot as
        # often as the shell allows; the pictures are read afterwards.
        shots_dir = os.path.join(session.work, "shots")
        os.makedirs(shots_dir)
        shots = []  # (start, end, path)
        baseline = screenshot(os.path.join(shots_dir, "baseline.png"))
        if baseline is None:
            raise RuntimeError("GNOME Shell's screenshot service did not answer")
        third_sent = []
        samples = []

        def watch():
            start = time.time()
            path = os.path.join(shots_dir, "%04d.png" % len(shots))
            if screenshot(path) is not None:
                shots.append((start, time.time(), path))
            if len(shots) % 3 == 0:
                samples.append(1)
                now = windows()
                focused = [w for w in now if w["focus"]]
                if not focused or focused[0]["wmclass"] != "foot":
                    focus_left.append(focused and focused[0]["title"])
                strays.extend(w["title"] for w in now if w["pid"] == child.pid)
            if not third_sent and len([n for n in sent() if "Open Palm" in n[1] and n[2]]) >= 3:
                third_sent.append(time.time())
            # Watched on until the third banner has had time to go.
            return third_sent and time.time() > third_sent[0] + 3.5

        common.wait_for(watch, 50, 0.0)
        with open(monitor_log.name) as f:
            monitor_text = f.read()
        timed = [n for n in gestly_notifications(monitor_text, with_times=True) if "Open Palm" in n[1]]
        closed = closed_notifications(monitor_text)
        pictures = [read_png(path)[2] for _, _, path in shots]
        gaps = [b[0] - a[0] for a, b in zip(shots, shots[1:])]
        print("info %d screenshots, one every %.2f s on average (longest gap %.2f s)" %
              (len(shots), sum(gaps) / max(1, len(gaps)), max(gaps or [0])), flush=True)
        keep = os.environ.get("GESTLY_SCREENSHOT_DIR")
        for number, (_, _, _, fired) in enumerate(timed[:3], 1):
            # What the area showed just before this fire is what it must show again once the banner has
            # gone: the picture taken at the start may still hold the closing settings window (seen: its
            # corner, so the area never matched it again).
            before = [i for i, (_, end, _) in enumerate(shots) if end < fired]
            reference = pictures[before[-1]] if before else baseline
            seen = [(start, end, path, differs(picture, reference))
                    for (start, end, path), picture in zip(shots, pictures)]
            shown = next((x for x in seen if x[0] >= fired and x[3]), None)
            gone = next((x for x in seen if shown and x[0] > shown[0] and not x[3]), None)
            shown_after = shown[1] - fired if shown else None
            gone_after = gone[1] - fired if gone else None
            print("info fire %d: banner seen %s s after the fire, gone %s s after" %
                  (number, "%.2f" % shown_after if shown else "never", "%.2f" % gone_after if gone else "never"),
                  flush=True)
            common.check(shown_after is not None and shown_after <= 0.5,
                         "fire %d: the banner is on screen within 0.5 s" % number, failures)
            common.check(gone_after is not None and gone_after <= 3.0,
                         "fire %d: the banner is gone within 3 s" % number, failures)
            if keep and shown and gone:
                shutil.copy(shown[2], os.path.join(keep, "gnome-fire%d-shown.png" % number))
                shutil.copy(gone[2], os.path.join(keep, "gnome-fire%d-gone.png" % number))
        returned = [n[2] for n in timed if n[2]]
        common.check(returned and all(i in closed for i in returned),
                     "each banner was withdrawn (ids %s, withdrawn %s)" % (returned, closed), failures)

        tool = os.environ.get("GESTLY_ACTIVATION_TOKEN_TOOL")
        if tool:
            hand_over(child, demo, tool, windows, foot_focused, failures)
        child.terminate()
        child.wait(10)
        log.close()
        palm = [n for n in sent() if "Open Palm" in n[1]]
        common.check(len(palm) >= 3, "Gestly sent %d notifications of the palm: %s" % (len(palm), palm), failures)
        common.check(all(n[2] for n in palm), "GNOME Shell's service answered each with an id", failures)
        common.check(not focus_left, "the focus stayed on the terminal in %d of %d samples (left to: %s)" %
                     (len(samples) - len(focus_left), len(samples), sorted(set(map(str, focus_left)))), failures)
        common.check(not strays, "no Gestly window besides the settings window (saw: %s)" % sorted(set(strays)),
                     failures)
        common.check_quiet(log, failures)
        if failures:
            with open(monitor_log.name) as f:
                print(f.read()[:4000])
        common.print_logs(log)
    finally:
        session.stop()
    return 1 if failures else 0


def hand_over(child, demo, tool, windows, foot_focused, failures):
    """A second launch asks the running one for its settings window; what GNOME does with the focus, with
    and without the launcher's activation token, is reported as measured."""
    env = dict(os.environ)
    env.pop("XDG_ACTIVATION_TOKEN", None)

    def launch(token):
        return subprocess.run([demo], env=dict(env, XDG_ACTIVATION_TOKEN=token) if token else env,
                              capture_output=True, timeout=30).returncode

    def settings_focused():
        return any(w["pid"] == child.pid and w["focus"] for w in windows())

    status = launch(None)
    shown = common.wait_for(lambda: any(w["pid"] == child.pid for w in windows()), 10)
    common.check(status == 0 and bool(shown), "a second launch exits 0 and the settings window is shown again",
                 failures)
    print("info the reopened window %s the focus without a token" %
          ("took" if common.wait_for(settings_focused, 5) else "did not take"), flush=True)
    common.wait_for(foot_focused, 10, 0.3)
    token = subprocess.run([tool], capture_output=True, text=True).stdout.strip()
    status = launch(token)
    common.check(status == 0, "a second launch with a token exits 0", failures)
    print("info with an activation token (%r) the open settings window %s the focus" %
          (token, "took" if common.wait_for(settings_focused, 5) else "did not take"), flush=True)
    launcher_cases(child, demo, windows, foot_focused, failures)


def launcher_cases(child, demo, windows, foot_focused, failures):
    """The second launch through the launcher, as `gio launch` starts it and as GNOME Shell's own app
    launching does (which gives a startup id), with the settings window behind the terminal and on another
    workspace: the window comes forward or asks for attention."""
    launcher = common.install_launcher(demo)

    def settings():
        return next((w for w in windows() if w["pid"] == child.pid), None)

    def forward_or_attention():
        window = settings()
        return window is not None and (window["focus"] or window["attention"])

    def outcome():
        window = settings() or {}
        return "took the focus" if window.get("focus") else \
            "asks for attention" if window.get("attention") else "did nothing"

    def shell_launch():
        shell_eval("imports.gi.Gio.DesktopAppInfo.new_from_filename('%s').launch([], "
                   "global.create_app_launch_context(global.display.get_current_time_roundtrip(), -1))" % launcher)

    def gio_launch():
        return common.launch_through_launcher(launcher).returncode == 0

    def workspace(index):
        shell_eval("global.workspace_manager.get_workspace_by_index(%d).activate(global.get_current_time())" % index)

    def forget_attention():
        # What an earlier launch asked for is not this one's answer.
        shell_eval("global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() == %d)"
                   ".forEach(w => w.unset_demands_attention())" % child.pid)
        return common.wait_for(lambda: not (settings() or {}).get("attention"), 5, 0.2)

    def move_settings(index):
        shell_eval("global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() == %d)"
                   ".forEach(w => w.change_workspace_by_index(%d, false))" % (child.pid, index))
        workspace(0)

    results = {}
    for how, launch in (("gio launch", gio_launch), ("GNOME Shell's launcher", shell_launch)):
        for where, index in (("behind the terminal", 0), ("on another workspace", 1)):
            common.wait_for(settings, 5)
            move_settings(index)
            common.wait_for(foot_focused, 10, 0.3)
            forget_attention()
            launch()
            common.wait_for(forward_or_attention, 10, 0.3)
            results[how + ", " + where] = outcome()
            common.check(forward_or_attention(), "%s, the settings window %s %s" %
                         (how, where, results[how + ", " + where]), failures)
            move_settings(0)
    return results


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--session":
        return in_session(sys.argv[2])
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    if len(sys.argv) == 3:
        os.environ["GESTLY_ACTIVATION_TOKEN_TOOL"] = os.path.abspath(sys.argv[2])
    for tool in ("gnome-shell", "dbus-monitor", "gsettings", "gdbus", "foot", "dbus-run-session"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return common.RESULT_SKIP
    demo = os.path.abspath(sys.argv[1])
    return common.run_session(demo, __file__, services=GNOME_SERVICES)


if __name__ == "__main__":
    sys.exit(main())
