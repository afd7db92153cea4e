#!/usr/bin/env bash
# Desktop host figures: time from process start to the main page's
# loadFinished, and the proportional memory (PSS) of the whole process tree
# (host + Chromium helpers) idle with the main window, then with the overlay.
# Targets: under 0.8 s and under 300 MB. Prints figures; never fails on them.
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

# Sum of Pss over a process and all its descendants, in kB.
tree_pss() {
  local pids=("$1") all=() p
  while [ ${#pids[@]} -gt 0 ]; do
    p=${pids[0]}; pids=("${pids[@]:1}"); all+=("$p")
    for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do pids+=("$c"); done
  done
  local total=0 v
  for p in "${all[@]}"; do
    v=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

# Reads probe lines until one matches $1 (or 60 s pass).
wait_line() {
  local line
  while IFS= read -r -t 60 line <&"${PROBE[0]}"; do
    [[ $line == *$1* ]] && return 0
  done
  return 1
}

times=()
idle=()
overlay=()
for i in $(seq 1 "$runs"); do
  [ "${HOST_BENCH_COLD:-0}" = 1 ] && rm -rf "$tmp/data"
  start=$(date +%s%N)
  coproc PROBE { exec "$probe" 2>"$tmp/probe.err"; }
  ppid_=$PROBE_PID
  if ! wait_line '"event":"loaded","label":"main"'; then echo "run $i: main page never loaded: $(tail -c 400 "$tmp/probe.err")"; kill "$ppid_"; continue; fi
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000000 )))
  sleep 3
  idle+=($(tree_pss "$ppid_"))
  echo '{"cmd":"eval","id":1,"label":"main","js":"new QWebChannel(qt.webChannelTransport, (c) => c.objects.host.invoke(\"toggle_overlay\", {}, () => 0)); 1"}' >&"${PROBE[1]}"
  if wait_line '"event":"loaded","label":"overlay"'; then
    sleep 3
    overlay+=($(tree_pss "$ppid_"))
  fi
  echo '{"cmd":"quit"}' >&"${PROBE[1]}"
  wait "$ppid_" 2>/dev/null
done

stats() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {if (NR) printf "median %s, min %s, max %s", a[int((NR+1)/2)], a[1], a[NR]}'; }
mb() { for v in "$@"; do echo $((v / 1024)); done; }
echo "desktop host ($runs runs, $(basename "$build") build)"
echo "  start -> main loadFinished (ms): $(stats "${times[@]}")   target < 800"
echo "  PSS, main window idle (MB):      $(stats $(mb "${idle[@]}"))   target < 300"
echo "  PSS, with the overlay (MB):      $(stats $(mb "${overlay[@]}"))"
