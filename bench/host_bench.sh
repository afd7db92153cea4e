#!/usr/bin/env bash
# Desktop host start-up: time from process start to the main page's
# loadFinished. Target: under 0.8 s. Prints figures; never fails on them.
# The memory figures (signed in, with the overlay, in a call) come from
# host_memory.bench.ts, which runs the shipped binary.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${VELICOR_BUILD_DIR:-$PWD/build/dev}
probe="$build/host/velicor-host-probe"
runs=${HOST_BENCH_RUNS:-5}
if [ ! -x "$probe" ]; then echo "host_bench: $probe not built; skipped"; exit 0; fi

xpid=""
cleanup() { [ -n "$xpid" ] && kill "$xpid" 2>/dev/null; rm -rf "$tmp"; }
tmp=$(mktemp -d)
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  bash scripts/xsession.sh >"$tmp/x.log" 2>&1 &
  xpid=$!
  for _ in $(seq 1 50); do grep -q DISPLAY= "$tmp/x.log" && break; sleep 0.1; done
  export "$(grep -m1 DISPLAY= "$tmp/x.log")"
fi
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
export XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp" ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0
# No session bus here: keep libdbus from forking a launcher.
export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/velicor-bench-bus}

# Reads probe lines until one matches $1 (or 60 s pass).
wait_line() {
  local line
  while IFS= read -r -t 60 line <&"${PROBE[0]}"; do
    [[ $line == *$1* ]] && return 0
  done
  return 1
}

times=()
for i in $(seq 1 "$runs"); do
  [ "${HOST_BENCH_COLD:-0}" = 1 ] && rm -rf "$tmp/data"
  start=$(date +%s%N)
  coproc PROBE { exec "$probe" 2>"$tmp/probe.err"; }
  ppid_=$PROBE_PID
  if ! wait_line '"event":"loaded","label":"main"'; then echo "run $i: main page never loaded: $(tail -c 400 "$tmp/probe.err")"; kill "$ppid_"; continue; fi
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000000 )))
  echo '{"cmd":"quit"}' >&"${PROBE[1]}"
  wait "$ppid_" 2>/dev/null
done

stats() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {if (NR) printf "median %s, min %s, max %s", a[int((NR+1)/2)], a[1], a[NR]}'; }
echo "desktop host ($runs runs, $(basename "$build") build)"
echo "  start -> main loadFinished (ms): $(stats "${times[@]}")   target < 800"
