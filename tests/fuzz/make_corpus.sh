#!/usr/bin/env bash
# Seeds the fuzz targets' corpus (tests/fuzz/corpus/TARGET) with small valid
# inputs: key sequences, the program's own default files (written by
# velko-persist), the demo kit's WAV files cut short, MIDI messages, search
# queries, pack indexes and archives (python3's zipfile), catalogue replies,
# stored sign-ins and the sign-in server's messages. The seeds are minimised into the corpus with libFuzzer's set-cover merge over edges,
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

seed pack_index two '{"packs":[{"id":"lofi","version":"1","name":"Lofi Sounds","size":52428800,"sort_order":1},{"id":"a b?#","version":"1.0~rc/2","name":"\303\234n\303\257code \316\251","size":null,"sort_order":null}]}'
seed pack_index unusable '{"packs":[{"id":"../x","version":"1","name":"..."},{"id":"k","version":"1","name":"808/909 Kit!"}]}'
seed pack_index manifest '{"name":"Lofi","version":"1.0","description":"d","author":"a","tags":["x"],"license":"CC0","url":"https://x.invalid","sort_order":2,"urls":["https://y.invalid"]}'

# Pack archives: the layouts an install meets (a top folder, a flat pack,
# deflated entries) and names that try to leave the pack or link out of it.
mkdir -p "$seeds/pack_archive"
python3 - "$seeds/pack_archive" <<'PYTHON'
import sys, zipfile
folder = sys.argv[1]
manifest = b'{"name":"Pack"}'

def archive(name, entries, method=zipfile.ZIP_STORED):
    with zipfile.ZipFile(f"{folder}/{name}", "w", method) as out:
        for entry_name, data, mode in entries:
            info = zipfile.ZipInfo(entry_name)
            info.compress_type = method
            info.external_attr = mode << 16
            out.writestr(info, data)

archive("top_folder", [("Lofi/", b"", 0o40755), ("Lofi/manifest.json", manifest, 0o100644), ("Lofi/kick.wav", b"RIFF", 0o100644)])
archive("flat", [("manifest.json", manifest, 0o100644), ("drums/snare.wav", b"RIFF", 0o100644)])
archive("deflated", [("manifest.json", manifest, 0o100644), ("a/b/c.txt", b"x" * 200, 0o100644)], zipfile.ZIP_DEFLATED)
archive("hostile", [("../evil.txt", b"e", 0o100644), ("/abs.txt", b"a", 0o100644), ("a/../../b.txt", b"b", 0o100644),
                    ("./manifest.json", manifest, 0o100644), ("link", b"/etc", 0o120777), ("x/./y/../z", b"z", 0o100644)])
PYTHON

seed catalogue_reply rows '{"data":{"assetsSearch":{"items":[{"uuid":"u-1 /?","name":"Kick","files":[{"url":"https://cdn.invalid/a.wav","asset_file_type_slug":"wav"},{"url":"https://cdn.invalid/a.mp3","asset_file_type_slug":"mp3"}],"parents":{"items":[{"name":"Pack","permalink_base_url":"p","permalink_slug":"s"}]},"bpm":120,"key":"C#m","duration":1.5},{"files":[{"url":"https://cdn.invalid/b.ogg"}],"bpm":-5},null]}}}'
seed catalogue_reply errors '{"errors":[{"message":"bad \\u00e9"}],"data":null}'
seed catalogue_reply missing '{"data":{"assetsSearch":{}}}'

seed auth_store endpoints '{"endpoints":{"https://api.velko-zuzuzir.invalid":{"token":"t0k","email":"a@b.invalid"},"http://127.0.0.1:9":{"token":null,"email":null}}}'
seed auth_store array '[{"https://x.invalid":{"token":"t","email":"e"}}]'
seed auth_store legacy '{"token":"t","email":"e@x.invalid"}'
seed auth_store legacy_array '["t","e"]'
seed auth_messages session '{"session_id":"abc-123 &#"}'
seed auth_messages success '{"event":"login_success","session_token":"tok","email":"a@b.invalid"}'
seed auth_messages failed '{"event":"login_failed","reason":"expired"}'
seed auth_messages other '{"event":"ping","reason":null}'
seed auth_messages user '{"user":{"email":"a@b.invalid"}}'

for dir in "$seeds"/*/; do
  name=$(basename "$dir")
  [ -x "$fuzz/fuzz_$name" ] || continue
  mkdir -p "$root/tests/fuzz/corpus/$name"
  "$fuzz/fuzz_$name" -set_cover_merge=1 -use_counters=0 -max_len=16384 "$root/tests/fuzz/corpus/$name" "$dir" >/dev/null 2>&1
  echo "$name: $(find "$root/tests/fuzz/corpus/$name" -type f | wc -l) corpus files"
done
