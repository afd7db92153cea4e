#!/usr/bin/env bash
# Builds the packages from the sources: Debian packages of the desktop app and
# of the backend, and the portable tarball of the desktop app, into
# build/packages/. Uses its own optimised build folder (build/package).
# Update settings of the desktop app come from the environment:
#   VELICOR_UPDATE_ENDPOINTS  manifest addresses, primary first, "|" between
#   VELICOR_UPDATE_PUBKEY     Base64 of the publisher's minisign public key file
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/packages
build=$root/build/package

# The page app is built into the package build's own folder: the shared dist/
# may be rebuilt by other work while the programs compile.
web=$build/web
npx vite build --logLevel warn --emptyOutDir --outDir "$web"

settings=()
[[ -n ${VELICOR_UPDATE_ENDPOINTS:-} ]] && settings+=("-DVELICOR_UPDATE_ENDPOINTS=$VELICOR_UPDATE_ENDPOINTS")
[[ -n ${VELICOR_UPDATE_PUBKEY:-} ]] && settings+=("-DVELICOR_UPDATE_PUBKEY=$VELICOR_UPDATE_PUBKEY")
[[ -z ${VELICOR_UPDATE_PUBKEY:-} ]] && echo "package: VELICOR_UPDATE_PUBKEY is not set; these builds will install no updates" >&2

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELICOR_PACKAGING=ON \
  -DVELICOR_PACKAGE_OUTPUT="$out/" -DVELICOR_WEB_ROOT="$web" "${settings[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target velicor velicor-server velicor-package-icon

rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB && cpack -G TGZ) >/dev/null
for f in "$out"/*.deb; do
  echo "== $(basename "$f")"
  dpkg-deb -f "$f" Package Version Architecture Depends
done
ls -l "$out"
