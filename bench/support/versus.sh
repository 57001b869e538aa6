# Shared pieces of the benchmarks that time one of our tools against doing
# the same with standard tools. Source it; the script sets `runs` first.

# Exits 2 with a build hint when a Release tool is missing. usage:
# require_tools BENCH_NAME PATH...
require_tools() {
  local name=$1 tool missing=() targets=()
  shift
  for tool in "$@"; do
    targets+=("$(basename "$tool")")
    if [ ! -x "$tool" ]; then missing+=("$tool"); fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "$name: ${missing[*]} missing; build with" >&2
    echo "  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/release --target ${targets[*]}" >&2
    exit 2
  fi
}

# A scratch folder in $work, removed at exit together with the process in
# $server (a test server the script starts), if any.
make_work_dir() {
  work=$(mktemp -d)
  server=""
  trap 'if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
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

# Runs a command with its output thrown away.
quietly() { "$@" >/dev/null 2>&1; }

# Prints both times and their ratio; fails when the ratio is above the limit.
# usage: report_ratio OUR_TOOL_NAME HAND_NS OURS_NS LIMIT
report_ratio() {
  local name=$1 hand=$2 ours=$3 limit=$4
  printf 'by hand %d ms, %s %d ms, ratio %s (limit %s)\n' $((hand / 1000000)) "$name" $((ours / 1000000)) \
    "$(python3 -c "print(f'{$ours / $hand:.2f}')")" "$limit"
  python3 -c "import sys; sys.exit(0 if $ours / $hand <= $limit else 1)"
}
