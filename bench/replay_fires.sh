#!/bin/sh
# Runs gestly-replay --analyse over the photos and clips the hand-pose checks use and writes every line
# (analysed frames and fired gestures) into one file per case in OUTDIR, so that two builds of the frame
# analysis can be compared with `diff -r`:
#   bench/replay_fires.sh build/test/tools/replay/gestly-replay /tmp/fires-after
# Cases: every opencv-doc photo as a 1-second still clip at 30 frames a second (hands and empty scenes),
# the palm photos on their own, a sequence where a hand enters an empty scene and leaves again, and a
# video recorded from a palm photo as the replay tests make it.
set -eu
replay=$1
out=$2
photos=/usr/share/doc/opencv-doc/opencv4/html
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for photo in "$photos"/*.jpg "$photos"/*.png; do
  name=$(basename "$photo")
  "$replay" --analyse --repeat 30 --fps 30 "$photo" >"$out/still-$name.txt" 2>&1 || true
done

palms="Back_Projection_Theory0.jpg Back_Projection_Theory2.jpg Back_Projection1_Source_Image.jpg handSrc.jpg handDst.jpg"
for name in $palms; do
  "$replay" --analyse "$photos/$name" >"$out/single-$name.txt" 2>&1 || true
done

# An empty room, then a hand for a second, then the room again, all at 640x480.
i=0
for name in building.jpg building.jpg building.jpg Back_Projection_Theory0.jpg building.jpg building.jpg \
  Back_Projection_Theory2.jpg building.jpg handSrc.jpg building.jpg; do
  convert "$photos/$name" -resize 640x480! "$work/seq-$(printf %02d $i).png"
  i=$((i + 1))
done
"$replay" --analyse --repeat 30 --fps 30 "$work"/seq-*.png >"$out/sequence-enter-leave.txt" 2>&1 || true

gst-launch-1.0 -q multifilesrc location="$photos/Back_Projection_Theory0.jpg" loop=true num-buffers=40 \
  caps=image/jpeg,framerate=10/1 ! jpegdec ! videoconvert ! videoscale ! video/x-raw,width=320,height=240 ! \
  jpegenc ! avimux ! filesink location="$work/palm.avi"
"$replay" --analyse "$work/palm.avi" >"$out/video-palm.txt" 2>&1 || true
