#!/bin/bash
# Stream commands checked from outside: gapless requests and the restart after a format change,
# the same bytes from memory, time-stretch at 1.0 and 1.5, the effect bus impulse, refused input.
set -u
B=${SNDTOOL:?set SNDTOOL to the sndtool binary}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
D=$T/demo
fail() { echo "FAIL: $*"; exit 1; }
stat_of() { grep "^$1=" "$2" | cut -d= -f2; }

"$B" demo "$D" || fail "demo"
sox -n -r 44100 -b 16 -c 1 "$T/a.wav" synth 1.5 sine 440 vol 0.5
sox -n -r 44100 -b 16 -c 1 "$T/b.wav" synth 2 sine 660 vol 0.5
sox -n -r 22050 -b 16 -c 1 "$T/c.wav" synth 1 sine 880 vol 0.5
"$B" mkstream --out "$T/s.str" "$T/a.wav" "$T/b.wav" "$T/c.wav:adpcm" > "$T/off.txt" || fail "mkstream"
O2=$(sed -n 2p "$T/off.txt" | cut -d' ' -f1)
O3=$(sed -n 3p "$T/off.txt" | cut -d' ' -f1)
[ "$(sed -n 1p "$T/off.txt")" = "0 66150 44100 1 8" ] || fail "first request line"
[ "$(sed -n 2p "$T/off.txt" | cut -d' ' -f2-)" = "88200 44100 1 8" ] || fail "second request line"
[ "$(sed -n 3p "$T/off.txt" | cut -d' ' -f2-)" = "22050 22050 1 10" ] || fail "third request line"

"$B" stream --pan 0x4000 --stats --out "$T/o.wav" "$T/s.str@0" "$T/s.str@$O2" "$T/s.str@$O3" > "$T/st.txt" || fail "stream"
[ "$(stat_of sound_starts "$T/st.txt")" = 2 ] || fail "sound_starts"
[ "$(stat_of requests_done "$T/st.txt")" = 3 ] || fail "requests_done"
[ "$(stat_of stream_underruns "$T/st.txt")" = 0 ] || fail "stream_underruns"
N=$(stat_of first_voice_frame "$T/st.txt")
sox "$T/o.wav" -t s16 - remix 2 trim "${N}s" 154350s | cmp -s - <(sox "$T/a.wav" "$T/b.wav" -t s16 -) || fail "gapless"
F=$(sox "$T/o.wav" -n remix 2 trim "$((N + 163170))s" 0.5 stat 2>&1 | awk '/Rough/{print $3}')
[ "$F" -ge 870 ] && [ "$F" -le 890 ] || fail "restarted request frequency $F"
"$B" stream --memory --pan 0x4000 --out "$T/m.wav" "$T/s.str@0" "$T/s.str@$O2" "$T/s.str@$O3" || fail "memory"
cmp -s "$T/o.wav" "$T/m.wav" || fail "memory bytes"

sox -n -r 44100 -b 16 -c 1 "$T/t.wav" synth 4 sine 440 vol 0.5
"$B" mkstream --stretch 400 --out "$T/t.str" "$T/t.wav" > /dev/null || fail "mkstream --stretch"
"$B" stream --pan 0x4000 --speed 0x1000 --stats --out "$T/t1.wav" "$T/t.str" > "$T/t1.txt" || fail "speed 1"
N=$(stat_of first_voice_frame "$T/t1.txt")
sox "$T/t1.wav" -t s16 - remix 2 trim "${N}s" 176400s | cmp -s - <(sox "$T/t.wav" -t s16 -) || fail "speed 1.0 output"
"$B" stream --pan 0x4000 --speed 0x1800 --stats --out "$T/t15.wav" "$T/t.str" > "$T/t15.txt" || fail "speed 1.5"
N=$(stat_of first_voice_frame "$T/t15.txt")
F=$(sox "$T/t15.wav" -n remix 2 trim "${N}s" 5.95 stat 2>&1 | awk '/Rough/{print $3}')
[ "$F" -ge 435 ] && [ "$F" -le 445 ] || fail "speed 1.5 frequency $F"
M=$(sox "$T/t15.wav" -n remix 2 trim "$((N + 6 * 44100 + 800))s" stat 2>&1 | awk '/Maximum amplitude/{print $3}')
[ "$M" = "0.000000" ] || fail "speed 1.5 tail $M"

"$B" stream --pan 0x4000 --fx "$D/echo.fxp" --fx-level 127 --stats --out "$T/e.wav" "$D/impulse.str" > "$T/e.txt" || fail "fx"
N=$(stat_of first_voice_frame "$T/e.txt")
L=$(sox "$T/e.wav" -t s16 - remix 1 | od -An -v -td2 -w2 | awk '$1!=0{print NR-1, $1}')
[ "$L" = "$((N + 2292)) 16002" ] || fail "echo on the left: $L"
"$B" stream --pan 0x4000 --out "$T/dry.wav" "$D/impulse.str" || fail "dry"
[ -z "$(sox "$T/dry.wav" -t s16 - remix 1 | od -An -v -td2 -w2 | awk '$1!=0')" ] || fail "dry left not silent"

cp "$T/s.str" "$T/bad.str"
printf '\x04\x00\x00\x00' | dd of="$T/bad.str" bs=1 seek=4 conv=notrunc 2> /dev/null
"$B" check --kind stream "$T/bad.str" | grep -q '^refused: ' || fail "bad stream accepted"
"$B" stream --pan 0x4000 --stats --out "$T/bs.wav" "$T/bad.str@0" "$T/bad.str@$O2" "$T/bad.str@$O3" > "$T/b.txt" || fail "bad stream play"
[ "$(stat_of requests_done "$T/b.txt")" = 3 ] || fail "bad stream requests_done"
# The corrupt first request is silent: the first sound is the second request, whole, and the third
# (880 Hz) follows it.
N=$(stat_of first_voice_frame "$T/b.txt")
[ "$N" -gt 0 ] || fail "bad stream first_voice_frame=$N"
M=$(sox "$T/bs.wav" -n trim 0s "${N}s" stat 2>&1 | awk '/Maximum amplitude/{print $3}')
[ "$M" = "0.000000" ] || fail "bad stream: sound before the second request ($M)"
sox "$T/bs.wav" -t s16 - remix 2 trim "${N}s" 88200s | cmp -s - <(sox "$T/b.wav" -t s16 -) || fail "bad stream: second request"
F=$(sox "$T/bs.wav" -n remix 2 trim "$((N + 88200 + 8820))s" 0.5 stat 2>&1 | awk '/Rough/{print $3}')
[ "$F" -ge 870 ] && [ "$F" -le 890 ] || fail "bad stream: third request frequency $F"
cp "$D/echo.fxp" "$T/bad.fxp"
printf '\x0a' | dd of="$T/bad.fxp" bs=1 seek=56 conv=notrunc 2> /dev/null
"$B" check --kind preset "$T/bad.fxp" | grep -q '^refused: ' || fail "bad preset accepted"
"$B" stream --pan 0x4000 --fx "$T/bad.fxp" --fx-level 127 --stats --out "$T/bf.wav" "$D/impulse.str" > "$T/bf.txt" 2> "$T/bf.err" || fail "bad preset play"
grep -q warning "$T/bf.err" || fail "bad preset warning"
# Played dry: the impulse on the right only, no echo on the left.
N=$(stat_of first_voice_frame "$T/bf.txt")
[ -z "$(sox "$T/bf.wav" -t s16 - remix 1 | od -An -v -td2 -w2 | awk '$1!=0')" ] || fail "bad preset: left not silent"
L=$(sox "$T/bf.wav" -t s16 - remix 2 | od -An -v -td2 -w2 | awk '$1!=0{print NR-1, $1}')
[ "$L" = "$((N + 100)) 16383" ] || fail "bad preset: right channel $L"
"$B" check --kind stream "$T/s.str" | grep -qx accepted || fail "check s.str"
# A file cut inside its first request plays up to the cut and says so on one line.
head -c "$((O2 - 1000))" "$T/s.str" > "$T/cut.str"
"$B" check --kind stream "$T/cut.str" | grep -q '^refused: ' || fail "cut stream accepted"
"$B" stream --pan 0x4000 --stats --out "$T/cut.wav" "$T/cut.str" > "$T/cut.txt" 2> "$T/cut.err" || fail "cut stream play"
[ "$(wc -l < "$T/cut.err")" = 1 ] && grep -q "cut.str: the file ends early" "$T/cut.err" || fail "cut stream line: $(cat "$T/cut.err")"
[ "$(stat_of first_voice_frame "$T/cut.txt")" -gt 0 ] || fail "cut stream played nothing"
"$B" stream --pan 0x4000 --out "$T/whole.wav" "$T/s.str" 2> "$T/whole.err" || fail "whole stream"
[ ! -s "$T/whole.err" ] || fail "whole stream warned: $(cat "$T/whole.err")"
# check accepts every file of the example set, each as its kind.
for f in "$D"/*; do
    case $f in
        *.str | *.mus) kind=stream ;;
        *.mpf) kind=path ;;
        *.evt) kind=speech ;;
        *.phr) kind=phrases ;;
        *.fxp) kind=preset ;;
        *) continue ;;
    esac
    "$B" check --kind $kind "$f" | grep -qx accepted || fail "check --kind $kind $f"
done
need="impulse.str echo.fxp room.fxp speech.evt speech.phr speech.str"
# The music files are required once the music command is built.
"$B" music 2>&1 | grep -q 'not built yet' || need="$need music.mus music.mpf"
for f in $need; do [ -e "$D/$f" ] || fail "demo did not write $f"; done
echo "stream checks passed"
