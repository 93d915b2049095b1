#!/usr/bin/env bash
# Regenerates hand_models_golden.json: the outputs of the four hand models computed by an independent
# runtime, TensorFlow.js's TFLite runner (WebAssembly, one thread) in headless Chromium, for the
# deterministic test image of tests/inference/inference_test_support.h.
#
# Usage: tests/data/golden/make_golden.sh [<models-dir>]   (default: build-deps/models)
# Needs node/npm and the Debian package chromium; nothing here runs in CI, the JSON is committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
models="$(cd "${1:-$here/../../../build-deps/models}" && pwd)"
command -v chromium >/dev/null || { echo "make_golden: install the Debian package chromium first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work" 2>/dev/null || true' EXIT
cd "$work"
npm init -y >/dev/null
# --ignore-scripts: the packages are used as static files in the browser; nothing of theirs runs here.
npm install --silent --ignore-scripts --no-audit --no-fund \
  @tensorflow/tfjs-tflite@0.0.1-alpha.10 @tensorflow/tfjs-core@4.9.0 @tensorflow/tfjs-backend-cpu@4.9.0
mkdir models
cp "$models"/palm_detection_lite.tflite "$models"/palm_detection_full.tflite \
   "$models"/hand_landmark_lite.tflite "$models"/hand_landmark_full.tflite models/
cp "$here/golden_page.html" page.html
node "$here/golden_server.mjs" "$work" "$here/hand_models_golden.json"
echo "make_golden: wrote $here/hand_models_golden.json"
