#!/usr/bin/env bash
# Gateway load on loopback: 1,000 members of one server connected, chat
# messages into its channel at a steady 100/s and then as a flood, delivery
# rate and latency measured by a one-thread C++ client; then 10,000 open
# connections to measure the server's memory per idle connection.
# Settings: MEMBERS (1000), RATE (100), SECONDS_STEADY (10), FLOOD_RATE (1000),
# FLOOD_SECONDS (3), IDLE_TOTAL (10000), VELICOR_BUILD_DIR (build/dev).
# The flood offers more than the one-thread load client can read, so it
# measures that ceiling; the server's own share shows in its CPU per delivery.
# Kept long enough for queues to pass their bounds (4096 frames or 8 MiB per
# connection), the server drops the connections, as designed for memory's sake.
set -euo pipefail
cd "$(dirname "$0")/.."
members=${MEMBERS:-1000}
build=${VELICOR_BUILD_DIR:-$PWD/build/dev}
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
echo "open files limit: $(ulimit -n)"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELICOR_BUILD_HOST=OFF >/dev/null
fi
cmake -S . -B "$build" -DVELICOR_BENCH=ON >/dev/null
cmake --build "$build" --target velicor-server gateway_load -j 2 >/dev/null
grep -q 'VELICOR_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" && echo "note: $build is a sanitizer build; figures will be pessimistic"

work=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
VELICOR_LIVEKIT_KEY=devkey VELICOR_LIVEKIT_SECRET=secret "$build/server/velicor-server" \
    --listen "127.0.0.1:$port" --db "$work/bench.db" --media-dir "$work/media" --web-root dist \
    --max-connections 1000000 --max-connections-per-address 1000000 --max-unauthenticated-sockets 1000000 \
    --max-gateway-per-user 1000000 \
    --sign-ups-per-address 1000000 --rest-per-address 1000000 --rest-burst-per-address 1000000 \
    >"$work/server.log" 2>&1 &
server=$!
cleanup() { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
for _ in $(seq 1 100); do grep -q '^listening on' "$work/server.log" && break; sleep 0.1; done

echo "setting up $members members over REST (password hashing makes this the slow part)..."
start=$(date +%s)
channel=$(npx tsx bench/gateway_setup.ts "http://127.0.0.1:$port" "$members" "$work/tokens.txt")
echo "setup: $(( $(date +%s) - start )) s; load average $(cut -d' ' -f1-3 /proc/loadavg)"

"$build/server/gateway_load" --port "$port" --tokens "$work/tokens.txt" --channel "$channel" \
    --members "$members" --rate "${RATE:-100}" --seconds "${SECONDS_STEADY:-10}" \
    --flood-rate "${FLOOD_RATE:-1000}" --flood-seconds "${FLOOD_SECONDS:-3}" \
    --idle-total "${IDLE_TOTAL:-10000}" --server-pid "$server"
echo "targets: >= 100000 deliveries/s, steady p99 < 50 ms, < 20 KB per idle connection"
