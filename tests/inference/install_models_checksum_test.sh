#!/usr/bin/env bash
# The model installer must refuse a package tarball whose checksum is not the pinned one, say so clearly,
# and leave the destination without models. The fake tarball is a well-formed package so only the
# checksum can stop it.
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/package"
printf 'not a model' >"$work/package/hand_landmark_full.tflite"
printf 'not a model' >"$work/package/hand_landmark_lite.tflite"
printf '{"license": "Apache-2.0"}' >"$work/package/package.json"
tar -czf "$work/fake.tgz" -C "$work" package
if "$script" --tarball "$work/fake.tgz" "$work/models" >"$work/out" 2>&1; then
  echo "FAIL: the installer accepted a tarball with the wrong checksum"; cat "$work/out"; exit 1
fi
grep -q "checksum mismatch for $work/fake.tgz" "$work/out" || { echo "FAIL: unclear message:"; cat "$work/out"; exit 1; }
if ls "$work/models"/*.tflite >/dev/null 2>&1; then echo "FAIL: models were written"; exit 1; fi
# The environment override takes the same path through the check.
if GESTLY_MODELS_TARBALL="$work/fake.tgz" "$script" "$work/models" >"$work/out" 2>&1; then
  echo "FAIL: GESTLY_MODELS_TARBALL bypassed the checksum"; exit 1
fi
grep -q "checksum mismatch" "$work/out" || { echo "FAIL: unclear message:"; cat "$work/out"; exit 1; }
echo "ok: $(cat "$work/out")"
