#!/usr/bin/env bash
# REST figures on loopback with bounded load (wrk, fixed connections and duration):
#   GET /bootstrap for a user with 20 servers of 50 members (about 100 KB) at 8
#   clients: requests/s, p50, p99, against the target (>= 2,000/s, median < 5 ms)
#   sign-ins per second with argon2id on the hashing pool: sign-ins/s, p50, p99
set -euo pipefail
cd "$(dirname "$0")/.."
build="${VELICOR_BUILD_DIR:-$PWD/build/dev}"
bin="$build/server/velicor-server"
[ -x "$bin" ] || { echo "rest_bench: $bin not built"; exit 1; }
command -v wrk >/dev/null || { echo "rest_bench: wrk missing"; exit 1; }

data=$(mktemp -d)
out="$data/out.txt"
# The benches measure throughput from one address and one account: the per-address,
# per-user and per-e-mail budgets (sign-in attempts count against the last before the
# hash) are lifted, so every sign-in the bench sends is a real one.
"$bin" --listen 127.0.0.1:0 --db "$data/v.db" --media-dir "$data/media" --web-root ./dist \
    --rest-per-address 1000000 --rest-burst-per-address 1000000 --rest-per-user 1000000 \
    --rest-burst-per-user 1000000 --sign-ups-per-address 1000000 --sign-in-failures-per-address 1000000 \
    --sign-in-failures-per-email 1000000 \
    >"$out" 2>"$data/err.txt" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$data"' EXIT
for _ in $(seq 100); do grep -q '^listening on ' "$out" && break; sleep 0.1; done
url=$(sed -n 's/^listening on //p' "$out")
[ -n "$url" ] || { echo "rest_bench: server did not start"; cat "$data/err.txt"; exit 1; }

seed=$(npx tsx bench/rest_seed.ts "$url")
token=$(node -e 'console.log(JSON.parse(process.argv[1]).token)' "$seed")
body=$(node -e 'const s=JSON.parse(process.argv[1]);console.log(JSON.stringify({email:s.email,password:s.password}))' "$seed")
size=$(curl -s -H "Authorization: Bearer $token" "$url/bootstrap" | wc -c)

figures() { # label, wrk output
  local rps p50 p99
  rps=$(sed -n 's/^Requests\/sec: *//p' <<<"$2")
  p50=$(awk '$1=="50%"{print $2}' <<<"$2")
  p99=$(awk '$1=="99%"{print $2}' <<<"$2")
  printf '%-44s %10s/s   p50 %-9s p99 %s\n' "$1" "$rps" "$p50" "$p99"
}

boot=$(wrk -t2 -c8 -d10s --latency -H "Authorization: Bearer $token" "$url/bootstrap")
figures "GET /bootstrap (20 servers x 50 members, ${size} B, 8 clients)" "$boot"
grep -q 'Non-2xx' <<<"$boot" && echo "  warning: $(grep 'Non-2xx' <<<"$boot")"
python3 - "$(sed -n 's/^Requests\/sec: *//p' <<<"$boot")" "$(awk '$1=="50%"{print $2}' <<<"$boot")" <<'PY'
import re, sys
rps, p50 = float(sys.argv[1] or 0), sys.argv[2]
m = re.match(r"([0-9.]+)(us|ms|s)$", p50)
ms = float(m.group(1)) * {"us": 0.001, "ms": 1, "s": 1000}[m.group(2)] if m else float("inf")
print(f"  target: >= 2000 requests/s and median < 5 ms: {rps:.0f}/s ({'met' if rps >= 2000 else 'NOT met'}), "
      f"median {ms:.2f} ms ({'met' if ms < 5 else 'NOT met'})")
PY

signin=$(SIGNIN_BODY="$body" wrk -t2 -c8 -d10s --latency -s bench/rest_signin.lua "$url/api/auth/sign-in/email")
figures "POST sign-in (argon2id, 2 workers, 8 clients)" "$signin"
grep -q 'Non-2xx' <<<"$signin" && echo "  warning: $(grep 'Non-2xx' <<<"$signin")"
exit 0
