#!/usr/bin/env bash
# Publishes packages on an update channel folder: signs each with the
# publisher's minisign secret key (the real minisign tool; it asks for the
# key's password if it has one) and writes latest.json beside them.
#
#   scripts/release.sh -k SECRET.key -o CHANNEL_DIR -u BASE_URL [-n NOTES] PACKAGE...
#
# BASE_URL is where CHANNEL_DIR is served (for the backend's channel:
# https://<api host>/updates). The version comes from the package names
# (velicor_<v>_amd64.deb, velicor-<v>-linux-x86_64.tar.gz, Velicor_<v>_x64-setup.exe,
# Velicor_<v>_x64_en-US.msi); all packages must carry the same one. Targets:
#   .tar.gz -> linux-x86_64-tarball and linux-x86_64 (the general key)
#   .deb    -> linux-x86_64-deb
#   .exe    -> windows-x86_64-nsis and windows-x86_64
#   .msi    -> windows-x86_64-msi
set -euo pipefail

usage() { sed -n '2,16p' "$0" >&2; exit 2; }
key= out= base= notes=
while getopts "k:o:u:n:" opt; do
  case $opt in
    k) key=$OPTARG ;;
    o) out=$OPTARG ;;
    u) base=${OPTARG%/} ;;
    n) notes=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[[ -n $key && -n $out && -n $base && $# -gt 0 ]] || usage
[[ -f $key ]] || { echo "release: no secret key at $key" >&2; exit 1; }
command -v minisign >/dev/null || { echo "release: minisign is not installed" >&2; exit 1; }

version=
entries=()
for pkg in "$@"; do
  [[ -f $pkg ]] || { echo "release: no package at $pkg" >&2; exit 1; }
  name=$(basename "$pkg")
  case $name in
    velicor_*_amd64.deb) v=${name#velicor_}; v=${v%_amd64.deb}; keys="linux-x86_64-deb" ;;
    velicor-*-linux-x86_64.tar.gz) v=${name#velicor-}; v=${v%-linux-x86_64.tar.gz}; keys="linux-x86_64-tarball linux-x86_64" ;;
    Velicor_*_x64-setup.exe) v=${name#Velicor_}; v=${v%_x64-setup.exe}; keys="windows-x86_64-nsis windows-x86_64" ;;
    Velicor_*_x64_*.msi) v=${name#Velicor_}; v=${v%%_x64_*}; keys="windows-x86_64-msi" ;;
    *) echo "release: cannot tell the target of $name" >&2; exit 1 ;;
  esac
  [[ $v =~ ^[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.+-]+)?$ ]] || { echo "release: $name: no version in the name" >&2; exit 1; }
  [[ -z $version || $version == "$v" ]] || { echo "release: $name is $v, others are $version" >&2; exit 1; }
  version=$v
  entries+=("$pkg|$name|$keys")
done

mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
platforms=$tmp/platforms
: > "$platforms"
for e in "${entries[@]}"; do
  IFS='|' read -r pkg name keys <<< "$e"
  # Copy first, then sign the copy that is published.
  cp -f "$pkg" "$tmp/$name"
  minisign -S -s "$key" -m "$tmp/$name" -x "$tmp/$name.minisig" -t "velicor $version $name"
  sig=$(base64 -w0 "$tmp/$name.minisig")
  for k in $keys; do printf '%s\t%s\t%s\n' "$k" "$base/$name" "$sig" >> "$platforms"; done
done

# Packages first, the manifest last and by rename, so a client never reads a
# manifest that names a file not there yet.
for e in "${entries[@]}"; do
  IFS='|' read -r pkg name keys <<< "$e"
  mv -f "$tmp/$name" "$tmp/$name.minisig" "$out/"
done
python3 - "$version" "$notes" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$platforms" > "$out/.latest.json.new" <<'PY'
import json, sys
version, notes, pub_date, platforms_file = sys.argv[1:5]
platforms = {}
with open(platforms_file) as f:
    for line in f:
        key, url, sig = line.rstrip("\n").split("\t")
        platforms[key] = {"url": url, "signature": sig}
json.dump({"version": version, "notes": notes, "pub_date": pub_date, "platforms": platforms}, sys.stdout, indent=2, ensure_ascii=False)
print()
PY
mv -f "$out/.latest.json.new" "$out/latest.json"
echo "release: $version published in $out"
