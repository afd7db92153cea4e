#!/usr/bin/env bash
# Runs every libFuzzer target for a bounded time and prints, per target, the
# executions, executions per second and findings.
#   FUZZ_SECONDS  total time, default 600 (10 minutes): half to the gateway
#                 target, a quarter to each of the others (FUZZ_EACH=1 gives
#                 every target the whole time instead)
#   FUZZ_TARGETS  some of: gateway_fuzz body_fuzz static_path_fuzz
#   FUZZ_FAST     1 (default): the gateway explores for two thirds of its time
#                 with a build without the address sanitizer (about three times
#                 the inputs per second), then the sanitizer build runs every
#                 input of the corpus again and fuzzes for the rest; 0: the
#                 sanitizer build alone
# The corpus of each target is kept in build/fuzz/<target>-corpus and grows from
# run to run (seeded from the corpus folder in the sources). A finding (crash,
# sanitizer report, leak, timeout, memory blow-up) leaves its input as
# build/fuzz/<target>-<kind>-<hash>; the target then goes on for the rest of
# its time, up to a few findings. Replay one with build/fuzz/server/<target> FILE.
# Exits non-zero when anything was found.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(${FUZZ_TARGETS:-gateway_fuzz body_fuzz static_path_fuzz})
seconds=${FUZZ_SECONDS:-600}
build=build/fuzz
declare -A seeds=([gateway_fuzz]=server/gateway/fuzz/corpus [body_fuzz]=server/api/fuzz/corpus
                  [static_path_fuzz]=server/http/fuzz/corpus)
declare -A share=([gateway_fuzz]=2 [body_fuzz]=1 [static_path_fuzz]=1)
# A gateway input is a short session: 512 bytes hold about ten frames with
# opens, closes and sweeps between them; longer ones mostly repeat refusals.
declare -A options=([gateway_fuzz]="-max_len=512 -dict=server/gateway/fuzz/gateway.dict"
                    [body_fuzz]="-max_len=4096" [static_path_fuzz]="-max_len=512")
max_findings=5
fast_target=
[[ " ${targets[*]} " == *" gateway_fuzz "* && "${FUZZ_FAST:-1}" = 1 ]] && fast_target=gateway_fuzz_fast

flock /tmp/velicor-build.lock bash -c "
    cmake -S . -B $build -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELICOR_FUZZ=ON -DVELICOR_BUILD_HOST=OFF >/dev/null &&
    cmake --build $build --target ${targets[*]} $fast_target -j 2 >/dev/null"

# Allocation stacks and filling fresh blocks cost more than the code under
# test; a crash is replayed with full reports anyway (ASAN_OPTIONS from the
# caller win). Uninitialised reads are not what this build looks for.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0:quarantine_size_mb=16:max_malloc_fill_size=0}
total_share=0
for t in "${targets[@]}"; do total_share=$(( total_share + share[$t] )); done

artifacts() { ls "$build/$1"-{crash,leak,timeout,oom,slow-unit}-* 2>/dev/null || true; }

found_any=0
# fuzz_for TARGET BINARY SECONDS LABEL: runs BINARY on TARGET's corpus for
# SECONDS and prints its line; sets `findings`.
fuzz_for() {
    local t=$1 bin=$2 budget=$3 label=$4
    local corpus="$build/$t-corpus" log="$build/$label.log" part="$build/$label.part.log"
    local execs=0 cov="" status n c ran left start
    findings=0
    : >"$log"
    start=$(date +%s)
    # libFuzzer stops at a finding; start it again (the corpus kept) until the
    # time is spent.
    while :; do
        left=$(( budget - ($(date +%s) - start) ))
        (( left >= 1 && findings < max_findings )) || break
        set +e
        # shellcheck disable=SC2086
        "$build/server/$bin" -max_total_time="$left" -timeout=10 -reload=0 ${options[$t]} -print_final_stats=1 \
            -artifact_prefix="$build/$t-" "$corpus" >"$part" 2>&1
        status=$?
        set -e
        cat "$part" >>"$log"
        n=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$part" | grep -Eo '[0-9]+$' || true)
        execs=$(( execs + ${n:-0} ))
        c=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$part" | tail -1 || true)
        cov=${c:-$cov}
        if [ $status -ne 0 ]; then
            findings=$(( findings + 1 ))
            echo "$label: finding $findings (exit $status):"
            grep -E '^(==[0-9]+==ERROR|SUMMARY)|^ +#[0-9]+ 0x' "$part" | head -12 | sed 's/^/    /'
        fi
        # Without a finding libFuzzer only returns when the time is up.
        [ $status -ne 0 ] || break
    done
    rm -f "$part"
    ran=$(( $(date +%s) - start ))
    printf '%-18s %10s executions in %4s s = %6s exec/s, %s, corpus %s inputs, findings %s\n' "$label" "$execs" \
        "$ran" "$(( execs / (ran > 0 ? ran : 1) ))" "${cov:-cov: ?}" "$(ls "$corpus" | wc -l)" "$findings"
}

for t in "${targets[@]}"; do
    budget=$seconds
    [ "${FUZZ_EACH:-0}" = 1 ] || budget=$(( seconds * share[$t] / total_share ))
    (( budget > 0 )) || budget=1
    mkdir -p "$build/$t-corpus"
    cp -n "${seeds[$t]}"/* "$build/$t-corpus"/ 2>/dev/null || true
    before=$(artifacts "$t")
    total=0
    if [ "$t" = gateway_fuzz ] && [ -n "$fast_target" ] && (( budget >= 3 )); then
        fuzz_for "$t" "$fast_target" $(( budget * 2 / 3 )) "$fast_target"
        total=$findings
        # Every input kept so far is run again under the sanitizer as it loads.
        fuzz_for "$t" "$t" $(( budget - budget * 2 / 3 )) "$t"
    else
        fuzz_for "$t" "$t" "$budget" "$t"
    fi
    total=$(( total + findings ))
    new=$(comm -13 <(echo "$before") <(artifacts "$t") | sed '/^$/d')
    [ -z "$new" ] || echo "$new" | sed 's/^/    input: /'
    (( total == 0 )) || found_any=1
done
exit $found_any
