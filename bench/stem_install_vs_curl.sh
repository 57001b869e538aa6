#!/usr/bin/env bash
# Installing the stem tool beside doing the same by hand, in the same run:
# a 200 MB bundle (the fake tool plus 200 MB of random data) served by
# `python3 -m http.server` on 127.0.0.1. `velko-stems install` (version
# lookup, download, SHA-256, unpacking, probe, swap) is timed against
# `curl -s -o`, `sha256sum` and `tar -xzf` run one after another, best of
# three runs each, and the ratio is printed. Fails when it is above 1.3.
#
# usage: bench/stem_install_vs_curl.sh [BUILD_DIR]   (default: build/release)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/support/versus.sh"
build=${1:-$root/build/release}
stems=$build/velko-stems
fake=$build/velko-fake-demucs
limit=1.3
runs=3

require_tools stem_install_vs_curl "$stems" "$fake"

make_work_dir

archive=demucs-cli-linux-x64.tar.gz
mkdir -p "$work/srv/cli/1.0.2" "$work/pkg/demucs"
cp "$fake" "$work/pkg/demucs/demucs"
head -c 200000000 /dev/urandom > "$work/pkg/demucs/model.bin"
tar -C "$work/pkg" -czf "$work/srv/cli/1.0.2/$archive" demucs
(cd "$work/srv/cli/1.0.2" && sha256sum "$archive" > "$archive.sha256")
printf '{"version":"1.0.2"}' > "$work/srv/cli/latest.json"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/srv" >/dev/null 2>&1 &
server=$!
until curl -s -o /dev/null "http://127.0.0.1:$port/cli/latest.json"; do sleep 0.1; done
base="http://127.0.0.1:$port"

by_hand() {
  local dir=$work/hand
  rm -rf "$dir" && mkdir -p "$dir/bin"
  curl -s -o "$dir/$archive" "$base/cli/1.0.2/$archive"
  (cd "$dir" && sha256sum "$archive" >/dev/null)
  tar -xzf "$dir/$archive" -C "$dir/bin"
}

with_velko() {
  HOME=$work/home XDG_CACHE_HOME= VELKO_STORAGE_BASE_URL=$base "$stems" install >/dev/null
}

mkdir -p "$work/home"
hand=$(best_time by_hand)
velko=$(best_time with_velko)
report_ratio velko-stems "$hand" "$velko" "$limit"
