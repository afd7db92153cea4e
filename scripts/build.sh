#!/usr/bin/env bash
# Builds the page app and the C++ targets with one CMake preset (dev or ci).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}
npm run --silent build
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
