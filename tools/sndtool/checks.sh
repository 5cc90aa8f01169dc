#!/usr/bin/env bash
# sndtool measured from outside with sox: level, pan law, frequency, bit-exact pass-through,
# saturation, determinism, refusals. SNDTOOL names the binary.
set -u
B=${SNDTOOL:?}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
check() { # what, got, want, tolerance
    if ! awk -v g="$2" -v w="$3" -v t="$4" 'BEGIN { d = g - w; if (d < 0) d = -d; exit !(d <= t) }'; then
        echo "FAIL: $1: got $2, want $3 +- $4"
        fail=1
    fi
}
col() { # file, sox effects, row label, column (2 overall, 3 left, 4 right)
    sox "$1" -n $2 stats 2>&1 | awk -v l="$3" -v c="$4" 'index($0, l) == 1 { n = split(substr($0, length(l) + 1), f, " "); print f[c - 1] }'
}

"$B" tone --freq 1000 --amplitude 0.5 --pan 0x4000 --seconds 2 --out "$T/r.wav" 2>/dev/null || { echo "FAIL: tone"; exit 1; }
check "right peak" "$(col "$T/r.wav" "trim 0.1" "Pk lev dB" 4)" -6.02 0.02
check "right rms" "$(col "$T/r.wav" "trim 0.1" "RMS lev dB" 4)" -9.03 0.02
[ "$(col "$T/r.wav" "trim 0.1" "Pk lev dB" 3)" = "-inf" ] || { echo "FAIL: left not silent"; fail=1; }
check "frequency" "$(sox "$T/r.wav" -n remix 2 trim 0.1 stat 2>&1 | awk '/Rough/ { print $3 }')" 1000 10

"$B" tone --freq 1000 --amplitude 0.5 --pan 0x2000 --seconds 2 --out "$T/p.wav" 2>/dev/null
r=$(col "$T/p.wav" "trim 0.1" "RMS lev dB" 4)
l=$(col "$T/p.wav" "trim 0.1" "RMS lev dB" 3)
check "pan 0x2000 difference" "$(awk -v r="$r" -v l="$l" 'BEGIN { print r - l }')" 7.72 0.02

"$B" tone --freq 1000 --amplitude 0.5 --pan 0x4000 --seconds 2 --out "$T/r2.wav" 2>/dev/null
cmp -s "$T/r.wav" "$T/r2.wav" || { echo "FAIL: tone not deterministic"; fail=1; }

sox -n -r 44100 -b 16 -c 1 "$T/in.wav" synth 1 sine 440 vol 0.7
N=$("$B" play --in "$T/in.wav" --pan 0x4000 --out "$T/o.wav" --stats 2>/dev/null | sed -n 's/^first_voice_frame=//p')
[ "$N" = 1540 ] || { echo "FAIL: first_voice_frame=$N"; fail=1; }
sox "$T/o.wav" -t s16 - remix 2 trim "${N}s" 44100s | cmp -s - <(sox "$T/in.wav" -t s16 -) ||
    { echo "FAIL: pass-through not bit-exact"; fail=1; }

"$B" tone --freq 50 --amplitude 1 --voices 24 --pan 0x4000 --seconds 2 --out "$T/c.wav" 2>/dev/null
check "clip delta" "$(sox "$T/c.wav" -n remix 2 trim 0.1 stat 2>&1 | awk '/Maximum delta/ { print $3 }')" 0.1 0.1

printf 'RIFF\0\0\0\0WAVEjunk' > "$T/bad.wav"
"$B" play --in "$T/bad.wav" --out "$T/never.wav" 2>/dev/null; rc=$?
[ $rc = 1 ] && [ ! -e "$T/never.wav" ] || { echo "FAIL: malformed input gave $rc"; fail=1; }
"$B" tone --freq 1000 --out "$T/never.wav" 2>/dev/null; rc=$?
[ $rc = 2 ] || { echo "FAIL: missing --seconds gave $rc"; fail=1; }
SDL_AUDIODRIVER=nosuchdriver "$B" tone --backend sdl --freq 1000 --seconds 1 --out "$T/never.wav" 2>"$T/err"; rc=$?
[ $rc = 3 ] && grep -q "SND_init failed: -10" "$T/err" && [ ! -e "$T/never.wav" ] ||
    { echo "FAIL: missing driver gave $rc"; fail=1; }
"$B" cycle --count 50 >/dev/null 2>&1 || { echo "FAIL: cycle"; fail=1; }
exit $fail
