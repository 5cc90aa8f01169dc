#!/bin/bash
# The music command checked from outside on the example path: the node sequence and the output
# frames where each segment is first heard, the sync rules, the gapless loop and transition, each
# segment's tone, the volume ramp, the same bytes on a rerun, and a refused path image.
set -u
B=${SNDTOOL:?set SNDTOOL to the sndtool binary}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
D=$T/demo
R=44100
fail() { echo "FAIL: $*"; exit 1; }
# Frequency and levels of the right channel of a WAV: trim arguments, then the stat field.
stat_of() { sox "$1" -n remix 2 trim "$2" "$3" stat 2>&1 | awk -v k="$4" '$0 ~ k {print $NF}'; }
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN{exit !(v >= lo && v <= hi)}'; }

"$B" demo "$D" || fail "demo"
for f in music.mpf; do "$B" check --kind path "$D/$f" | grep -qx accepted || fail "check $f"; done
[ "$(cat "$D/music.txt")" = "$(printf '4.2 event 1\n9.3 event 2\n20.0 event 3\n30.3 event 4\n34.0 event 6\n36.0 event 5')" ] ||
    fail "music.txt"

"$B" music --pan 0x4000 --path "$D/music.mpf" --part "$D/music.mus" --script "$D/music.txt" --seconds 38 \
    --log --out "$T/m.wav" > "$T/log.txt" || fail "music run (event 6 raising itself must not hang it)"
grep -q '^frame=[0-9]* call=event 1 result=0$' "$T/log.txt" || fail "call log line"
NODES=$(grep -o 'node=[0-9]*' "$T/log.txt" | cut -d= -f2 | tr '\n' ' ')
[ "$NODES" = "0 1 2 2 3 0 " ] || fail "node sequence: $NODES"
mapfile -t F < <(grep 'node=' "$T/log.txt" | sed 's/^frame=\([0-9]*\) .*/\1/')
Fa=${F[0]} Fb=${F[1]} Fc=${F[2]} Fc2=${F[3]} Fd=${F[4]} Fa2=${F[5]}

# Next beat, bar end, segment end, immediately.
within $((Fb - Fa)) $((45 * R / 10)) $((46 * R / 10)) || fail "Fb - Fa = $((Fb - Fa))"
M=$(stat_of "$T/m.wav" "$((Fa + 45 * R / 10 + R / 50))s" "$((Fb - Fa - 45 * R / 10 - R / 50))s" 'Maximum amplitude')
[ "$M" = "0.000000" ] || fail "a still heard 20 ms after the beat ($M)"
within $((Fc - Fb)) $((6 * R)) $((61 * R / 10)) || fail "Fc - Fb = $((Fc - Fb))"
[ $((Fc2 - Fc)) = $((8 * R)) ] || fail "Fc' - Fc = $((Fc2 - Fc))"
[ $((Fd - Fc)) = $((16 * R)) ] || fail "Fd - Fc = $((Fd - Fc))"
sox "$T/m.wav" -t s16 - remix 2 trim "${Fc}s" "$((19 * R))s" |
    cmp -s - <(sox "$D/c.wav" "$D/c.wav" "$D/d.wav" -t s16 - trim 0s "$((19 * R))s") || fail "c c d not gapless"
within "$Fa2" $((303 * R / 10)) $((3045 * R / 100)) || fail "Fa2 = $Fa2"

# Each segment's tone, 100 ms after it starts.
HZ=(440 550 660 880)
i=0
for n in $NODES; do
    H=$(stat_of "$T/m.wav" "$((F[i] + R / 10))s" "$((R / 20))s" 'Rough')
    within "$H" $((HZ[n] - 10)) $((HZ[n] + 10)) || fail "segment $i (node $n) at ${F[i]}: $H Hz"
    i=$((i + 1))
done

# Event 5: linear ramp to 0 over 1 s from 36.0 s.
LOUD=$(stat_of "$T/m.wav" 35.5 0.4 'RMS.*amplitude')
HALF=$(stat_of "$T/m.wav" 36.45 0.1 'RMS.*amplitude')
DROP=$(awk -v a="$LOUD" -v b="$HALF" 'BEGIN{printf "%.2f", 20 * log(a / b) / log(10)}')
within "$DROP" 5 7 || fail "ramp halfway is $DROP dB down"
M=$(sox "$T/m.wav" -n trim 37.1 stat 2>&1 | awk '/Maximum amplitude/{print $3}')
[ "$M" = "0.000000" ] || fail "not silent from 37.1 s ($M)"

"$B" music --pan 0x4000 --path "$D/music.mpf" --part "$D/music.mus" --script "$D/music.txt" --seconds 38 \
    --out "$T/m2.wav" > /dev/null || fail "rerun"
cmp -s "$T/m.wav" "$T/m2.wav" || fail "a rerun gave other bytes"

# Calls from the command line, and a bad one.
"$B" music --path "$D/music.mpf" --part "$D/music.mus" --seconds 2 --at "0.5:branch 3" --at "1:volume 50" \
    --at 1.5:stop --log --out "$T/at.wav" > "$T/at.txt" || fail "--at run"
grep -q 'call=branch 3 result=0' "$T/at.txt" && grep -q 'call=volume 50 result=50' "$T/at.txt" &&
    grep -q 'call=stop result=0' "$T/at.txt" || fail "--at calls: $(cat "$T/at.txt")"
"$B" music --path "$D/music.mpf" --part "$D/music.mus" --seconds 1 --at "0.5:jump 3" --out "$T/x.wav" 2> /dev/null
[ $? = 2 ] || fail "a bad call is not a usage error"

# A refused path image.
cp "$D/music.mpf" "$T/bad.mpf"
printf '\x03' | dd of="$T/bad.mpf" bs=1 seek=4 conv=notrunc 2> /dev/null
"$B" check --kind path "$T/bad.mpf" | grep -q '^refused: ' || fail "bad path accepted by check"
"$B" music --path "$T/bad.mpf" --part "$D/music.mus" --seconds 1 --out "$T/bad.wav" > "$T/bad.txt" 2>&1
RC=$?
[ $RC = 1 ] || fail "bad path exit code $RC"
grep -qx "sndtool: $T/bad.mpf: PATH_load failed: -1" "$T/bad.txt" || fail "bad path message: $(cat "$T/bad.txt")"
[ ! -e "$T/bad.wav" ] || fail "a refused path wrote its output"

# Scripts that cannot be read: a folder, a FIFO (refused at once, never waited on), a missing file;
# each gets one line naming it, exit 1, and no output. A last line without its line end is read.
mkdir "$T/script.d" && mkfifo "$T/script.fifo"
for s in "$T/script.d" "$T/script.fifo" "$T/none.txt"; do
    timeout 60 "$B" music --path "$D/music.mpf" --part "$D/music.mus" --seconds 1 --script "$s" \
        --out "$T/s.wav" > /dev/null 2> "$T/s.err"
    RC=$?
    [ $RC = 1 ] && [ "$(wc -l < "$T/s.err")" = 1 ] && grep -qF "sndtool: $s: " "$T/s.err" ||
        fail "script $s: exit code $RC: $(cat "$T/s.err")"
    [ ! -e "$T/s.wav" ] || fail "script $s wrote its output"
done
printf '0.5 branch 3' > "$T/nolf.txt"
"$B" music --path "$D/music.mpf" --part "$D/music.mus" --seconds 1 --script "$T/nolf.txt" --log \
    --out "$T/nolf.wav" > "$T/nolf.log" || fail "script without a last line end"
grep -q 'call=branch 3 result=0' "$T/nolf.log" || fail "the last line without its line end was lost"
echo "music checks passed"
