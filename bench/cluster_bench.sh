#!/usr/bin/env bash
# Fan-out with one backend instance and with two on this machine, on SQLite
# and on PostgreSQL: MEMBERS members of one server connected (dealt out over
# the instances in turn), chat messages sent by them at RATE/s for
# SECONDS_STEADY and then as a flood at FLOOD_RATE/s for FLOOD_SECONDS; every
# message is delivered to every member, so a message sent through one instance
# reaches the other instance's members over Redis. Driven by the gateway
# benches' load client (server/gateway/bench/load_client.cpp); the server CPU
# is the instances' together. With two instances it also counts the messages
# that waited out the whole hold-back for a channel predecessor (held_back_messages,
# summed over the instances, each of which orders every message). Runs:
#   1 x SQLite              the default single server
#   1 x PostgreSQL          the same on PostgreSQL (Debian's server, a throw-away cluster)
#   2 x PostgreSQL + Redis  two instances sharing the database and a Redis bus
#   2 x SQLite + Redis      two instances on one SQLite file (one machine only)
# Settings: MEMBERS (500: a steady phase this machine's two cores carry beside the load
# client, so its latency is the servers', not a queue), RATE (100), SECONDS_STEADY (10), FLOOD_RATE (1000),
# FLOOD_SECONDS (3), IN_FLIGHT (200), PG_SYNCHRONOUS_COMMIT (on),
# BENCH_NO_BUILD=1 to take the binaries already in build/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
members=${MEMBERS:-500}
build=build/bench
pgbin=/usr/lib/postgresql/15/bin
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
echo "open files limit: $(ulimit -n); load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

for tool in redis-server "$pgbin/postgres"; do
    command -v "$tool" >/dev/null || { echo "cluster_bench: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
if [ "${BENCH_NO_BUILD:-0}" = 1 ] && [ -x "$build/server/velicor-server" ] && [ -x "$build/server/gateway_load" ]; then
    echo "using the binaries already in $build"
elif ! flock /tmp/velicor-build.lock bash -c "
    cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELICOR_BUILD_HOST=OFF -DVELICOR_BENCH=ON &&
    cmake --build $build --target velicor-server gateway_load -j 2" >"$build-cluster.log" 2>&1; then
    echo "cluster_bench: the release build failed:"; grep -E 'error|FAILED' "$build-cluster.log" | head -20; exit 1
fi
"$build/server/velicor-server" --help | grep -q -- '--redis ' || { echo "cluster_bench: this velicor-server has no --redis"; exit 1; }

work=$(mktemp -d)
pids=()
pg_pid=
redis_port=
stop_instances() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    pids=()
}
cleanup() {
    stop_instances
    [ -n "$redis_port" ] && redis-cli -p "$redis_port" shutdown nosave >/dev/null 2>&1 || true
    if [ -n "$pg_pid" ]; then
        kill -INT "$(head -1 "$work/pg/data/postmaster.pid" 2>/dev/null || echo "$pg_pid")" 2>/dev/null || true
        for _ in $(seq 1 100); do kill -0 "$pg_pid" 2>/dev/null || break; sleep 0.1; done
    fi
    rm -rf "$work"
}
trap cleanup EXIT
# Our own copies: build/bench is shared, and a rebuild there must not change binaries mid-run.
mkdir -p "$work/bin"
cp "$build/server/velicor-server" "$build/server/gateway_load" "$work/bin/"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# PostgreSQL refuses to run as root: under root it runs as nobody, in a folder nobody owns.
as_db_user() { if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi; }
chmod 711 "$work"  # nobody passes through to its own folder
mkdir -p "$work/pg" && chmod 700 "$work/pg"
[ "$(id -u)" = 0 ] && chown nobody "$work/pg"
as_db_user "$pgbin/initdb" -D "$work/pg/data" -U velicor --auth=trust --encoding=UTF8 --locale=C.UTF-8 >/dev/null
pg_port=$(free_port)
as_db_user "$pgbin/postgres" -D "$work/pg/data" -h 127.0.0.1 -p "$pg_port" -k "$work/pg" \
    -c "synchronous_commit=${PG_SYNCHRONOUS_COMMIT:-on}" -c max_connections=50 >"$work/pg.log" 2>&1 &
pg_pid=$!
for _ in $(seq 1 100); do grep -q 'ready to accept connections' "$work/pg.log" && break; sleep 0.1; done
"$pgbin/createdb" -h 127.0.0.1 -p "$pg_port" -U velicor bench
pg_url="postgres://velicor@127.0.0.1:$pg_port/bench"

redis_port=$(free_port)
redis-server --port "$redis_port" --bind 127.0.0.1 --save '' --appendonly no --dir "$work" >"$work/redis.log" 2>&1 &
for _ in $(seq 1 100); do redis-cli -p "$redis_port" ping 2>/dev/null | grep -q PONG && break; sleep 0.1; done

ports=()
start_instances() { # count db [extra args...]
    local count=$1 db=$2
    shift 2
    ports=()
    for i in $(seq 1 "$count"); do
        local port
        port=$(free_port)
        VELICOR_LIVEKIT_KEY=devkey VELICOR_LIVEKIT_SECRET=secret "$work/bin/velicor-server" \
            --listen "127.0.0.1:$port" --db "$db" --media-dir "$work/media" --web-root dist \
            --max-connections 1000000 --max-connections-per-address 1000000 --max-unauthenticated-sockets 1000000 \
            --max-gateway-per-user 1000000 \
            --sign-ups-per-address 1000000 --rest-per-address 1000000 --rest-burst-per-address 1000000 \
            "$@" >"$work/instance-$i.log" 2>&1 &
        pids+=($!)
        ports+=("$port")
        for _ in $(seq 1 300); do grep -q '^listening on' "$work/instance-$i.log" && break; sleep 0.1; done
        grep -q '^listening on' "$work/instance-$i.log" || {
            echo "instance $i did not start within 30 s (exit status $(kill -0 "${pids[-1]}" 2>/dev/null && echo 'none yet' || echo gone)):"
            cat "$work/instance-$i.log"
            return 1
        }
    done
}

declare -A channel
setup() { # store db
    start_instances 1 "$2"
    echo "setting up $members members on $1 over REST (password hashing makes this the slow part)..."
    local start
    start=$(date +%s)
    channel[$1]=$(npx tsx bench/gateway_setup.ts "http://127.0.0.1:${ports[0]}" "$members" "$work/tokens-$1.txt")
    echo "setup on $1: $(( $(date +%s) - start )) s"
    stop_instances
}

run() { # name store count db [extra args...]
    local name=$1 store=$2 count=$3 db=$4
    shift 4
    echo "== $name"
    if ! start_instances "$count" "$db" "$@"; then
        stop_instances
        return 0
    fi
    local joined_ports joined_pids
    joined_ports=$(IFS=,; echo "${ports[*]}")
    joined_pids=$(IFS=,; echo "${pids[*]}")
    "$work/bin/gateway_load" --port "$joined_ports" --server-pid "$joined_pids" \
        --tokens "$work/tokens-$store.txt" --channel "${channel[$store]}" --members "$members" \
        --rate "${RATE:-100}" --seconds "${SECONDS_STEADY:-10}" \
        --flood-rate "${FLOOD_RATE:-1000}" --flood-seconds "${FLOOD_SECONDS:-3}" \
        --idle-total 0 --in-flight "${IN_FLIGHT:-200}" | tee "$work/run-$name.txt" || echo "($name ended early)"
    stop_instances
    # Each instance says at exit how many channel messages waited out the whole
    # hold-back for a predecessor (each instance orders every message once).
    if [ "$count" -gt 1 ]; then
        cat "$work"/instance-*.log | grep -h '^cluster: [0-9]* of [0-9]* channel messages' | tee /dev/stderr |
            awk '{held += $2; ordered += $4} END {printf "held_back_messages: %d\nordered_messages: %d\n", held, ordered}' |
            tee -a "$work/run-$name.txt"
    fi
    rm -f "$work"/instance-*.log
}

setup sqlite "$work/bench.db"
setup postgres "$pg_url"
run one-sqlite sqlite 1 "$work/bench.db"
run one-postgres postgres 1 "$pg_url"
run two-postgres postgres 2 "$pg_url" --redis "redis://127.0.0.1:$redis_port"
run two-sqlite sqlite 2 "$work/bench.db" --redis "redis://127.0.0.1:$redis_port"

PG_SYNCHRONOUS_COMMIT=${PG_SYNCHRONOUS_COMMIT:-on} python3 - "$work" <<'PY'
import os, re, sys
work = sys.argv[1]
def read(name):
    path = f"{work}/run-{name}.txt"
    if not os.path.exists(path): return {}
    f = {}
    for line in open(path):
        m = re.match(r"^([a-z_0-9]+): ([-0-9.]+)$", line.strip())
        if m: f[m.group(1)] = float(m.group(2))
        m = re.match(r"^(steady|flood)_messages_sent: \d+, deliveries: (\d+) of (\d+)$", line.strip())
        if m and int(m.group(3)): f[m.group(1) + "_delivered_pct"] = 100.0 * int(m.group(2)) / int(m.group(3))
    return f
cols = [("one-sqlite", "1 x SQLite"), ("two-sqlite", "2 x SQLite"), ("one-postgres", "1 x PG"), ("two-postgres", "2 x PG")]
runs = {k: read(k) for k, _ in cols}
rows = [  # figure, unit
    ("steady_deliveries_per_s", "deliveries/s"), ("steady_p50_ms", "ms"), ("steady_p99_ms", "ms"),
    ("steady_delivered_pct", "%"), ("steady_deliveries_per_server_cpu_s", "per CPU-s"),
    ("flood_deliveries_per_s", "deliveries/s"), ("flood_p50_ms", "ms"), ("flood_p99_ms", "ms"),
    ("flood_delivered_pct", "%"), ("flood_deliveries_per_server_cpu_s", "per CPU-s"),
    ("held_back_messages", "of all instances"), ("connect_storm_seconds", "s"), ("connect_storm_server_cpu_s", "CPU-s"),
]
counts = {"held_back_messages"}
fmt = lambda v: "-" if v is None else (f"{v:.0f}" if abs(v) >= 100 else f"{v:.2f}")
def ratio(a, b):
    return f"{a / b:.2f}x" if a is not None and b else "-"
print()
print(f"{'figure':<46}" + "".join(f"{t:>12}" for _, t in cols) +
      f"{'2/1 SQLite':>12}{'2/1 PG':>9}{'PG/SQLite 1':>13}{'PG/SQLite 2':>13}")
for key, unit in rows:
    v = {k: runs[k].get(key) for k, _ in cols}
    show = (lambda x: "-" if x is None else f"{x:.0f}") if key in counts else fmt
    print(f"{key + ' (' + unit + ')':<46}" + "".join(f"{show(v[k]):>12}" for k, _ in cols) +
          f"{ratio(v['two-sqlite'], v['one-sqlite']):>12}{ratio(v['two-postgres'], v['one-postgres']):>9}"
          f"{ratio(v['one-postgres'], v['one-sqlite']):>13}{ratio(v['two-postgres'], v['two-sqlite']):>13}")
print()
print("notes: two instances on one machine share its cores with each other, Redis and the load client,")
print("       so they show the cost of the bus, not the capacity of two machines; every delivery to a member")
print("       of the other instance crossed Redis. SQLite commits with synchronous=NORMAL (no flush per commit);")
print(f"       PostgreSQL ran with synchronous_commit={os.environ.get('PG_SYNCHRONOUS_COMMIT', 'on')}.")
missing = [k for k, _ in cols if not runs[k]]
if missing: print("runs without figures: " + ", ".join(missing))
# Two instances on one SQLite file is a one-machine curiosity; the other three must run.
sys.exit(1 if set(missing) - {"two-sqlite"} else 0)
PY
