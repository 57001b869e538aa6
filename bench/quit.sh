#!/usr/bin/env bash
# Quit time of velko-sampler with a decode under way: from the confirmed
# quit (the Enter on "Quit" in the confirm dialog) to the end of the
# process, in a tmux pane with a fresh HOME. The saved session puts a
# 3-minute MP3 (synthesised with ffmpeg) on pad 1, whose full decode starts
# with the program; Ctrl+C, Left and Enter follow the first frame at once,
# so the quit finds that decode still running. The pane records the instant
# the program ended; the script the instant the Enter reached the pane.
#
# The shutdown waits a fixed 500 ms for analytics, and a worker still busy
# after that is told to stop and joined: every run must end within 700 ms.
# A run counts only when the log shows that the shutdown stopped that decode
# ("Decode stopped: "); one whose decode finished first is repeated.
#
# usage: bench/quit.sh [BUILD_DIR [RUNS]]   (default: build/release, 5 runs)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
runs=${2:-5}
limit_ms=700
max_attempts=$((runs * 3))

program=$build/velko-sampler
bench=quit
# shellcheck source=bench/support/tmux_bench.sh
. "$root/bench/support/tmux_bench.sh"
require_built "$program"
command -v ffmpeg >/dev/null || { echo "quit: ffmpeg is needed to make the MP3" >&2; exit 2; }
load_test_services_env
start_tmux_workspace
mkdir -p "$work/music"
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=220:duration=180" -f lavfi \
  -i "sine=frequency=330:duration=180" -filter_complex amerge -ac 2 -ar 44100 -b:a 192k \
  "$work/music/long take.mp3"
state_json="{\"drum_pads\":[{\"path\":\"$work/music/long take.mp3\",\"name\":\"long take.mp3\"}]}"

screen_of() { tmux -L "$socket" capture-pane -p -t "$1" 2>/dev/null || true; }

# Waits until the pane shows `pattern` (at most 20 s).
wait_for_text() {
  local session=$1 pattern=$2 deadline
  deadline=$(($(now_ns) + 20000000000))
  until grep -q "$pattern" <<<"$(screen_of "$session")"; do
    [ "$(now_ns)" -lt "$deadline" ] || { echo "quit: \"$pattern\" did not show within 20 s" >&2; exit 1; }
  done
}

# One start and quit; prints the quit time in ms, or "finished" when the
# decode was done before the quit.
measure() {
  local home=$work/home-$1 session=run$1
  mkdir -p "$home/.config/Velko Zuzuzir"
  printf '%s\n' "$state_json" > "$home/.config/Velko Zuzuzir/state.json"
  rm -f "$work/end"
  tmux -L "$socket" -f /dev/null new-session -d -s "$session" -x 120 -y 40 \
    -e HOME="$home" -e XDG_CONFIG_HOME="$home/.config" -e XDG_CACHE_HOME="$home/.cache" \
    -e VELKO_LOG="velko_sampler::playback::service=debug" \
    "'$program' --no-update-check '$work/music'; date +%s%N > '$work/end.tmp'; mv '$work/end.tmp' '$work/end'; sleep 30"
  wait_for_text "$session" 'Loading\.\.\.'
  tmux -L "$socket" send-keys -t "$session" x
  wait_for_text "$session" 'CREATE'
  tmux -L "$socket" send-keys -t "$session" C-c
  wait_for_text "$session" 'Are you sure you want to quit?'
  tmux -L "$socket" send-keys -t "$session" Left
  # send-keys returns once the server has written the key to the pane's
  # terminal: the instant the confirming key reaches the program.
  tmux -L "$socket" send-keys -t "$session" Enter
  local confirmed
  confirmed=$(now_ns)
  local deadline=$(($(now_ns) + 20000000000))
  while [ ! -s "$work/end" ]; do
    [ "$(now_ns)" -lt "$deadline" ] || { echo "quit: the program did not end within 20 s" >&2; exit 1; }
  done
  local ended
  ended=$(cat "$work/end")
  tmux -L "$socket" kill-session -t "$session" 2>/dev/null || true
  if grep -q 'Decode stopped: ' "$home/.config/Velko Zuzuzir/sampler.log" 2>/dev/null; then
    echo $(((ended - confirmed) / 1000000))
  else
    echo finished
  fi
}

worst=0
counted=0
attempt=0
while [ "$counted" -lt "$runs" ]; do
  attempt=$((attempt + 1))
  if [ "$attempt" -gt "$max_attempts" ]; then
    echo "quit: the decode kept finishing before the quit; no measurement" >&2
    exit 1
  fi
  result=$(measure "$attempt")
  if [ "$result" = finished ]; then
    printf 'run %d: the decode finished before the quit; repeated\n' "$attempt"
    continue
  fi
  counted=$((counted + 1))
  printf 'run %d: quit with a decode under way %4d ms\n' "$attempt" "$result"
  [ "$result" -gt "$worst" ] && worst=$result
done
printf 'worst: %d ms (limit %d)\n' "$worst" "$limit_ms"
[ "$worst" -le "$limit_ms" ]
