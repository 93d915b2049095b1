#!/bin/sh
# Prints the accuracy tables of bench/accuracy_bench.cpp the usual way: the landmark sets of bench/data
# through the pose reading and the hold rules, then the opencv-doc photos through the whole engine with
# each palm model, at full size and within a grey border twice and three times as large. Further photo
# lists (bench/data/README.md gives the format) are run the same way.
#   bench/accuracy.sh [BUILD_DIR] [PHOTO_LIST...]     (BUILD_DIR defaults to build/test)
# Run it on two builds (before and after a change to the reading or the engine) and compare the output.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/test}
[ $# -gt 0 ] && shift
cmake --build "$build" --target accuracy_bench >/dev/null
bench="$build/bench/accuracy_bench"
"$bench"
lists="--photos $here/data/photos/opencv-doc.txt"
for list in "$@"; do lists="$lists --photos $list"; done
for palm in full lite; do
  # shellcheck disable=SC2086 # the list options are meant to split
  "$bench" --no-landmarks --palm "$palm" --pad 1,2,3 $lists
done
