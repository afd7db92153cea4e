#!/usr/bin/env bash
# Builds everything and runs every test layer: type check and lint, Vitest
# unit tests, the C++ tests (warnings as errors, ASan + UBSan), and the
# end-to-end suite against real processes. Runs all layers, then fails if any
# of them failed; the closing summary (scripts/tally.mjs) names every failure
# and every skipped test with its reason. With CI set, an end-to-end file whose
# outside parts (LiveKit, Chromium, espeak-ng/sox, a display, port 8080) are
# missing fails instead of skipping.
set -uo pipefail
cd "$(dirname "$0")/.."
export CI=${CI:-}
# Plain output in CI logs.
[ -n "$CI" ] && export NO_COLOR=1
results=build/test-results
rm -rf "$results" && mkdir -p "$results"
failed=()
step() {
  local name=$1; shift
  echo
  echo "==== $name"
  if "$@"; then echo "==== $name: ok"; else echo "==== $name: FAILED"; failed+=("$name"); fi
}

step "type check" npx tsc -p tsconfig.json
step "lint" npx eslint --max-warnings=0 .
step "import cycles" node scripts/check-cycles.mjs
step "format (prettier)" npx prettier --check --log-level=warn .
outcomes=./scripts/vitest-outcomes.mjs
VELICOR_OUTCOMES="$results/unit.json" step "unit tests (vitest)" npx vitest run --reporter=default --reporter="$outcomes"
step "page build" npm run --silent build
step "c++ build (ci preset)" bash -c 'cmake --preset ci >/dev/null && cmake --build --preset ci -j "$(nproc)"'
step "c++ tests (ctest)" ctest --preset ci -j "$(nproc)" --output-junit "$PWD/$results/ctest.xml"
step "REST interface against its OpenAPI document (schemathesis)" bash scripts/schemathesis.sh

# End-to-end: a private X display for the desktop host, Chromium, the
# backend and LiveKit (each started by the tests themselves).
xpid=""
if [ -z "${DISPLAY:-}" ]; then
  xlog=$(mktemp)
  bash scripts/xsession.sh >"$xlog" 2>&1 &
  xpid=$!
  for _ in $(seq 1 50); do grep -q DISPLAY= "$xlog" && break; sleep 0.1; done
  export "$(grep -m1 DISPLAY= "$xlog")"
fi
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
export VELICOR_BUILD_DIR="$PWD/build/ci"
VELICOR_OUTCOMES="$results/e2e.json" step "end-to-end (vitest e2e)" npx vitest run --config vitest.e2e.config.ts \
  --passWithNoTests --reporter=default --reporter="$outcomes"
[ -n "$xpid" ] && kill "$xpid" 2>/dev/null

echo
# The tally fails too when it finds a failure a runner's exit status missed.
node scripts/tally.mjs "$results" "${failed[@]}" || [ ${#failed[@]} -gt 0 ] || failed+=("results")
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED layers: ${failed[*]}"
  exit 1
fi
echo "All test layers passed."
