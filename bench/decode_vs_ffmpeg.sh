#!/usr/bin/env bash
# Decoding speed of the program's decoder beside the ffmpeg program on the same
# files: 3-minute stereo 44.1 kHz WAV, FLAC, MP3, M4A and Ogg files made here.
# For each, `velko-analyze decode FILE` (a fast-mode decode with 2,048 peaks)
# is timed against `ffmpeg -v error -i FILE -f f32le -y /dev/null`, best of
# three runs each, and the ratio of the two is printed. Fails when a ratio is
# above 1.25.
#
# usage: bench/decode_vs_ffmpeg.sh [VELKO_ANALYZE]   (default: build/release/velko-analyze)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/support/versus.sh"
analyze=${1:-$root/build/release/velko-analyze}
limit=1.25
runs=3

require_tools decode_vs_ffmpeg "$analyze"

make_work_dir

# Two tones with some noise, different in each channel, so that the lossy
# encoders have real work to do.
source="aevalsrc=0.3*sin(2*PI*440*t)+0.1*random(0)|0.3*sin(2*PI*660*t)+0.1*random(1):s=44100:d=180"
formats=("wav pcm_s16le" "flac flac" "mp3 libmp3lame" "m4a aac" "ogg libvorbis")
for format in "${formats[@]}"; do
  read -r extension codec <<<"$format"
  ffmpeg -v error -f lavfi -i "$source" -c:a "$codec" "$work/track.$extension"
done

status=0
printf '%-6s %12s %12s %7s\n' format velko_ms ffmpeg_ms ratio
for format in "${formats[@]}"; do
  read -r extension _ <<<"$format"
  file="$work/track.$extension"
  # Both must decode the file, or the timing means nothing.
  "$analyze" decode "$file" >/dev/null
  ffmpeg -v error -i "$file" -f f32le -y /dev/null
  ours=$(best_time quietly "$analyze" decode "$file")
  theirs=$(best_time quietly ffmpeg -v error -i "$file" -f f32le -y /dev/null)
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
  verdict=$(awk -v r="$ratio" -v l="$limit" 'BEGIN { print (r <= l) ? "ok" : "SLOW" }')
  printf '%-6s %12.1f %12.1f %7s %s\n' "$extension" "$(awk -v n="$ours" 'BEGIN { print n / 1e6 }')" \
    "$(awk -v n="$theirs" 'BEGIN { print n / 1e6 }')" "$ratio" "$verdict"
  [ "$verdict" = ok ] || status=1
done
exit $status
