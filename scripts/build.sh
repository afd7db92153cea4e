#!/usr/bin/env bash
# Builds the page app and the C++ targets with one CMake preset (dev or ci).
# Further arguments name the CMake targets to build (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}
shift || true
npm run --silent build
cmake --preset "$preset" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
