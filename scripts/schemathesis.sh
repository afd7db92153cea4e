#!/usr/bin/env bash
# Checks the REST interface against its OpenAPI document (server/api/openapi.json,
# served at /api/openapi.json) with Schemathesis: a fresh backend on a free
# loopback port, a signed-in user, a bounded number of generated requests per
# operation. Fails on any 5xx, any refusal that is not an ErrorBody, and any
# answer that does not match its documented record, and any operation that
# answers without the token it documents as required.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VELICOR_BUILD_DIR:-$PWD/build/ci}
st=.tools/venv/bin/schemathesis
if [ ! -x "$st" ]; then
  echo "schemathesis is missing: run scripts/setup.sh" >&2
  exit 1
fi
examples=${SCHEMATHESIS_EXAMPLES:-20}

work=$(mktemp -d)
log="$work/server.log"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The limits are raised so the generated requests are judged, not rate-limited;
# the media server's room API points at a closed port (its failures are only logged).
VELICOR_LIVEKIT_KEY=devkey VELICOR_LIVEKIT_SECRET=secret ASAN_OPTIONS=detect_leaks=0 \
  "$build/server/velicor-server" --listen 127.0.0.1:0 --db "$work/velicor.db" --media-dir "$work/media" \
  --web-root "$work/web" --livekit-api-url http://127.0.0.1:9 \
  --rest-per-user 100000 --rest-burst-per-user 100000 --rest-per-address 100000 --rest-burst-per-address 100000 \
  --sign-ups-per-address 100000 >"$log" 2>&1 &
server_pid=$!
base=""
for _ in $(seq 1 100); do
  base=$(grep -m1 -o 'listening on http://[0-9.:]*' "$log" | sed 's/listening on //') && [ -n "$base" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$base" ] || { echo "velicor-server did not start" >&2; cat "$log" >&2; exit 1; }

token=$(curl -sS -D - -o /dev/null -H 'content-type: application/json' \
  -d '{"name":"Schema","email":"schema@exemplo.com","password":"senha-forte-123"}' \
  "$base/api/auth/sign-up/email" | tr -d '\r' | awk -F': ' 'tolower($1)=="set-auth-token" {print $2}')
[ -n "$token" ] || { echo "sign-up gave no token" >&2; exit 1; }
# Something to find: a server with its channels, so ids in the document's examples can hit real rows.
curl -sS -o /dev/null -H 'content-type: application/json' -H "authorization: Bearer $token" \
  -d '{"name":"Esquemas"}' "$base/servers"

status=0
# Sign-out would end the session the rest of the run uses.
"$st" run "$base/api/openapi.json" --url "$base" -H "Authorization: Bearer $token" \
  --checks not_a_server_error,status_code_conformance,content_type_conformance,response_schema_conformance,ignored_auth \
  --max-examples "$examples" --phases examples,coverage,fuzzing,stateful --exclude-operation-id signOut \
  --seed 1 --no-color --request-timeout 10 || status=$?
if ! kill -0 "$server_pid" 2>/dev/null; then
  echo "velicor-server ended during the run:" >&2
  tail -50 "$log" >&2
  exit 1
fi
exit $status
