#!/bin/sh
# Milliseconds per frame of MediaPipe's own JavaScript hand solution (its CPU/WebAssembly path in headless
# Chromium, the npm package whose models Gestly runs) beside Gestly's engine on the same frames, in one
# run, and the ratio:
#   bench/peer_bench.sh build/test/bench/handpose_bench [passes]
# The frames are the enter-and-leave sequence of bench/replay_fires.sh (opencv-doc photos at 640x480).
# Needs chromium (apt-get install chromium), npm, ImageMagick and python3. The page is served on 127.0.0.1
# only. Do not pin it to one core: the browser's processes then share that core and the peer reads about
# five times slower; our engine runs single-threaded either way.
set -eu
bench=$(realpath "$1")
passes=${2:-20}
here=$(dirname "$(realpath "$0")")
version=$(sed -n 's/^readonly VERSION="\(.*\)"$/\1/p' "$here/../scripts/install-models")
photos=/usr/share/doc/opencv-doc/opencv4/html
work=$(mktemp -d)
server_pid=
browser_pid=
cleanup() {
  [ -n "$browser_pid" ] && kill "$browser_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/site/frames" "$work/profile"
(cd "$work" && npm pack --silent "@mediapipe/hands@$version" >/dev/null && tar xzf mediapipe-hands-*.tgz)
cp "$work"/package/* "$work/site/"
i=0
for name in building.jpg building.jpg building.jpg Back_Projection_Theory0.jpg building.jpg building.jpg \
  Back_Projection_Theory2.jpg building.jpg handSrc.jpg building.jpg; do
  convert "$photos/$name" -resize 640x480! "$work/site/frames/seq-$(printf %02d $i).png"
  i=$((i + 1))
done
(cd "$work/site/frames" && printf '[%s]' "$(ls | sed 's/.*/"&"/' | paste -sd,)") >"$work/site/frames.json"

cat >"$work/site/peer.html" <<EOF
<!doctype html><meta charset="utf-8"><script src="hands.js"></script><script>
(async () => {
  const names = await (await fetch('frames.json')).json();
  const images = await Promise.all(names.map(n => new Promise((ok, bad) => {
    const i = new Image(); i.onload = () => ok(i); i.onerror = bad; i.src = 'frames/' + n; })));
  const out = {frames: images.length, passes: $passes};
  for (const complexity of [0, 1]) {
    const hands = new Hands({locateFile: f => f});
    hands.setOptions({maxNumHands: 2, modelComplexity: complexity, minDetectionConfidence: 0.5,
                      minTrackingConfidence: 0.5});
    let found = 0;
    hands.onResults(r => { found += (r.multiHandLandmarks || []).length; });
    await hands.initialize();
    for (const image of images) await hands.send({image});
    found = 0;
    const start = performance.now();
    for (let p = 0; p < $passes; ++p) for (const image of images) await hands.send({image});
    out['complexity' + complexity] = {ms_per_frame: (performance.now() - start) / ($passes * images.length),
                                      hands_per_pass: found / $passes};
    await hands.close();
  }
  await fetch('/result', {method: 'POST', body: JSON.stringify(out)});
})().catch(e => fetch('/result', {method: 'POST', body: JSON.stringify({error: String(e)})}));
</script>
EOF

cat >"$work/serve.py" <<'EOF'
import functools, http.server, sys
site, result = sys.argv[1], sys.argv[2]
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        open(result + ".part", "wb").write(body)
        __import__("os").rename(result + ".part", result)
        self.send_response(204)
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=site))
print(server.server_address[1], flush=True)
server.serve_forever()
EOF
python3 "$work/serve.py" "$work/site" "$work/result.json" >"$work/port" &
server_pid=$!
while [ ! -s "$work/port" ]; do sleep 0.1; done
port=$(cat "$work/port")

sandbox=
[ "$(id -u)" = 0 ] && sandbox=--no-sandbox
chromium --headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update \
  --disable-sync --user-data-dir="$work/profile" $sandbox "http://127.0.0.1:$port/peer.html" \
  >"$work/browser.log" 2>&1 &
browser_pid=$!
waited=0
while [ ! -e "$work/result.json" ]; do
  sleep 1
  waited=$((waited + 1))
  if [ "$waited" -gt 600 ]; then
    echo "peer_bench: no result from the browser after 600 s" >&2
    tail -20 "$work/browser.log" >&2
    exit 1
  fi
done
kill "$browser_pid" 2>/dev/null || true
browser_pid=

GESTLY_BENCH_FRAMES="$work/site/frames" "$bench" --benchmark_filter='^Clip/' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_out="$work/ours.json" --benchmark_out_format=json \
  >/dev/null 2>&1

python3 - "$work/result.json" "$work/ours.json" <<'EOF'
import json, sys
peer = json.load(open(sys.argv[1]))
if "error" in peer:
    sys.exit("peer_bench: the page failed: " + peer["error"])
ours = {b["run_name"]: b["ms_per_frame"] for b in json.load(open(sys.argv[2]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
print(f"{peer['frames']} frames x {peer['passes']} passes; ms per frame (ours: median of 3 runs)")
rows = [("lite models (complexity 0)", peer["complexity0"], "Clip/palm_lite/landmark_lite"),
        ("full models (complexity 1)", peer["complexity1"], "Clip/palm_full/landmark_full"),
        ("Gestly's default, palm full + landmark lite", peer["complexity1"], "Clip/palm_full/landmark_lite")]
print(f"{'':46} {'peer':>8} {'ours':>8} {'ratio':>7}")
for label, p, name in rows:
    o = ours.get(name)
    if o:
        print(f"{label:46} {p['ms_per_frame']:8.2f} {o:8.2f} {p['ms_per_frame'] / o:6.1f}x")
print("hands per pass found by the peer:", peer["complexity0"]["hands_per_pass"],
      peer["complexity1"]["hands_per_pass"])
EOF
