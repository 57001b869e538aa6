#!/usr/bin/env bash
# Seeds the fuzz targets' corpus (tests/fuzz/corpus/TARGET) with small valid
# inputs: key sequences, the program's own default files (written by
# velko-persist), the demo kit's WAV files cut short, MIDI messages, search
# queries. The seeds are minimised into the corpus with libFuzzer's set-cover merge over edges,
# so only inputs that add coverage are kept.
#
#   tests/fuzz/make_corpus.sh DEBUG_BUILD FUZZ_BUILD
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
debug=$(cd "${1:?usage: make_corpus.sh DEBUG_BUILD FUZZ_BUILD}" && pwd)
fuzz=$(cd "${2:?usage: make_corpus.sh DEBUG_BUILD FUZZ_BUILD}" && pwd)
seeds=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$seeds" "$home"' EXIT

seed() {  # seed TARGET NAME TEXT (printf escapes allowed)
  mkdir -p "$seeds/$1"
  printf "$3" >"$seeds/$1/$2"
}

i=0
for keys in 'abc' '\033' '\033[A' '\033[1;5C' '\033OP' '\033[15~' '\033[97;5u' '\033[57399u' \
            '\033[?1u' '\033[?62;22c' '\033[I\033[O' '\303\251' '\033\033[B' '\r\t\177\001\000'; do
  seed term_decoder "keys$((i++))" "$keys"
done

seed json_document object '{"a":"\\u00e9\\n","b":[null,true,false],"c":{"d":-1.5e-3}}'
seed json_document array '[1,2.5,-0,1e3,18446744073709551615]'
seed json_document string '"x\\\\y"'

HOME="$home" "$debug/velko-persist" session-defaults >"$seeds/session-defaults" 2>/dev/null
mkdir -p "$seeds/session" "$seeds/settings" "$seeds/project"
cp "$seeds/session-defaults" "$seeds/session/defaults"
seed session empty '{}'
seed session pads '{"drum_pads":[{"path":"/s/kick.wav","gain":0.5}],"channel_gains":[1.0,0.5]}'
HOME="$home" "$debug/velko-persist" settings-defaults >"$seeds/settings/defaults" 2>/dev/null
seed settings onboarding '{"onboarding":{"dismissed":true},"audio":{"buffer_size":"Samples512"}}'
HOME="$home" "$debug/velko-persist" project-save seed >/dev/null 2>&1
find "$home" -name '*.json' -path '*rojects*' -exec cp {} "$seeds/project/saved" \;
seed project header '{"name":"demo","created_at":"2026-01-01T00:00:00Z"}'

seed stars two '["/a/kick.wav","/b c/\303\251.wav"]'
seed stars empty '[]'

# The query and the name are split where a backslash is followed by another
# character (FuzzedDataProvider's random-length string).
seed search fuzzy 'kick\\x/samples/Drums/Kick 01.wav'
seed search operators "'snare\$ !hat\\\\x/x/Snare.wav"
seed search accents 'cafe\\xCaf\303\251 Loop.wav'
seed search prefix '^dr\\xdrums/loop.wav'

mkdir -p "$seeds/decode_bytes" "$seeds/wav_round_trip"
"$debug/make_demo_kit" "$seeds/kit" >/dev/null
n=0
for wav in "$seeds/kit"/*.wav; do
  # The first byte picks the extension hint (1: "wav").
  { printf '\001'; head -c 4096 "$wav"; } >"$seeds/decode_bytes/kit$n"
  head -c 256 "$wav" >"$seeds/wav_round_trip/kit$n"
  n=$((n + 1))
  [ $n -lt 4 ] || break
done

seed midi_message note_on '\220\044\144'
seed midi_message control '\260\112\177'
seed midi_message note_off '\200\044\100'
seed midi_message clock '\370'
seed midi_message program '\300\005'
seed midi_message sysex '\360\176\177\006\001\367'

seed migration_paths state '\012\012{"last_directory":"/home/u/Old Samples/kit/"}'

for dir in "$seeds"/*/; do
  name=$(basename "$dir")
  [ -x "$fuzz/fuzz_$name" ] || continue
  mkdir -p "$root/tests/fuzz/corpus/$name"
  "$fuzz/fuzz_$name" -set_cover_merge=1 -use_counters=0 -max_len=16384 "$root/tests/fuzz/corpus/$name" "$dir" >/dev/null 2>&1
  echo "$name: $(find "$root/tests/fuzz/corpus/$name" -type f | wc -l) corpus files"
done
