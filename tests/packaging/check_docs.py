#!/usr/bin/python3
"""Checks what the package tells people and software centres about Gestly.

  check_docs.py metainfo METAINFO VERSION
      appstreamcli validates the file, and its newest release is the version being built.
  check_docs.py man PAGE VERSION PROGRAM
      man formats the page without a warning, its header names the version, and it has an item for
      every option that `PROGRAM --help` lists.
  check_docs.py help PAGE INSTALLED_PICTURES...
      every picture and link of the help page leads somewhere: files exist beside it, anchors in it, and
      every picture it shows is one of those installed with it.
"""

import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET


def check_metainfo(path, version):
    problems = []
    run = subprocess.run(["appstreamcli", "validate", "--no-net", "--no-color", path],
                         capture_output=True, text=True)
    if run.returncode != 0:
        problems.append(f"appstreamcli validate: {run.stdout}{run.stderr}")
    releases = ET.parse(path).getroot().findall("releases/release")
    newest = releases[0].get("version") if releases else None
    if newest != version:
        problems.append(f"the newest release is {newest!r}, the build makes {version!r}")
    return problems


def check_man(page, version, program):
    problems = []
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    run = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page], capture_output=True, text=True,
                         env=env)
    if run.returncode != 0 or run.stderr.strip():
        problems.append(f"man warns about {page}: {run.stderr}")
    with open(page, encoding="utf-8") as f:
        source = f.read()
    header = re.search(r'^\.TH \S+ 1 "[^"]*" "([^"]*)"', source, re.M)
    if not header or header.group(1).split()[-1] != version:
        problems.append(f"{page}: the header names {header.group(1) if header else None!r}, not {version}")
    helped = subprocess.run([program, "--help"], capture_output=True, text=True, env=env)
    options = sorted(set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", helped.stdout)))
    if not options:
        problems.append(f"{program} --help lists no options: {helped.stdout}{helped.stderr}")
    # Each option is the heading of an item of its own: the line after a .TP.
    headings = " ".join(re.findall(r"^\.TP\n(.*)$", source, re.M)).replace("\\-", "-")
    described = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", headings))
    for option in options:
        if option not in described:
            problems.append(f"{page} has no item for {option}")
    return problems


def check_help(page, installed):
    problems = []
    with open(page, encoding="utf-8") as f:
        text = f.read()
    anchors = set(re.findall(r'\bid="([^"]+)"', text))
    folder = os.path.dirname(page)
    installed_names = {os.path.basename(p) for p in installed}
    for kind, target in re.findall(r'\b(src|href)="([^"]+)"', text):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        if path and not os.path.exists(os.path.join(folder, path)):
            problems.append(f"{page}: {target} does not exist")
        if not path and anchor not in anchors:
            problems.append(f"{page}: no anchor {anchor!r}")
        if kind == "src" and os.path.basename(path) not in installed_names:
            problems.append(f"{page}: the picture {path} is not installed with the page")
    return problems


def main(argv):
    if len(argv) == 4 and argv[1] == "metainfo":
        problems = check_metainfo(argv[2], argv[3])
    elif len(argv) >= 3 and argv[1] == "help":
        problems = check_help(argv[2], argv[3:])
    elif len(argv) == 5 and argv[1] == "man":
        problems = check_man(argv[2], argv[3], argv[4])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
