#!/bin/bash
# kvt-input from outside, headless: a virtual pad reaching the records, rumble, unplugging and
# focus, the key configuration file and the key names. KI is the tool's path.
set -u
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
# In the asan build the offscreen video driver's libraries are unloaded at exit, and what they
# kept shows as leaks in an unknown module, which no suppression can name: leak checking is left
# to the tests of the input code itself for these runs.
run() { env XDG_DATA_HOME="$T" SDL_VIDEODRIVER=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$KI" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }
has() { grep -qF -- "$2" <<<"$1" || fail "$3: missing '$2'"; }
line() { grep "^poll=$2 P$3 " <<<"$1"; }

PAD_SCRIPT='1: axis 1 0\n4: button 0 1\n5: button 0 0\n6: axis 1 -32767\n7: axis 1 0; hat up\n8: hat centred; button 0 1\n9: button 0 0\n'
out=$(printf "$PAD_SCRIPT" | run --virtual) || fail "virtual run exit $?"
[[ $(head -1 <<<"$out") == "devices keyboard=1 mouse=1 joysticks=1 ff=1" ]] || fail "devices line"
[[ $(grep -c '^poll=' <<<"$out") == 18 ]] || fail "nine polls"
for p in 1 2 3 4; do has "$(line "$out" $p 0)" "preset=0" "poll $p"; done
has "$(line "$out" 5 0)" "preset=2" "poll 5 claims the pad"
for p in 6 7; do has "$(line "$out" $p 0)" "axes=-1.00,0.00,0.00,0.00" "poll $p"; done
has "$(line "$out" 8 0)" "axes=0.00,0.00,0.00,0.00 held=00010000 pressed=00010000" "poll 8"
has "$(line "$out" 9 0)" "held=00000000" "poll 9"
[[ $(grep -c '^poll=[0-9]* P1 preset=1 axes=0.00,0.00,0.00,0.00 held=00000000 pressed=00000000' <<<"$out") == 9 ]] ||
    fail "player 1 idle"

out=$(printf '1: axis 1 0\n4: button 0 1\n5: button 0 0\n6: rumble 0 on; rumble 1 on\n8: rumble 0 off\n9: axis 1 -32767\n10: unplug\n12: plug; axis 1 -32767\n14: focus 0\n16: focus 1; key W down\n' | run --virtual) ||
    fail "rumble run exit $?"
grep -B1 '^poll=6 P0' <<<"$out" | grep -qx 'rumble pad=0 low=32768 high=32768' || fail "rumble on before poll 6"
grep -B1 '^poll=8 P0' <<<"$out" | grep -qx 'rumble pad=0 low=0 high=0' || fail "rumble off before poll 8"
[[ $(grep -c '^rumble' <<<"$out") == 2 ]] || fail "two rumble lines"
has "$(line "$out" 9 0)" "axes=-1.00," "poll 9"
for p in 10 11 14 15; do
    has "$(line "$out" $p 0)" "axes=0.00,0.00,0.00,0.00" "poll $p player 0"
    has "$(line "$out" $p 1)" "axes=0.00,0.00,0.00,0.00" "poll $p player 1"
done
has "$(line "$out" 13 0)" "preset=2 axes=-1.00," "poll 13 after replugging"
has "$(line "$out" 16 0)" "axes=-1.00," "poll 16 pad"
has "$(line "$out" 16 1)" "axes=-1.00,0.00,0.00,0.00" "poll 16 W"

F="$T/Corvane Games Saves/KVT/KeyConfig.data"
[[ $(run --save) == "Key config save OK" ]] || fail "save message"
[[ $(stat -c %s "$F") == 288 ]] || fail "288 bytes"
[[ $(od -A n -t x1 -N 8 "$F") == " 01 01 44 50 03 00 00 00" ]] || fail "file head"
cp "$F" "$T/K"
printf '\001\001\104\120\310\000\362\000' >"$F"
out=$(printf "$PAD_SCRIPT" | run --virtual)
has "$out" "Key config rejected" "channel 200"
[[ $(grep -c 'poll=8 P0 preset=2 axes=0.00,0.00,0.00,0.00 held=00010000' <<<"$out") == 1 ]] || fail "rejected map in use"
{ head -c 12 "$T/K"; printf '\001\000\372\000\002\000\362\000'; tail -c +21 "$T/K" | head -c 80; } >"$F"
out=$(printf '1: key Up down\n' | run --virtual)
has "$out" "Key config read OK" "100-byte file"
has "$(line "$out" 1 0)" "axes=1.00,0.00,0.00,0.00" "Up and Down swapped"

out=$(run --names)
for want in "17 0x0A19143A W" "28 0xB18B5A68 Return" "200 0xADD8D894 Up"; do has "$out" "$want" "names"; done
grep -q '^256 ' <<<"$out" && fail "a name for 256"

err=$(printf '0: axis 1 0\n2: jump\n3: axis 1 0\n2: axis 1 0\n' | run --virtual 2>&1 >/dev/null)
has "$err" "kvt-input: line 1:" "poll 0"
has "$err" "kvt-input: line 2: unknown action 'jump'" "bad action"
has "$err" "kvt-input: line 4:" "decreasing poll"
echo "kvt-input checks passed"
