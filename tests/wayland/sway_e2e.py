#!/usr/bin/env python3
"""Gestly in a headless sway session: the panel never takes the keyboard focus and is never a window,
a Press Key action types into the focused terminal through the Wayland virtual keyboard, and a second
launch with an activation token brings the running one's settings window to the focus.

usage: sway_e2e.py GESTLY_DEMO [ACTIVATION_TOKEN_TOOL]

Sway will not run as root: run as root, the script makes a throw-away user with a runtime folder of its
own, runs the session as that user and removes the user at the end. The session runs inside a private
session bus, which can start none of the machine's services."""

import fcntl
import glob
import json
import os
import re
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import time

RESULT_SKIP = 77  # ctest SKIP_RETURN_CODE


def wait_for(condition, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


# Sessions of two test runs at once (the main and asan builds, say) touch the same folders' ACLs; each holds
# this lock while it changes them, so one's clean-up never strips the entry the other still needs.
ACL_LOCK = os.path.join(tempfile.gettempdir(), "gestly-e2e-acl.lock")


def grant_traversal(name, paths, granted):
    """The throw-away user must reach the scripts, the build and the models, which may sit under a folder
    others cannot enter (`mktemp -d` makes it 0700). Each such folder on the way gets an ACL entry that
    lets that one user pass through; `granted` collects what revoke_traversal undoes."""
    with open(ACL_LOCK, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for path in paths:
            folder = os.path.abspath(path)
            if not os.path.isdir(folder):
                folder = os.path.dirname(folder)
            while True:
                if not os.stat(folder).st_mode & stat.S_IXOTH and folder not in granted:
                    subprocess.run(["setfacl", "-m", "u:%s:x" % name, folder], check=True)
                    granted.append(folder)
                parent = os.path.dirname(folder)
                if parent == folder:
                    break
                folder = parent


def revoke_traversal(name, granted):
    with open(ACL_LOCK, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for folder in granted:
            subprocess.run(["setfacl", "-x", "u:%s" % name, folder], check=False)
            # Adding the entry made a mask too; once no named entry is left, the mask goes, and with it
            # the folder's access ACL. Default entries, which new files inherit, are left as they were.
            entries = subprocess.run(["getfacl", "--absolute-names", "--omit-header", "--access", folder],
                                     capture_output=True, text=True, check=False).stdout.split()
            if not any(e.count(":") == 2 and e.split(":")[1] for e in entries):
                subprocess.run(["setfacl", "-x", "m::", folder], check=False)


def write_bus_config(folder, services=()):
    """Writes the session bus configuration of tests/support/session-bus.conf.in into `folder` and returns
    its path. Its only service folder is one of its own, holding links to the machine's services whose bus
    names start with one of `services`: a session needs the desktop's own services, but an installed
    notification daemon of another desktop (dunst, mako, ...) must not be started in the test's place."""
    own = os.path.join(folder, "bus-services")
    os.makedirs(own, exist_ok=True)
    data_dirs = os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"
    for base in [os.path.join(d, "dbus-1", "services") for d in data_dirs.split(":") if d]:
        for path in sorted(glob.glob(os.path.join(base, "*.service"))):
            with open(path, errors="replace") as f:
                name = re.search(r"^Name=(\S+)", f.read(), re.M)
            link = os.path.join(own, os.path.basename(path))
            if name and name.group(1).startswith(tuple(services)) and not os.path.lexists(link):
                os.symlink(path, link)
    template = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "session-bus.conf.in")
    with open(template) as f:
        text = f.read().replace("@SERVICE_DIR@", own)
    config = os.path.join(folder, "session-bus.conf")
    with open(config, "w") as f:
        f.write(text)
    return config


def as_root(demo, script=__file__, extra_env=(), services=()):
    """Makes a throw-away user and runs `script --session demo` as it inside a private session bus that can
    start only `services` (see write_bus_config); returns the session's exit status."""
    name = "gestly-e2e-%d" % os.getpid()
    home = tempfile.mkdtemp(prefix="gestly-wayland-")
    subprocess.run(["useradd", "--no-create-home", "--home-dir", home, "--shell", "/bin/sh", name],
                   check=True)
    granted = []
    try:
        user = pwd.getpwnam(name)
        os.chown(home, user.pw_uid, user.pw_gid)
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        os.chown(runtime, user.pw_uid, user.pw_gid)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "USER": name,
               "XDG_RUNTIME_DIR": runtime, "LANG": "C.UTF-8"}
        # The sanitizer options of the run reach the session too.
        for keep in ("GESTLY_MODELS_DIR", "GESTLY_TEST_DATA", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                     "TSAN_OPTIONS") + tuple(extra_env):
            if keep in os.environ:
                env[keep] = os.environ[keep]
        reached = [script, __file__, demo] + [
            value for key, value in env.items() if key.startswith("GESTLY_") and os.path.exists(value)]
        grant_traversal(name, reached, granted)
        command = ["setpriv", "--reuid", str(user.pw_uid), "--regid", str(user.pw_gid), "--init-groups",
                   "--reset-env", "--", "env"] + ["%s=%s" % item for item in env.items()] + [
                   "dbus-run-session", "--config-file=" + write_bus_config(home, services), "--",
                   "/usr/bin/python3", os.path.abspath(script), "--session", demo]
        return subprocess.run(command).returncode
    finally:
        revoke_traversal(name, granted)
        subprocess.run(["userdel", name], check=False)
        shutil.rmtree(home, ignore_errors=True)


def run_session(demo, script, services=()):
    """Runs `script --session demo` in a session of its own: as a throw-away user when run as root, else
    as this user with a private home, runtime folder and bus, on which only the machine's `services` can be
    started (see write_bus_config). Returns the session's exit status."""
    # Under AddressSanitizer the leak check is off in the session: at exit Mesa's EGL driver, which Qt loads
    # on Wayland, is unloaded with a block still held, and a leak from an unloaded library has no name a
    # suppression could match. The same program is leak-checked on X11.
    if "ASAN_OPTIONS" in os.environ:
        os.environ["ASAN_OPTIONS"] += ":detect_leaks=0"
    if os.geteuid() == 0:
        return as_root(demo, script, extra_env=("GESTLY_ACTIVATION_TOKEN_TOOL", "GESTLY_SCREENSHOT_DIR"),
                       services=services)
    with tempfile.TemporaryDirectory(prefix="gestly-wayland-") as home:
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime)
        return subprocess.run(["dbus-run-session", "--config-file=" + write_bus_config(home, services), "--",
                               "/usr/bin/python3", os.path.abspath(script), "--session", demo], env=env).returncode


class Session:
    def __init__(self, demo):
        self.demo = demo
        self.runtime = os.environ["XDG_RUNTIME_DIR"]
        self.work = tempfile.mkdtemp(prefix="session-", dir=os.environ["HOME"])
        # The demo keeps its settings and log in a fresh temporary folder: under the session's, so they go
        # with it.
        os.environ["TMPDIR"] = self.work
        self.children = []
        self.sway_log = open(os.path.join(self.work, "sway.log"), "w")

    def start_sway(self):
        config = os.path.join(self.work, "sway.conf")
        with open(config, "w") as f:
            f.write("output * resolution 1280x800\nfocus_on_window_activation focus\n")
        env = dict(os.environ, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman",
                   XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="sway")
        env.pop("DISPLAY", None)
        before = set(glob.glob(os.path.join(self.runtime, "wayland-*")))
        self.spawn(["sway", "-c", config], env=env, stdout=self.sway_log, stderr=subprocess.STDOUT)
        socket = wait_for(lambda: [s for s in glob.glob(os.path.join(self.runtime, "wayland-*"))
                                   if s not in before and not s.endswith(".lock")], 20)
        ipc = wait_for(lambda: glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock")), 20)
        if not socket or not ipc:
            raise RuntimeError("sway did not start; see " + self.sway_log.name)
        os.environ.update(WAYLAND_DISPLAY=os.path.basename(socket[0]), SWAYSOCK=ipc[0],
                          XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="sway")
        os.environ.pop("DISPLAY", None)

    def spawn(self, argv, **kwargs):
        child = subprocess.Popen(argv, **kwargs)
        self.children.append(child)
        return child

    def tree(self):
        out = subprocess.run(["swaymsg", "-t", "get_tree", "-r"], capture_output=True, text=True, check=True)
        return json.loads(out.stdout)

    def windows(self):
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.tree())
        return found

    def focused(self):
        return next((w for w in self.windows() if w.get("focused")), None)

    def swaymsg(self, command):
        subprocess.run(["swaymsg", command], capture_output=True, check=False)

    def stop(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(5)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()


def panel_visible():
    """Whether the top centre of the screen shows the panel's white text (a grim screenshot): the terminal
    underneath is dark and empty there."""
    out = subprocess.run(["grim", "-t", "ppm", "-g", "440,0 400x80", "-"], capture_output=True)
    if out.returncode != 0:
        return False
    data = out.stdout
    # P6 header: magic, width, height, maxval, each followed by whitespace.
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pixels = data[pos + 1:]
    white = 0
    for i in range(0, len(pixels) - 2, 3):
        if pixels[i] > 200 and pixels[i + 1] > 200 and pixels[i + 2] > 200:
            white += 1
    return white > 40


def gestly_windows(session, gestly_pid):
    return [w for w in session.windows() if w.get("pid") == gestly_pid]


def run_demo(session, demo_args, log_name):
    log = open(os.path.join(session.work, log_name), "w")
    child = session.spawn([session.demo, "--seconds", "2"] + demo_args, stdout=log, stderr=subprocess.STDOUT)
    # Without a tray (sway has none) Gestly opens its settings window: close it again and give the focus
    # back to the terminal.
    settings = wait_for(lambda: gestly_windows(session, child.pid), 30)
    if not settings:
        raise RuntimeError("Gestly's settings window did not appear; see " + log.name)
    session.swaymsg("[pid=%d] kill" % child.pid)
    wait_for(lambda: not gestly_windows(session, child.pid), 10)
    session.swaymsg("[app_id=foot] focus")
    return child, log


def print_logs(log):
    """The demo's output and the program log it names."""
    with open(log.name) as f:
        text = f.read()
    print(text, flush=True)
    for line in text.splitlines():
        if " log in " in line:
            path = line.split(" log in ", 1)[1].strip()
            if os.path.exists(path):
                with open(path) as f:
                    print("--- " + path + "\n" + f.read(), flush=True)


def program_log(log):
    """The program log the demo's output names, as text ("" when there is none)."""
    with open(log.name) as f:
        for line in f.read().splitlines():
            if " log in " in line:
                path = line.split(" log in ", 1)[1].strip()
                if os.path.exists(path):
                    with open(path) as g:
                        return g.read()
    return ""


def check_quiet(log, failures):
    """Nothing on the demo's stderr from Qt's plumbing (such as the X11 tray's signal on Wayland)."""
    with open(log.name) as f:
        noise = [line for line in f.read().splitlines() if "QObject::" in line]
    check(not noise, "no Qt warnings on stderr (saw: %s)" % noise, failures)


def check(condition, message, failures):
    print(("ok   " if condition else "FAIL ") + message, flush=True)
    if not condition:
        failures.append(message)


LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                        "io.github.gestly.Gestly.desktop")


def install_launcher(demo):
    """Gestly's desktop launcher, installed for the session's user with the demo as its program; returns
    its path, for `gio launch`, which starts it as a desktop's launcher does."""
    folder = os.path.join(os.environ["HOME"], ".local", "share", "applications")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "io.github.gestly.Gestly.desktop")
    with open(LAUNCHER) as f:
        text = f.read()
    with open(path, "w") as f:
        f.write(re.sub(r"^Exec=.*$", "Exec=" + demo, text, flags=re.M))
    return path


def launch_through_launcher(launcher):
    """`gio launch` of the installed launcher; it returns once the program has started, so the second
    Gestly's exit is waited for by the caller."""
    env = dict(os.environ)
    env.pop("XDG_ACTIVATION_TOKEN", None)
    env.pop("DESKTOP_STARTUP_ID", None)
    return subprocess.run(["gio", "launch", launcher], env=env, capture_output=True, text=True, timeout=30)


def launcher_cases(session, child, failures):
    """The second launch through the launcher, with the settings window behind the terminal and then on
    another workspace: the window comes forward or is marked urgent."""
    launcher = install_launcher(session.demo)

    def settings():
        return next((w for w in gestly_windows(session, child.pid)), None)

    def forward_or_urgent():
        window = settings()
        return window is not None and (window.get("focused") or window.get("urgent"))

    def outcome():
        window = settings() or {}
        return "took the focus" if window.get("focused") else "was marked urgent" if window.get("urgent") else \
            "did nothing"

    def case(name, arrange, tidy, required=True):
        """Arranges the windows with sway commands, launches, and reports what became of the window."""
        for command in arrange:
            session.swaymsg(command)
        session.swaymsg("[app_id=foot] focus")
        wait_for(lambda: (session.focused() or {}).get("app_id") == "foot", 5)
        launched = launch_through_launcher(launcher)
        ok = launched.returncode == 0 and wait_for(forward_or_urgent, 10 if required else 3)
        results[name] = outcome()
        message = "through the launcher, the settings window %s %s" % (name, results[name])
        if required:
            check(bool(ok), message, failures)
        else:
            print("info " + message, flush=True)
        for command in tidy + ["[pid=%d] urgent disable" % child.pid]:
            session.swaymsg(command)

    results = {}
    # Behind the terminal: the two are tabs of one workspace, the terminal's in front.
    case("behind the terminal", ["layout tabbed"], [])
    # Behind a full-screen terminal sway lets nothing else take the focus, and a client cannot mark its
    # own window urgent: measured, not required.
    case("behind a full-screen terminal", ["[app_id=foot] fullscreen enable"],
         ["[app_id=foot] fullscreen disable", "layout splith"], required=False)
    case("on another workspace", ["[pid=%d] move container to workspace 2" % child.pid, "workspace 1"],
         ["[pid=%d] move container to workspace 1" % child.pid, "workspace 1"])
    return results


def hand_over(session, tool, failures):
    child, log = run_demo(session, [], "demo-hand-over.log")
    env = dict(os.environ)
    env.pop("XDG_ACTIVATION_TOKEN", None)

    def second_launch(token):
        launch_env = dict(env, XDG_ACTIVATION_TOKEN=token) if token else env
        return subprocess.run([session.demo], env=launch_env, capture_output=True, timeout=30).returncode

    def settings_focused():
        focused = session.focused()
        return focused is not None and focused.get("pid") == child.pid

    def terminal_focused():
        session.swaymsg("[app_id=foot] focus")
        return wait_for(lambda: (session.focused() or {}).get("app_id") == "foot", 5)

    try:
        # The window is closed: shown again, a new window, which sway focuses on its own.
        status = second_launch(None)
        shown = wait_for(lambda: gestly_windows(session, child.pid), 10)
        check(status == 0 and bool(shown), "a second launch exits 0 and the settings window is shown again",
              failures)
        print("info the reopened window %s the focus without a token" %
              ("took" if wait_for(settings_focused, 5) else "did not take"), flush=True)

        # The window is open behind the terminal: without a token sway leaves the focus where it is.
        terminal_focused()
        second_launch(None)
        time.sleep(1)  # nothing to wait for: the focus is expected to stay
        print("info without a token the focus %s" %
              ("moved to the settings window" if settings_focused() else "stayed on the terminal"), flush=True)

        # With the token the launcher would give it: the running one activates its window.
        terminal_focused()
        token = subprocess.run([tool], capture_output=True, text=True, check=True).stdout.strip()
        status = second_launch(token)
        check(status == 0 and bool(wait_for(settings_focused, 10)),
              "with an activation token the settings window takes the focus (token %r)" % token, failures)

        launcher_cases(session, child, failures)
    finally:
        child.terminate()
        child.wait(10)
        log.close()
    if failures:
        print_logs(log)


def in_session(demo):
    session = Session(demo)
    failures = []
    try:
        session.start_sway()
        typed = os.path.join(session.work, "typed")
        # The terminal reads one key, unbuffered and unechoed, into a file.
        script = "stty -icanon -echo; dd bs=1 count=1 of=%s 2>/dev/null; sleep 120" % typed
        session.spawn(["foot", "--app-id", "foot", "sh", "-c", script])
        terminal = wait_for(lambda: next((w for w in session.windows() if w.get("app_id") == "foot"), None), 20)
        if not terminal:
            raise RuntimeError("foot did not start")

        # 1. A first run, in practice mode: the panel names the palm at each sighting.
        child, log = run_demo(session, [], "demo-practice.log")
        seen_panel = 0
        focus_left = []
        strays = []
        deadline = time.monotonic() + 14  # the palm shows every 4 s: three or four sightings
        was_visible = False
        samples = 0
        while time.monotonic() < deadline:
            samples += 1
            focused = session.focused()
            if focused is None or focused.get("app_id") != "foot":
                focus_left.append(focused and (focused.get("app_id"), focused.get("name")))
            strays += [w.get("name") for w in gestly_windows(session, child.pid)]
            visible = panel_visible()
            if visible and not was_visible:
                seen_panel += 1
            was_visible = visible
        child.terminate()
        child.wait(10)
        log.close()
        check(seen_panel >= 2, "the panel showed at %d sightings" % seen_panel, failures)
        check(not focus_left, "the focus stayed on the terminal in %d of %d samples (left to: %s)" %
              (samples - len(focus_left), samples, sorted(set(map(str, focus_left)))), failures)
        check(not strays, "no Gestly window besides the settings window (saw: %s)" % sorted(set(strays)), failures)
        check_quiet(log, failures)
        print_logs(log)

        # 2. Open Palm presses Shift+G: the terminal reads a capital G.
        settings = os.path.join(session.work, "settings.json")
        with open(settings, "w") as f:
            json.dump({"gestures": {"openPalm": {"enabled": True, "action": {
                "kind": "key", "url": "", "command": "",
                "key": {"keyCode": 5, "label": "G", "modifiers": 0x20000}}}},
                "holdTime": 0.5, "hud": True, "sound": False, "watching": True}, f)
        child, log = run_demo(session, ["--settings", settings], "demo-key.log")
        arrived = wait_for(lambda: os.path.exists(typed) and os.path.getsize(typed) > 0, 20)
        text = open(typed).read() if arrived else ""
        check(text == "G", "the key arrived in the terminal as %r" % text, failures)
        focused = session.focused()
        check(focused is not None and focused.get("app_id") == "foot", "the terminal kept the focus", failures)
        child.terminate()
        child.wait(10)
        log.close()
        print_logs(log)

        # 3. A second launch hands over to the running one, which opens its settings window; with the
        # launcher's activation token it takes the focus even while the window is open behind another.
        tool = os.environ.get("GESTLY_ACTIVATION_TOKEN_TOOL")
        if tool:
            hand_over(session, tool, failures)

        # 4. The compositor dies: Gestly ends with it and its log says why.
        child, log = run_demo(session, [], "demo-crash.log")
        time.sleep(1)
        session.children[0].kill()  # sway
        ended = wait_for(lambda: child.poll() is not None, 5)
        check(bool(ended), "Gestly ended with the compositor (status %s)" % child.poll(), failures)
        said = "wayland: the toolkit's connection to the compositor is lost" in program_log(log)
        check(said, "the log says the compositor connection was lost", failures)
        log.close()
        if not said:
            print_logs(log)
    finally:
        session.stop()
    return 1 if failures else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--session":
        return in_session(sys.argv[2])
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    if len(sys.argv) == 3:
        os.environ["GESTLY_ACTIVATION_TOKEN_TOOL"] = os.path.abspath(sys.argv[2])
    for tool in ("sway", "swaymsg", "foot", "grim", "dbus-run-session"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return RESULT_SKIP
    demo = os.path.abspath(sys.argv[1])
    return run_session(demo, __file__)


if __name__ == "__main__":
    sys.exit(main())
