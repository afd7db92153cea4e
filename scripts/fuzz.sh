#!/usr/bin/env bash
# Runs every libFuzzer target for a bounded time each and prints executions per
# second and findings. FUZZ_SECONDS (default 600, split over the targets unless
# FUZZ_EACH=1 gives each target the whole time), FUZZ_TARGETS to pick some of
# gateway_fuzz body_fuzz static_path_fuzz. A crash leaves its input in
# build/fuzz/<target>-crash-*; replay it with build/fuzz/server/<target> FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(${FUZZ_TARGETS:-gateway_fuzz body_fuzz static_path_fuzz})
seconds=${FUZZ_SECONDS:-600}
each=$seconds
[ "${FUZZ_EACH:-0}" = 1 ] || each=$(( seconds / ${#targets[@]} > 0 ? seconds / ${#targets[@]} : 1 ))
build=build/fuzz
declare -A seeds=([gateway_fuzz]=server/gateway/fuzz/corpus [body_fuzz]=server/api/fuzz/corpus
                  [static_path_fuzz]=server/http/fuzz/corpus)
# A gateway input is a short session of frames; longer ones mostly repeat refusals.
declare -A options=([gateway_fuzz]="-max_len=1024 -dict=server/gateway/fuzz/gateway.dict"
                    [body_fuzz]="-max_len=4096" [static_path_fuzz]="-max_len=512")

flock /tmp/velicor-build.lock bash -c "
    cmake -S . -B $build -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELICOR_FUZZ=ON -DVELICOR_BUILD_HOST=OFF >/dev/null &&
    cmake --build $build --target ${targets[*]} -j 2 >/dev/null"

# Allocation stacks cost more than the code under test; a crash is replayed
# with full reports anyway (ASAN_OPTIONS from the caller win).
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0:quarantine_size_mb=16}
failed=0
for t in "${targets[@]}"; do
    corpus="$build/$t-corpus"
    mkdir -p "$corpus"
    cp -n "${seeds[$t]}"/* "$corpus"/ 2>/dev/null || true
    log="$build/$t.log"
    set +e
    # shellcheck disable=SC2086
    "$build/server/$t" -max_total_time="$each" ${options[$t]} -print_final_stats=1 \
        -artifact_prefix="$build/$t-" "$corpus" >"$log" 2>&1
    status=$?
    set -e
    execs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || echo 0)
    ran=$(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$log" | grep -Eo '[0-9]+ second' | grep -Eo '[0-9]+' || echo "$each")
    cov=$(grep -Eo 'cov: [0-9]+' "$log" | tail -1 || true)
    printf '%-18s %10s executions in %s s = %s exec/s, %s, corpus %s inputs\n' "$t" "$execs" "$ran" \
        "$(( execs / (ran > 0 ? ran : 1) ))" "${cov:-cov: ?}" "$(ls "$corpus" | wc -l)"
    if [ $status -ne 0 ]; then
        echo "$t: FINDING (exit $status), input in $build/$t-*; log $log"
        grep -E 'ERROR|SUMMARY|#[0-9]+ 0x' "$log" | head -20
        failed=1
    fi
done
exit $failed
