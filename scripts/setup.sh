#!/usr/bin/env bash
# Installs everything the product, its build and its tests need. Idempotent:
# a second run only checks and returns quickly.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config git curl ca-certificates
  googletest libgtest-dev libgmock-dev
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-websockets-dev qt6-svg-dev
  qt6-base-dev-tools libqt6opengl6-dev libxcb1-dev libx11-dev libx11-xcb-dev libgl-dev
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libsodium-dev libsqlite3-dev sqlite3 libpq-dev postgresql libssl-dev libhiredis-dev redis-server
  clang libclang-rt-14-dev
  chromium xvfb xauth openbox xcompmgr trayer xdotool x11-utils imagemagick
  minisign espeak-ng sox wrk procps caddy openssl libnss3-tools python3-venv
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${#missing[@]} Debian packages: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node packages: only when the lock file changed since the last install.
stamp=node_modules/.velicor-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi

# The media server, built from its Go module into a project-local folder.
LIVEKIT_VERSION=v1.13.5
lk=.tools/bin/livekit-server
if [ ! -x "$lk" ] || [ "$(cat .tools/livekit.version 2>/dev/null)" != "$LIVEKIT_VERSION" ]; then
  echo "setup: building livekit-server $LIVEKIT_VERSION (one time)"
  mkdir -p .tools/bin
  GOBIN="$here/.tools/bin" go install "github.com/livekit/livekit-server/cmd/server@$LIVEKIT_VERSION"
  mv .tools/bin/server "$lk"
  echo "$LIVEKIT_VERSION" > .tools/livekit.version
fi
# Schemathesis (from PyPI) checks the REST interface against its OpenAPI document.
SCHEMATHESIS_VERSION=4.32.5
st=.tools/venv/bin/schemathesis
if [ ! -x "$st" ] || [ "$("$st" --version 2>/dev/null | awk '{print $NF}')" != "$SCHEMATHESIS_VERSION" ]; then
  echo "setup: installing schemathesis $SCHEMATHESIS_VERSION into .tools/venv"
  python3 -m venv .tools/venv
  .tools/venv/bin/pip install --quiet --disable-pip-version-check "schemathesis==$SCHEMATHESIS_VERSION"
fi
echo "setup: ready"
