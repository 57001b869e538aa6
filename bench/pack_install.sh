#!/usr/bin/env bash
# Installing a factory pack beside doing the same by hand, in the same run:
# a 200 MiB pack of 500 WAV files (a manifest plus noise, deflated) served by
# `velko-fake-server static` on 127.0.0.1. `velko-packs download` (index,
# download, bounded extraction into a staging folder, swap) is timed against
# `curl -s -o` followed by `bsdtar -xf`, best of three runs each, and the
# ratio is printed. Fails when it is above 1.3.
#
# usage: bench/pack_install.sh [BUILD_DIR]   (default: build/release)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/support/versus.sh"
build=${1:-$root/build/release}
packs_tool=$build/velko-packs
server_tool=$build/velko-fake-server
limit=1.3
runs=3

require_tools pack_install "$packs_tool" "$server_tool"
command -v bsdtar >/dev/null || { echo "pack_install: bsdtar is missing (scripts/setup installs it)" >&2; exit 2; }

make_work_dir

mkdir -p "$work/srv/factory-packs"
python3 - "$work/srv/factory-packs" <<'PY'
import json, os, struct, sys, zipfile
folder = sys.argv[1]
files, each = 500, 200 * 1024 * 1024 // 500
def wav(data):
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16) + b"data" + struct.pack("<I", len(data)) + data)
archive = os.path.join(folder, "big-v1.zip")
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    z.writestr("Big/manifest.json", json.dumps({"name": "Big Pack"}))
    for i in range(files):
        z.writestr(f"Big/sample{i:03}.wav", wav(os.urandom(each - 44)))
size = os.path.getsize(archive)
with open(os.path.join(folder, "packs.json"), "w") as f:
    json.dump({"packs": [{"id": "big", "version": "1", "name": "Big Pack", "size": size}]}, f)
PY

"$server_tool" static "$work/srv" --port 0 > "$work/port" &
server=$!
until [ -s "$work/port" ]; do sleep 0.05; done
base="http://127.0.0.1:$(head -n 1 "$work/port")"

by_hand() {
  local dir=$work/hand
  rm -rf "$dir" && mkdir -p "$dir/out"
  curl -s -o "$dir/big.zip" "$base/factory-packs/big-v1.zip"
  bsdtar -xf "$dir/big.zip" -C "$dir/out"
}

with_velko() {
  rm -rf "$work/home"
  mkdir -p "$work/home"
  HOME=$work/home XDG_CONFIG_HOME= VELKO_STORAGE_BASE_URL=$base "$packs_tool" download big >/dev/null
}

hand=$(best_time by_hand)
velko=$(best_time with_velko)
report_ratio velko-packs "$hand" "$velko" "$limit"
