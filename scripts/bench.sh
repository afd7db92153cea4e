#!/usr/bin/env bash
# Runs every benchmark under bench/ against a release build and prints figures.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh dev
export VELICOR_BUILD_DIR="$PWD/build/dev"
for b in bench/*.sh; do [ -e "$b" ] && { echo "== $b"; bash "$b"; }; done
for b in bench/*.bench.ts; do [ -e "$b" ] && { echo "== $b"; npx tsx "$b"; }; done
