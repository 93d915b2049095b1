#!/usr/bin/python3
"""Checks that every text Gestly shows is in each translation catalogue and translated there.

  check_translations.py LUPDATE SOURCE_ROOT CATALOGUE.ts... -- SOURCE...

For each catalogue it runs lupdate over the sources into a copy, as `update_translations` would, and fails
when the copy holds a text that is new or unfinished (a text on screen nobody translated), when the
catalogue holds a text the sources no longer have (it was not brought up to date), when a translation
drops or adds a %1-style place holder or leaves a plural form empty. It also fails when a source passes a
bare literal to a call that puts words on the screen, so a text that never reaches lupdate is caught too.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

LUPDATE_OPTIONS = ["-no-obsolete", "-locations", "none", "-tr-function-alias", "translate+=translated"]

# Calls whose text argument a person reads: a literal passed straight to one is a text that lupdate
# never sees. Names and single words that are the same in every language are let through.
SCREEN_CALL = re.compile(
    r"\b(setText|setWindowTitle|setToolTip|setPlaceholderText|setAccessibleName|setAccessibleDescription|"
    r"addAction|QLabel|QPushButton|QAction|information|warning|critical|setInformativeText|notify|showHUD)"
    r"\(\s*(?:QStringLiteral|QString::fromUtf8|QString::fromLatin1)?\(?\s*\"((?:[^\"\\]|\\.)*)\"")
UNTRANSLATED_OK = {"Gestly", "Esc", "https://example.org", 'notify-send \\"Hello from Gestly\\"'}


def messages(path):
    tree = ET.parse(path)
    for context in tree.getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            yield name, message


def placeholders(text):
    return sorted(set(re.findall(r"%(?:L?\d+|n)", text or "")))


def check_catalogue(lupdate, catalogue, sources, problems):
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, os.path.basename(catalogue))
        shutil.copyfile(catalogue, copy)
        run = subprocess.run([lupdate, *LUPDATE_OPTIONS, *sources, "-ts", copy],
                             capture_output=True, text=True)
        if run.returncode != 0:
            problems.append(f"lupdate failed on {catalogue}: {run.stdout}{run.stderr}")
            return
        known = {(c, m.findtext("source")) for c, m in messages(catalogue)}
        current = set()
        name = os.path.basename(catalogue)
        for context, message in messages(copy):
            source = message.findtext("source")
            current.add((context, source))
            translation = message.find("translation")
            kind = translation.get("type") if translation is not None else "unfinished"
            if (context, source) not in known:
                problems.append(f"{name}: not in the catalogue: [{context}] {source!r}")
                continue
            if kind in ("unfinished", "vanished", "obsolete"):
                problems.append(f"{name}: not translated: [{context}] {source!r}")
                continue
            forms = [f.text for f in translation.iter("numerusform")] if message.get("numerus") == "yes" \
                else [translation.text]
            for form in forms:
                if not form:
                    problems.append(f"{name}: empty translation: [{context}] {source!r}")
                elif placeholders(form) != placeholders(source) and not (
                        message.get("numerus") == "yes" and placeholders(form) == [p for p in placeholders(source) if p != "%n"]):
                    problems.append(f"{name}: place holders differ: [{context}] {source!r} -> {form!r}")
        for context, source in sorted(known - current):
            problems.append(f"{name}: no longer in the sources (run update_translations): [{context}] {source!r}")


def check_sources(root, sources, problems):
    for path in sources:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for match in SCREEN_CALL.finditer(text):
            words = match.group(2)
            if words in UNTRANSLATED_OK or not re.search(r"[A-Za-z]{2}", words):
                continue
            line = text.count("\n", 0, match.start()) + 1
            problems.append(f"{os.path.relpath(path, root)}:{line}: text on screen not translatable: {words!r}")


def main(argv):
    split = argv.index("--")
    lupdate, root, catalogues, sources = argv[1], argv[2], argv[3:split], argv[split + 1:]
    problems = []
    for catalogue in catalogues:
        check_catalogue(lupdate, catalogue, sources, problems)
    check_sources(root, sources, problems)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} problem(s); see translations/README.md", file=sys.stderr)
        return 1
    print(f"{len(catalogues)} catalogue(s) complete")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
