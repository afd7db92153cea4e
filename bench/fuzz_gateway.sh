#!/usr/bin/env bash
# Fuzzes the gateway's frame decoder and hub with libFuzzer for a bounded time
# (FUZZ_SECONDS, default 60) and prints how many inputs it ran.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELICOR_FUZZ=ON -DVELICOR_BUILD_HOST=OFF >/dev/null
cmake --build "$build" --target gateway_fuzz -j 2 >/dev/null
corpus="$build/gateway_corpus"
mkdir -p "$corpus"
cp -n server/gateway/fuzz/corpus/* "$corpus"/ 2>/dev/null || true
log=$(mktemp)
set +e
"$build/server/gateway_fuzz" -max_total_time="$seconds" -max_len=20000 -print_final_stats=1 \
    -artifact_prefix="$build/" "$corpus" >"$log" 2>&1
status=$?
set -e
runs=$(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$log" | tail -1 || true)
execs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || echo "?")
cov=$(grep -Eo 'cov: [0-9]+' "$log" | tail -1 || true)
echo "gateway fuzz: ${execs} executions in ${seconds} s (${runs:-no summary}), ${cov:-cov: ?}, corpus $(ls "$corpus" | wc -l) inputs"
if [ $status -ne 0 ]; then
    echo "gateway fuzz: FAILED (exit $status), see the artifact in $build/"
    tail -40 "$log"
    exit 1
fi
rm -f "$log"
