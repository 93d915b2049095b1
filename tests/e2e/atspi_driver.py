#!/usr/bin/python3
"""Drives a running program through the accessibility bus (AT-SPI), as a screen reader or a person with a
switch device would: finds controls by their accessible name and role, presses them, reads their state and
where they are on the screen.

Used by the end-to-end tests, one command per call:

  atspi_driver.py window TITLE                 wait for a shown window; print "x y width height"
  atspi_driver.py press NAME [--role R] [--description D] [--nth N]   do its press or toggle action
  atspi_driver.py checked NAME [--role R] [--nth N]   print "true" or "false"
  atspi_driver.py extents NAME [--role R] [--nth N]   print "x y width height" on the screen
  atspi_driver.py value NAME [--role R] [--nth N]     print the control's current value
  atspi_driver.py description NAME [--role R]  print the control's accessible description
  atspi_driver.py enabled NAME [--role R]      print "true" when it is enabled (sensitive), else "false"
  atspi_driver.py tab-walk COUNT               press Tab COUNT times (xdotool); after each, print the
                                               control with the keyboard focus: "role<TAB>name<TAB>description"
  atspi_driver.py text NAME [--role R] [--nth N]      print the text a field holds
  atspi_driver.py focus NAME [--role R] [--nth N]     give the control the keyboard focus
  atspi_driver.py names [--role R]             print the name of every shown control (of that role), one a line
  atspi_driver.py dump                         print every application's tree (for a person debugging)

NAME is matched exactly (a prefix with --prefix), "*" matches any name (a combo box is named by its current entry, so
--description picks it by its accessible description instead); ROLE is an AT-SPI role name such as "slider", "combo box" or "check box"; --nth
picks among several matches in tree order (0 first). Each command waits up to --timeout seconds (default
20) for its control to exist and be shown, and exits 1 with a message when it does not.
"""

import argparse
import subprocess
import sys
import time

import pyatspi


def applications():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None:
            yield app


def walk(node, depth=0):
    yield node, depth
    try:
        count = node.childCount
    except Exception:  # a node that went away while we looked
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            yield from walk(child, depth + 1)


def shown(node):
    try:
        states = node.getState()
        return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)
    except Exception:
        return False


def matches(name, role, description, shown_only, prefix=False):
    found = []
    for app in applications():
        for node, _ in walk(app):
            try:
                if name != "*" and not (node.name.startswith(name) if prefix else node.name == name):
                    continue
                if role is not None and node.getRoleName() != role:
                    continue
                if description is not None and node.description != description:
                    continue
            except Exception:
                continue
            if shown_only and not shown(node):
                continue
            found.append(node)
    return found


def find(args, shown_only=True):
    deadline = time.monotonic() + args.timeout
    while True:
        found = matches(args.name, args.role, args.description, shown_only, args.prefix)
        if len(found) > args.nth:
            return found[args.nth]
        if time.monotonic() > deadline:
            sys.exit(f"no shown control named {args.name!r}" + (f" with role {args.role!r}" if args.role else "")
                     + f" (found {len(found)}, wanted index {args.nth})")
        time.sleep(0.1)


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return f"{box.x} {box.y} {box.width} {box.height}"


def press(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in ("toggle", "press", "click", "activate"):
        for i, name in enumerate(names):
            if name.lower() == wanted:
                action.doAction(i)
                return
    sys.exit(f"{node.name!r} offers no press action, only {names}")


def focused():
    for app in applications():
        for node, _ in walk(app):
            try:
                if node.getState().contains(pyatspi.STATE_FOCUSED) and shown(node):
                    return node
            except Exception:
                continue
    return None


def describe(node):
    if node is None:
        return "none\t\t"
    return f"{node.getRoleName()}\t{node.name}\t{node.description}"


def tab_walk(count):
    for _ in range(count):
        before = describe(focused())
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        # The focus event reaches the bus a moment after the key.
        deadline = time.monotonic() + 2
        now = describe(focused())
        while now == before and time.monotonic() < deadline:
            time.sleep(0.05)
            now = describe(focused())
        print(now, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["window", "press", "checked", "extents", "value", "description",
                                            "enabled", "tab-walk", "text", "focus", "names", "dump"])
    parser.add_argument("name", nargs="?", default="")
    parser.add_argument("--role")
    parser.add_argument("--description")
    parser.add_argument("--nth", type=int, default=0)
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument("--prefix", action="store_true")
    args = parser.parse_args()

    if args.command == "tab-walk":
        tab_walk(int(args.name))
        return
    if args.command == "dump":
        for app in applications():
            for node, depth in walk(app):
                try:
                    print("  " * depth + f"{node.getRoleName()} {node.name!r}" + (" shown" if shown(node) else ""))
                except Exception:
                    pass
        return
    if args.command == "names":
        for app in applications():
            for node, _ in walk(app):
                try:
                    if (args.role is None or node.getRoleName() == args.role) and shown(node) and node.name:
                        print(node.name)
                except Exception:
                    pass
        return
    if args.command == "window":
        if args.role is None:
            args.role = "frame"
        print(extents(find(args)))
        return
    node = find(args)
    if args.command == "press":
        press(node)
    elif args.command == "checked":
        print("true" if node.getState().contains(pyatspi.STATE_CHECKED) else "false")
    elif args.command == "extents":
        print(extents(node))
    elif args.command == "value":
        print(node.queryValue().currentValue)
    elif args.command == "description":
        print(node.description)
    elif args.command == "enabled":
        print("true" if node.getState().contains(pyatspi.STATE_SENSITIVE) else "false")
    elif args.command == "text":
        text = node.queryText()
        print(text.getText(0, text.characterCount))
    elif args.command == "focus":
        if not node.queryComponent().grabFocus():
            sys.exit(f"{node.name!r} did not take the focus")


if __name__ == "__main__":
    main()
