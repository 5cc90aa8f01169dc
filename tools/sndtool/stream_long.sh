#!/bin/bash
# A 30 s stereo stream played in real time while every core is loaded: no voice-stream underrun, no
# late refill of the output, and the played frames equal the source. SNDTOOL names the binary.
set -u
B=${SNDTOOL:?set SNDTOOL to the sndtool binary}
T=$(mktemp -d)
load=
trap '[ -n "$load" ] && kill "$load" 2> /dev/null; rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
stat_of() { grep "^$1=" "$2" | cut -d= -f2; }

sox -n -r 44100 -b 16 -c 2 "$T/l.wav" synth 30 sine 440 sine 660 vol 0.5 || fail "sox"
"$B" mkstream --out "$T/l.str" "$T/l.wav" > /dev/null || fail "mkstream"
stress-ng --cpu 0 --timeout 45s > /dev/null 2>&1 &
load=$!
sleep 1
"$B" stream --clock real --stats --out "$T/o.wav" "$T/l.str" > "$T/st.txt" || fail "stream"
cat "$T/st.txt"
[ "$(stat_of stream_underruns "$T/st.txt")" = 0 ] || fail "stream_underruns"
[ "$(stat_of late_refills "$T/st.txt")" = 0 ] || fail "late_refills"
N=$(stat_of first_voice_frame "$T/st.txt")
if ! sox "$T/o.wav" -t s16 - trim "${N}s" 1323000s | cmp - <(sox "$T/l.wav" -t s16 -) > "$T/cmp.txt" 2>&1; then
    # KEEP names a folder that keeps the output for a look at the difference.
    [ -n "${KEEP:-}" ] && mkdir -p "$KEEP" && cp "$T/o.wav" "$T/st.txt" "$KEEP/"
    fail "played frames differ from the source: $(cat "$T/cmp.txt") (byte 4 x frame from N)"
fi
echo "stream long check passed"
