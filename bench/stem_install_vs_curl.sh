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
build=${1:-$root/build/release}
stems=$build/velko-stems
fake=$build/velko-fake-demucs
limit=1.3
runs=3

for tool in "$stems" "$fake"; do
  if [ ! -x "$tool" ]; then
    echo "stem_install_vs_curl: $tool is missing; build it with" >&2
    echo "  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/release --target velko-stems velko-fake-demucs" >&2
    exit 2
  fi
done

work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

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

# The best of $runs wall-clock times of a command, in nanoseconds.
best_time() {
  local best=0 start end elapsed
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    elapsed=$((end - start))
    if [ "$best" -eq 0 ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
  done
  echo "$best"
}

mkdir -p "$work/home"
hand=$(best_time by_hand)
velko=$(best_time with_velko)
ratio=$(python3 -c "print(f'{$velko / $hand:.2f}')")
printf 'by hand %d ms, velko-stems %d ms, ratio %s (limit %s)\n' $((hand / 1000000)) $((velko / 1000000)) "$ratio" "$limit"
python3 -c "import sys; sys.exit(0 if $velko / $hand <= $limit else 1)"
