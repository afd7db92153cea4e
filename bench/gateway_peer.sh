#!/usr/bin/env bash
# Our gateway beside a dedicated real-time messaging server (Centrifugo, memory
# engine) on the same machine, in the same run, driven by one load client of
# ours with a protocol adapter for each (server/gateway/bench/load_client.cpp).
# Runs alternate (ours, peer, ours, peer ... for ROUNDS) and each run does:
#   connect storm  MEMBERS connections at once (IN_FLIGHT opening at a time)
#   steady         RATE messages/s for SECONDS_STEADY into one channel of MEMBERS
#   flood          FLOOD_RATE messages/s for FLOOD_SECONDS
#   storm + idle   up to IDLE_TOTAL connections, then server memory per connection
# Server CPU comes from /proc/<pid>/stat (utime + stime). Every phase is bounded.
# The peer is bench-only: installed from its Go module into .tools/, never part
# of the product or of make test.
# Settings: MEMBERS (1000), RATE (100), SECONDS_STEADY (10), FLOOD_RATE (1000),
# FLOOD_SECONDS (3), IDLE_TOTAL (10000), IN_FLIGHT (200), ROUNDS (1).
set -euo pipefail
cd "$(dirname "$0")/.."
peer_version=v6.9.1
members=${MEMBERS:-1000}
rounds=${ROUNDS:-1}
build=build/bench
tools=$PWD/.tools
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
echo "open files limit: $(ulimit -n); load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

if [ "$(cat "$tools/centrifugo.version" 2>/dev/null)" != "$peer_version" ] || [ ! -x "$tools/bin/centrifugo" ]; then
    echo "installing Centrifugo $peer_version into .tools/ (go install, a few minutes the first time)..."
    GOBIN="$tools/bin" go install "github.com/centrifugal/centrifugo/v6@$peer_version"
    echo "$peer_version" >"$tools/centrifugo.version"
fi

# BENCH_NO_BUILD=1 takes the binaries already in build/bench (the build lock can be busy for long).
if [ "${BENCH_NO_BUILD:-0}" = 1 ] && [ -x "$build/server/velicor-server" ] && [ -x "$build/server/gateway_load" ]; then
    echo "using the binaries already in $build"
elif ! flock /tmp/velicor-build.lock bash -c "
    cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELICOR_BUILD_HOST=OFF -DVELICOR_BENCH=ON &&
    cmake --build $build --target velicor-server gateway_load -j 2" >"$build.log" 2>&1; then
    echo "gateway_peer: the release build failed:"; grep -E 'error|FAILED' "$build.log" | head -20; exit 1
fi

work=$(mktemp -d)
pid=
stop() { [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; pid=; }
trap 'stop; rm -rf "$work"' EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

start_ours() { # port
    VELICOR_LIVEKIT_KEY=devkey VELICOR_LIVEKIT_SECRET=secret "$build/server/velicor-server" \
        --listen "127.0.0.1:$1" --db "$work/bench.db" --media-dir "$work/media" --web-root dist \
        --max-connections 1000000 --max-connections-per-address 1000000 --max-unauthenticated-sockets 1000000 \
        --max-gateway-per-user 1000000 \
        --sign-ups-per-address 1000000 --rest-per-address 1000000 --rest-burst-per-address 1000000 \
        >"$work/ours.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do grep -q '^listening on' "$work/ours.log" && return 0; sleep 0.1; done
    echo "our server did not start"; cat "$work/ours.log"; return 1
}

# The peer's side of the same workload: anyone may connect, subscribe and
# publish (loopback only), no history, no presence, no join/leave messages,
# like our channel which keeps no per-channel presence either.
cat >"$work/centrifugo.json" <<JSON
{
  "http_server": {"address": "127.0.0.1", "port": 0},
  "log": {"level": "error"},
  "engine": {"type": "memory"},
  "client": {"allow_anonymous_connect_without_token": true, "allowed_origins": ["*"]},
  "channel": {"without_namespace": {"allow_subscribe_for_anonymous": true, "allow_subscribe_for_client": true,
                                    "allow_publish_for_anonymous": true, "allow_publish_for_subscriber": true,
                                    "allow_publish_for_client": true}},
  "usage_stats": {"disabled": true}
}
JSON
start_peer() { # port
    python3 - "$work/centrifugo.json" "$1" <<'PY'
import json, sys
path, port = sys.argv[1], int(sys.argv[2])
c = json.load(open(path)); c["http_server"]["port"] = port; json.dump(c, open(path, "w"))
PY
    "$tools/bin/centrifugo" --config "$work/centrifugo.json" >"$work/peer.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do curl -s -o /dev/null "http://127.0.0.1:$1/health" && return 0; sleep 0.1; done
    echo "the peer did not start"; cat "$work/peer.log"; return 1
}

load() { # protocol port path channel tokens-file out-file
    "$build/server/gateway_load" --protocol "$1" --port "$2" --path "$3" --channel "$4" --tokens "$5" \
        --members "$members" --rate "${RATE:-100}" --seconds "${SECONDS_STEADY:-10}" \
        --flood-rate "${FLOOD_RATE:-1000}" --flood-seconds "${FLOOD_SECONDS:-3}" \
        --idle-total "${IDLE_TOTAL:-10000}" --in-flight "${IN_FLIGHT:-200}" --server-pid "$pid" | tee "$6"
}

port=$(free_port)
start_ours "$port"
echo "setting up $members members of one server over REST (password hashing makes this the slow part)..."
channel=$(npx tsx bench/gateway_setup.ts "http://127.0.0.1:$port" "$members" "$work/tokens.txt")
stop
: >"$work/anon.txt"

for round in $(seq 1 "$rounds"); do
    echo "== round $round: ours"
    port=$(free_port)
    start_ours "$port"
    load velicor "$port" /gateway "$channel" "$work/tokens.txt" "$work/ours-$round.txt" || echo "(our run ended early)"
    stop
    # Frames per socket write shows how much the coalescing saved (printed at shutdown).
    grep '^gateway:' "$work/ours.log" || true
    echo "== round $round: Centrifugo $peer_version"
    port=$(free_port)
    start_peer "$port"
    load centrifugo "$port" /connection/websocket bench "$work/anon.txt" "$work/peer-$round.txt" || echo "(peer run ended early)"
    stop
done

# One table over all rounds: the median of each figure per server.
python3 - "$work" "$rounds" <<'PY'
import re, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
def read(side):
    runs = []
    for r in range(1, rounds + 1):
        figures = {}
        for line in open(f"{work}/{side}-{r}.txt"):
            m = re.match(r"^([a-z_0-9]+): ([-0-9.]+)$", line.strip())
            if m: figures[m.group(1)] = float(m.group(2))
        runs.append(figures)
    return {k: statistics.median(run[k] for run in runs if k in run) for k in set().union(*runs)}
ours, peer = read("ours"), read("peer")
for f in (ours, peer):
    if f.get("connect_storm_members"): f["connect_cpu_ms_per_connection"] = 1000 * f["connect_storm_server_cpu_s"] / f["connect_storm_members"]
    extra = f.get("connect_storm_total", 0) - f.get("connect_storm_members", 0)
    if extra > 0: f["storm_total_cpu_ms_per_connection"] = 1000 * f["connect_storm_total_server_cpu_s"] / extra
rows = [  # figure, unit, better
    ("steady_deliveries_per_s", "deliveries/s", "higher"),
    ("steady_p50_ms", "ms", "lower"), ("steady_p99_ms", "ms", "lower"),
    ("steady_deliveries_per_server_cpu_s", "per CPU-s", "higher"),
    ("flood_deliveries_per_s", "deliveries/s", "higher"),
    ("flood_p50_ms", "ms", "lower"), ("flood_p99_ms", "ms", "lower"),
    ("flood_deliveries_per_server_cpu_s", "per CPU-s", "higher"),
    ("connect_storm_members", "connections", "higher"),
    ("connect_storm_seconds", "s", "lower"), ("connect_storm_server_cpu_s", "CPU-s", "lower"),
    ("connect_cpu_ms_per_connection", "CPU-ms", "lower"),
    ("connect_storm_total", "connections", "higher"),
    ("connect_storm_total_seconds", "s", "lower"), ("connect_storm_total_server_cpu_s", "CPU-s", "lower"),
    ("storm_total_cpu_ms_per_connection", "CPU-ms", "lower"),
    ("server_rss_per_idle_connection_kb", "KB", "lower"),
    ("server_rss_per_connection_upper_bound_kb", "KB", "lower"),
]
print(f"\n{'figure (median of %d round%s)' % (rounds, '' if rounds == 1 else 's'):<44}{'ours':>12}{'Centrifugo':>12}{'ours/peer':>11}  better")
for key, unit, better in rows:
    a, b = ours.get(key), peer.get(key)
    fmt = lambda v: "-" if v is None else (f"{v:.0f}" if abs(v) >= 100 else f"{v:.2f}")
    ratio = f"{a / b:.2f}x" if a is not None and b else "-"
    print(f"{key + ' (' + unit + ')':<44}{fmt(a):>12}{fmt(b):>12}{ratio:>11}  {better}")
targets = [
    ("steady deliveries per server CPU-s >= 2x the peer", ours.get("steady_deliveries_per_server_cpu_s", 0) >= 2 * peer.get("steady_deliveries_per_server_cpu_s", float("inf"))),
    ("flood deliveries per server CPU-s >= 2x the peer", ours.get("flood_deliveries_per_server_cpu_s", 0) >= 2 * peer.get("flood_deliveries_per_server_cpu_s", float("inf"))),
    ("flood ceiling above the peer's", ours.get("flood_deliveries_per_s", 0) > peer.get("flood_deliveries_per_s", float("inf"))),
    ("steady p99 < 20 ms", ours.get("steady_p99_ms", 1e9) < 20),
    ("connecting 1,000 members < 0.5 s of server CPU", ours.get("connect_storm_server_cpu_s", 1e9) < 0.5 and ours.get("connect_storm_members", 0) >= 1000),
    ("<= 6 KB per idle connection", ours.get("server_rss_per_idle_connection_kb", 1e9) <= 6),
]
print("\ntargets:")
for name, ok in targets: print(f"  {'met    ' if ok else 'NOT met'}  {name}")
print("\nnote: ours commits every message to SQLite before delivering it (a message a client saw survives a crash);")
print("      the peer's memory engine keeps nothing, so its figures carry no durability cost.")
PY
