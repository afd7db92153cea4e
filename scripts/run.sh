#!/usr/bin/env bash
# Builds and starts the whole product on this machine: LiveKit (dev mode, on
# loopback), the backend with SQLite (which also serves the page app), and
# the desktop window when a display is available. Ctrl+C stops everything.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only the two programs: the tests are built by `make test`.
bash scripts/build.sh dev velicor-server velicor

PORT=${VELICOR_PORT:-8080}
LK_PORT=${VELICOR_LIVEKIT_PORT:-7880}
mkdir -p data/media
pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; }
trap cleanup EXIT INT TERM

started=()
# LiveKit's development mode uses the well-known key pair devkey/secret; the
# backend gets them from here, never from a built-in default.
if [ -x .tools/bin/livekit-server ]; then
  .tools/bin/livekit-server --dev --bind 127.0.0.1 --port "$LK_PORT" >data/livekit.log 2>&1 &
  pids+=($!)
  started+=("LiveKit media server: ws://127.0.0.1:$LK_PORT (log: data/livekit.log)")
fi

server=build/dev/server/velicor-server
if [ -x "$server" ]; then
  VELICOR_LIVEKIT_KEY=devkey VELICOR_LIVEKIT_SECRET=secret \
  "$server" --listen "127.0.0.1:$PORT" --db data/velicor.db --media-dir data/media --web-root dist \
    --livekit-url "ws://127.0.0.1:$LK_PORT" &
  pids+=($!)
  started+=("Backend + page app: http://127.0.0.1:$PORT (database: data/velicor.db)")
else
  npx vite --port 5173 --strictPort >data/vite.log 2>&1 &
  pids+=($!)
  started+=("Page app (no backend built yet): http://127.0.0.1:5173")
fi

host=build/dev/host/velicor
if [ -n "${DISPLAY:-}" ] && [ -x "$host" ]; then
  [ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
  "$host" &
  pids+=($!)
  started+=("Desktop window: build/dev/host/velicor on $DISPLAY")
fi

echo
echo "Velicor is running:"
printf '  - %s\n' "${started[@]}"
echo "Press Ctrl+C to stop."
wait -n "${pids[@]}" || true
