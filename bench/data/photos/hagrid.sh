#!/bin/sh
# Makes photo lists for accuracy_bench from three pictures of the HaGRID repository (github.com/hukenovs/
# hagrid, commit 080e18917376ec935e453cd0e599c23478c7e98f, folder images/; licensed as a variant of
# CC BY-SA 4.0 and showing people, so they are not kept here):
#   gestures.png        one 300x300 tile per gesture, labelled (26 single-hand tiles);
#   hagrid_samples.jpg  28 people at home, hands small in the picture;
#   example.jpeg        50 people at 128x128, hands a few dozen pixels.
#   bench/data/photos/hagrid.sh IMAGES_DIR OUT_DIR
# writes OUT_DIR/hagrid-tiles.txt, hagrid-wild.txt and hagrid-grid.txt with the crops beside them.
set -eu
images=$1
out=$2
mkdir -p "$out/tiles" "$out/wild" "$out/grid"

# gestures.png: three rows of eight single-hand tiles, then a row that starts with two more.
i=0
for name in call dislike fist four like mute grabbing grip ok one palm peace peace_inverted rock point pinkie \
  stop stop_inverted three three2 two_up two_up_inverted middle_finger three3; do
  x=$(echo 185 505 825 1145 1465 1785 2102 2425 | cut -d' ' -f$((i % 8 + 1)))
  convert "$images/gestures.png" -crop "300x300+$x+$((102 + (i / 8) * 392))" +repage "$out/tiles/$name.png"
  i=$((i + 1))
done
convert "$images/gestures.png" -crop 300x300+22+1278 +repage "$out/tiles/gun.png"
convert "$images/gestures.png" -crop 300x300+345+1278 +repage "$out/tiles/thumb_index.png"
{
  echo "# HaGRID gestures.png tiles: like, dislike, palm, peace and rock show a pose; stop (fingers together)"
  echo "# is a hand with no expectation; the rest show none of the five."
  for f in "$out"/tiles/*.png; do
    name=$(basename "$f" .png)
    case $name in
      like) e=thumbsUp ;; dislike) e=thumbsDown ;; palm) e=openPalm ;; peace) e=peace ;; rock) e=horns ;;
      stop) e=hand ;; *) e=none ;;
    esac
    echo "$e tiles/$name.png"
  done
} >"$out/hagrid-tiles.txt"

# hagrid_samples.jpg: four bands of photos between white lines (x y width height of each).
i=0
while read -r x y w h; do
  convert "$images/hagrid_samples.jpg" -crop "${w}x${h}+$x+$y" +repage "$out/wild/p$(printf %02d "$i").jpg"
  i=$((i + 1))
done <<BOXES
7 6 729 411
741 6 305 411
1050 6 228 411
1282 6 306 411
1592 6 306 411
1902 6 228 411
2134 6 306 411
7 419 326 437
337 419 327 437
668 419 326 437
999 419 326 437
1329 419 780 437
2113 419 327 437
7 860 289 387
300 860 289 387
593 860 284 387
906 860 667 387
1577 860 274 387
1856 860 289 387
2149 860 291 387
7 1251 445 375
456 1251 281 375
741 1251 246 375
991 1251 216 375
1211 1251 280 375
1496 1251 280 375
1780 1251 375 375
2159 1251 281 375
BOXES
{
  echo "# HaGRID hagrid_samples.jpg: people at home, one or two hands each, small in the picture."
  for f in "$out"/wild/*.jpg; do echo "hand wild/$(basename "$f")"; done
} >"$out/hagrid-wild.txt"

# example.jpeg: ten by five photos of 128x128.
for r in 0 1 2 3 4; do
  for c in 0 1 2 3 4 5 6 7 8 9; do
    convert "$images/example.jpeg" -crop "128x128+$((c * 128))+$((r * 128))" +repage "$out/grid/g$r$c.jpg"
  done
done
{
  echo "# HaGRID example.jpeg: 50 people at 128x128, hands a few dozen pixels."
  for f in "$out"/grid/*.jpg; do echo "hand grid/$(basename "$f")"; done
} >"$out/hagrid-grid.txt"
