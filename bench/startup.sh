#!/usr/bin/env bash
# Start-up time of velko-sampler: from the exec of the program to the splash
# and to the first interface frame, on the demo kit, in a tmux pane with a
# fresh HOME. The pane records the instant of the exec; the script then
# captures the pane as fast as it can and notes when "Loading..." first
# shows (the splash) and when the first row first holds "CREATE" (the first
# interface frame). As soon as the splash shows, one key is sent, so the logo
# intro ends at its first picture. The best of the runs is compared with the
# limits: splash within 100 ms (3 interface periods), first frame within
# 500 ms (15 periods). Capturing costs a few milliseconds, so figures are
# rounded up by that much.
#
# usage: bench/startup.sh [BUILD_DIR [RUNS]]   (default: build/release, 5 runs)
# Start scripts/test-services for the build folder first to include the
# audio device; without it the program starts with no output player.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
runs=${2:-5}
splash_limit_ms=100
frame_limit_ms=500

program=$build/velko-sampler
demo_kit=$build/make_demo_kit
bench=startup
# shellcheck source=bench/support/tmux_bench.sh
. "$root/bench/support/tmux_bench.sh"
require_built "$program" "$demo_kit"
load_test_services_env
start_tmux_workspace
"$demo_kit" "$work/demo" >/dev/null

# Asks the program to quit and waits until it has exited: it saves into its
# HOME on the way out, and removing that folder under it fails. A program
# still running after 10 s is killed.
stop_program() {
  local pid=$1 deadline killed=0
  kill -TERM "$pid" 2>/dev/null || return 0
  deadline=$(($(now_ns) + 10000000000))
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$(now_ns)" -ge "$deadline" ]; then
      if [ "$killed" -eq 1 ]; then
        echo "startup: the program $pid does not end" >&2
        exit 1
      fi
      echo "startup: the program did not exit within 10 s of SIGTERM; killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
      killed=1
      deadline=$(($(now_ns) + 10000000000))
    fi
    sleep 0.02
  done
}

# One start; prints "SPLASH_MS FRAME_MS".
measure() {
  local home=$work/home-$1
  mkdir -p "$home"
  rm -f "$work/t0"
  tmux -L "$socket" -f /dev/null new-session -d -s "run$1" -x 120 -y 40 \
    -e HOME="$home" -e XDG_CONFIG_HOME="$home/.config" -e XDG_CACHE_HOME="$home/.cache" \
    "date +%s%N > '$work/t0.tmp' && mv '$work/t0.tmp' '$work/t0' && exec '$program' --no-update-check '$work/demo'"
  local splash=0 frame=0 t0 deadline
  deadline=$(($(now_ns) + 20000000000))
  while [ ! -s "$work/t0" ]; do
    [ "$(now_ns)" -lt "$deadline" ] || { echo "startup: the pane did not start" >&2; exit 1; }
  done
  t0=$(cat "$work/t0")
  while [ "$frame" -eq 0 ]; do
    [ "$(now_ns)" -lt "$deadline" ] || { echo "startup: no interface frame within 20 s" >&2; exit 1; }
    local screen stamp
    screen=$(tmux -L "$socket" capture-pane -p -t "run$1" 2>/dev/null || true)
    stamp=$(now_ns)
    if [ "$splash" -eq 0 ] && grep -q 'Loading\.\.\.' <<<"$screen"; then
      splash=$stamp
      tmux -L "$socket" send-keys -t "run$1" x
    fi
    if head -n 1 <<<"$screen" | grep -q 'CREATE'; then frame=$stamp; fi
  done
  [ "$splash" -ne 0 ] || splash=$frame
  local pid
  pid=$(tmux -L "$socket" display -p -t "run$1" '#{pane_pid}')
  stop_program "$pid"
  tmux -L "$socket" kill-session -t "run$1" 2>/dev/null || true
  echo "$(((splash - t0) / 1000000)) $(((frame - t0) / 1000000))"
}

best_splash=999999
best_frame=999999
for run in $(seq 1 "$runs"); do
  read -r splash_ms frame_ms < <(measure "$run")
  printf 'run %d: splash %4d ms, first frame %4d ms\n' "$run" "$splash_ms" "$frame_ms"
  [ "$splash_ms" -lt "$best_splash" ] && best_splash=$splash_ms
  [ "$frame_ms" -lt "$best_frame" ] && best_frame=$frame_ms
done
printf 'best: splash %d ms (limit %d), first frame %d ms (limit %d)\n' \
  "$best_splash" "$splash_limit_ms" "$best_frame" "$frame_limit_ms"
[ "$best_splash" -le "$splash_limit_ms" ] && [ "$best_frame" -le "$frame_limit_ms" ]
