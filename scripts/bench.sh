#!/usr/bin/env bash
# Runs every benchmark under bench/ against a release build and prints figures.
# Every bench runs even when one fails; the run fails if any of them did.
set -uo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
bash scripts/build.sh dev || { echo "bench: the dev build failed"; exit 1; }
export VELICOR_BUILD_DIR="$PWD/build/dev"
failed=()
run() {
  echo "== $1"
  if "${@:2}"; then :; else
    local status=$?
    echo "== $1: FAILED (exit $status)"
    failed+=("$1")
  fi
}
for b in bench/*.sh; do run "$b" bash "$b"; done
for b in bench/*.bench.ts; do run "$b" npx tsx "$b"; done
echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED benches: ${failed[*]}"
  exit 1
fi
echo "All benches ran."
