#!/bin/bash
# sndtool speech checked from outside on the example set: the order of the logged records, the
# variants drawn, the spacing of the pieces, each piece's tone (sox), the serial's slice of the
# masked set, byte-identical reruns, and a corrupt table refused by check and by speech.
set -u
B=${SNDTOOL:?set SNDTOOL to the sndtool binary}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
D=$T/demo
fail() { echo "FAIL: $*"; exit 1; }
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p; s/^$1=\([^ ]*\).*/\1/p"; }
speech() { # out wav, log file, extra options...
    local out=$1 log=$2
    shift 2
    "$B" speech --table "$D/speech.evt" --phrases "$D/speech.phr" --samples "$D/speech.str" \
        --requests "$D/speech.txt" --log --out "$out" "$@" > "$log"
}

"$B" demo "$D" || fail "demo"
speech "$T/p.wav" "$T/p.log" || fail "speech"
grep '^frame=' "$T/p.log" > "$T/r.log"
[ "$(wc -l < "$T/r.log")" = 10 ] || fail "$(wc -l < "$T/r.log") records, want 10"
[ "$(field set < "$T/r.log" | tr '\n' ' ')" = "10 20 30 10 20 30 10 20 30 40 " ] || fail "set order"
# Two requests at time 0: the later one (sub-id 0) is said first, then the earlier and the one at 1 s.
[ "$(grep ' set=20 ' "$T/r.log" | field sub | tr '\n' ' ')" = "0 1 1 " ] || fail "sub-id order"
[ "$(grep ' set=10 ' "$T/r.log" | field variant | sort -u | wc -l)" = 3 ] || fail "set-10 variants repeat"
last=$(tail -1 "$T/r.log" | field variant)
[ "$last" = 0 ] || [ "$last" = 1 ] || fail "serial 0 said set-40 variant $last"

# Each piece follows the one before without a gap, and its tone is heard 0.1 to 0.2 s after it starts.
prev=
while read -r line; do
    f=$(echo "$line" | field frame)
    set=$(echo "$line" | field set)
    sub=$(echo "$line" | field sub)
    k=$(echo "$line" | field variant)
    if [ -n "$prev" ]; then [ $((f - prev)) = 13230 ] || fail "frame $f is $((f - prev)) after $prev"; fi
    prev=$f
    case $set in
        10) want=$((400 + 100 * k)) ;;
        20) want=$((700 + 100 * sub)) ;;
        30) want=$((900 + 100 * k)) ;;
        40) want=$((1100 + 100 * k)) ;;
        *) fail "unknown set $set" ;;
    esac
    hz=$(sox "$T/p.wav" -n remix 1 trim "$((f + 4410))s" 4410s stat 2>&1 | awk '/Rough/{print $3}')
    [ -n "$hz" ] && [ "$hz" -ge $((want - 10)) ] && [ "$hz" -le $((want + 10)) ] ||
        fail "set $set variant $k at frame $f: ${hz:-no} Hz, want $want"
done < "$T/r.log"

speech "$T/p2.wav" "$T/p2.log" || fail "rerun"
cmp -s "$T/p.wav" "$T/p2.wav" || fail "rerun gave other bytes"
cmp -s "$T/p.log" "$T/p2.log" || fail "rerun gave another log"
speech "$T/s1.wav" "$T/s1.log" --serial 1 || fail "serial 1"
last=$(grep '^frame=' "$T/s1.log" | tail -1)
[ "$(echo "$last" | field set)" = 40 ] || fail "serial 1: last record is not set 40"
k=$(echo "$last" | field variant)
[ "$k" = 2 ] || [ "$k" = 3 ] || fail "serial 1 said set-40 variant $k"

cp "$D/speech.evt" "$T/bad.evt"
printf '\x04' | dd of="$T/bad.evt" bs=1 seek=0 conv=notrunc 2> /dev/null
"$B" check --kind speech "$T/bad.evt" > "$T/c.txt"
rc=$?
[ $rc = 1 ] && grep -q '^refused: ' "$T/c.txt" || fail "check of the corrupt table gave $rc: $(cat "$T/c.txt")"
"$B" speech --table "$T/bad.evt" --phrases "$D/speech.phr" --samples "$D/speech.str" \
    --requests "$D/speech.txt" --out "$T/bad.wav" > /dev/null 2> "$T/bad.err"
rc=$?
[ $rc = 1 ] && grep -q refused "$T/bad.err" || fail "speech of the corrupt table gave $rc"
[ ! -e "$T/bad.wav" ] || fail "speech of the corrupt table wrote its output"
"$B" check --kind speech "$D/speech.evt" | grep -qx accepted || fail "check speech.evt"
"$B" check --kind phrases "$D/speech.phr" | grep -qx accepted || fail "check speech.phr"

# Request files that cannot be read: a folder, a FIFO (refused at once, never waited on), a missing
# file; each gets one line naming it, exit 1, and no output. A last line without its line end is
# read: the run is the same as with it.
mkdir "$T/req.d" && mkfifo "$T/req.fifo"
for r in "$T/req.d" "$T/req.fifo" "$T/none.txt"; do
    timeout 60 "$B" speech --table "$D/speech.evt" --phrases "$D/speech.phr" --samples "$D/speech.str" \
        --requests "$r" --out "$T/r.wav" > /dev/null 2> "$T/r.err"
    rc=$?
    [ $rc = 1 ] && [ "$(wc -l < "$T/r.err")" = 1 ] && grep -qF "sndtool: $r: " "$T/r.err" ||
        fail "requests $r: exit code $rc: $(cat "$T/r.err")"
    [ ! -e "$T/r.wav" ] || fail "requests $r wrote its output"
done
printf '%s' "$(cat "$D/speech.txt")" > "$T/nolf.txt"
"$B" speech --table "$D/speech.evt" --phrases "$D/speech.phr" --samples "$D/speech.str" \
    --requests "$T/nolf.txt" --log --out "$T/nolf.wav" > /dev/null || fail "requests without a last line end"
cmp -s "$T/p.wav" "$T/nolf.wav" || fail "the last request line without its line end was lost"
echo "speech checks passed"
