#!/usr/bin/env bash
# The file search's matcher beside fzf on the same list: 100,000 generated
# sample paths (`velko-search-filter --generate 100000`, the list the
# benchmarks use). For each query, `velko-search-filter QUERY` and
# `GOMAXPROCS=1 fzf --filter QUERY` read the list and print their matches
# (to /dev/null), five runs each; the medians of the wall-clock times, their
# ratio and both match counts are printed, with `fzf --filter` on all cores
# for information. Both read these queries alike (fuzzy words, 'negation',
# ^prefix and suffix$ atoms, accents folded), so the counts must be equal;
# only scores and order differ.
#
# Fails (exit 1) when a ratio is above 1.0 or the counts differ.
#
# usage: bench/search_vs_fzf.sh [VELKO_SEARCH_FILTER]
#        (default: build/release/velko-search-filter)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
filter=${1:-$root/build/release/velko-search-filter}
limit=1.0
runs=5
queries=("kick" "kck snr" "kick !loop" "^drums wav\$" "cafe" "ドラム")

if [ ! -x "$filter" ]; then
  echo "search_vs_fzf: $filter is missing; build it with" >&2
  echo "  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/release --target velko-search-filter" >&2
  exit 2
fi
if ! command -v fzf >/dev/null 2>&1; then
  echo "search_vs_fzf: fzf is not installed (scripts/setup installs it)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
list="$work/paths.txt"
"$filter" --generate 100000 >"$list"
# fzf reads UTF-8 as the locale says; both programs then see the same text.
export LC_ALL=C.UTF-8

# The median of $runs wall-clock times of a command reading the list, in
# nanoseconds.
median_time() {
  local times=() start end
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" <"$list" >/dev/null || true
    end=$(date +%s%N)
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

ms() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1e6 }'; }

status=0
printf '%-14s %9s %9s %7s %8s %8s %12s\n' query velko_ms fzf1_ms ratio velko_n fzf_n fzf_all_ms
for query in "${queries[@]}"; do
  ours_count=$("$filter" "$query" <"$list" | wc -l)
  theirs_count=$(GOMAXPROCS=1 fzf --filter "$query" <"$list" | wc -l || true)
  ours=$(median_time "$filter" "$query")
  theirs=$(median_time env GOMAXPROCS=1 fzf --filter "$query")
  all_cores=$(median_time fzf --filter "$query")
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
  verdict=ok
  if ! awk -v r="$ratio" -v l="$limit" 'BEGIN { exit !(r <= l) }'; then verdict=SLOW; fi
  if [ "$ours_count" -ne "$theirs_count" ]; then verdict="$verdict COUNTS"; fi
  printf '%-14s %9s %9s %7s %8s %8s %12s %s\n' "$query" "$(ms "$ours")" "$(ms "$theirs")" "$ratio" \
    "$ours_count" "$theirs_count" "$(ms "$all_cores")" "$verdict"
  [ "$verdict" = ok ] || status=1
done
exit $status
