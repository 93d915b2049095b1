#!/usr/bin/env bash
# Pictures of the settings window and of the recorder of own gestures for the README and for checking by
# eye: builds the ui_screenshots test program and runs it on its own private X server, writing PNGs to
# docs/screenshots (or to the folder given as the first argument).
#
#   tools/screenshots.sh [output-folder]
#
# GESTLY_BUILD_DIR picks the build folder (default build/screenshots); GESTLY_JOBS the parallel jobs;
# GESTLY_SCREENSHOT_SCALE=2 draws them as a screen scaled to 2 shows them (the recorder's are then named
# ...@2x.png).
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"

out="${1:-$GESTLY_ROOT/docs/screenshots}"
build="${GESTLY_BUILD_DIR:-$GESTLY_ROOT/build/screenshots}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

say "building ui_screenshots in $build"
cmake -S "$GESTLY_ROOT" -B "$build" -G Ninja -DGESTLY_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${GESTLY_JOBS:-3}" --target ui_screenshots

say "writing the pictures to $out"
# The program starts its own Xvfb; the colour emoji font (fonts-noto-color-emoji) draws the pictograms.
QT_SCALE_FACTOR="${GESTLY_SCREENSHOT_SCALE:-1}" GESTLY_SCREENSHOT_DIR="$out" \
  "$build/tests/ui/ui_screenshots" --gtest_brief=1
ls -1 "$out"/settings-*.png "$out"/recorder-*.png
