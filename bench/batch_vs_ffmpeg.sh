#!/usr/bin/env bash
# The batch analysis beside ffmpeg decoding the same files: 100 ten-second
# stereo 44.1 kHz WAVs of distinct content, made here, each analysed into a
# fresh library (a new HOME for every run, so that nothing is skipped).
# Prints the core count, the default worker count and the best of three
# wall-clock times of
#   velko-library analyze-all DIR --workers 1
#   velko-library analyze-all DIR              (the default workers)
#   ffmpeg -v error -i FILE -f f32le -y /dev/null, for each file in turn
# then both figures. Fails when one worker takes more than 1.5 × ffmpeg's
# time, or, where the default is 4 workers or more, when the default is not
# at least 2 × faster than one worker.
#
# usage: bench/batch_vs_ffmpeg.sh [VELKO_LIBRARY]   (default: build/release/velko-library)
#        FILES=N shortens the run for a quick look (the limits hold for 100).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/support/versus.sh"
tool=${1:-$root/build/release/velko-library}
runs=3
files=${FILES:-100}

require_tools batch_vs_ffmpeg "$tool"

make_work_dir
mkdir -p "$work/samples"
for i in $(seq "$files"); do
  ffmpeg -v error -f lavfi -i "aevalsrc=0.3*sin(2*PI*$((100 + i * 7))*t)+0.05*random(0)|0.3*sin(2*PI*$((150 + i * 5))*t):s=44100:d=10" \
    -c:a pcm_s16le "$work/samples/s$i.wav"
done

# The best of $runs wall-clock times of a command, in nanoseconds, each run
# in an empty home, so the tool starts with an empty library.
best_time_in_fresh_home() {
  local best=0 start end elapsed
  for _ in $(seq "$runs"); do
    rm -rf "$work/home"
    mkdir -p "$work/home"
    start=$(date +%s%N)
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" "$@" >"$work/out" 2>"$work/err"
    end=$(date +%s%N)
    elapsed=$((end - start))
    if [ "$best" -eq 0 ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
  done
  echo "$best"
}

decode_each() {
  for file in "$work"/samples/*.wav; do ffmpeg -v error -i "$file" -f f32le -y /dev/null; done
}

cores=$(getconf _NPROCESSORS_ONLN)
one=$(best_time_in_fresh_home "$tool" analyze-all "$work/samples" --workers 1)
grep -q "^complete total=$files skipped=0 analyzed=$files$" "$work/out" || { echo "one worker: $(cat "$work/out" "$work/err")" >&2; exit 1; }
default=$(best_time_in_fresh_home "$tool" analyze-all "$work/samples")
workers=$(sed -n 's/^workers=//p' "$work/err")
grep -q "^complete total=$files skipped=0 analyzed=$files$" "$work/out" || { echo "default workers: $(cat "$work/out" "$work/err")" >&2; exit 1; }
ffmpeg_time=$(best_time_in_fresh_home decode_each)

ms() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1e6 }'; }
vs_ffmpeg=$(awk -v a="$one" -v b="$ffmpeg_time" 'BEGIN { printf "%.2f", a / b }')
speedup=$(awk -v a="$one" -v b="$default" 'BEGIN { printf "%.2f", a / b }')
echo "cores: $cores  default workers: $workers"
echo "one worker:      $(ms "$one") ms"
echo "default workers: $(ms "$default") ms"
echo "ffmpeg, in turn: $(ms "$ffmpeg_time") ms"
echo "one worker / ffmpeg: $vs_ffmpeg (limit 1.50)"
echo "one worker / default workers: $speedup (at least 2.00 where the default is 4 or more)"

status=0
awk -v r="$vs_ffmpeg" 'BEGIN { exit !(r <= 1.5) }' || { echo "SLOW: one worker above 1.5 x ffmpeg"; status=1; }
if [ "$workers" -ge 4 ]; then
  awk -v r="$speedup" 'BEGIN { exit !(r >= 2.0) }' || { echo "SLOW: the default workers are not 2 x faster"; status=1; }
fi
exit "$status"
