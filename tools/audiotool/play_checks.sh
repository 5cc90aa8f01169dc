#!/usr/bin/env bash
# audiotool play from outside, on the default data set's "crowd" and "gui" categories: handles,
# the 64-voice limit, sequences, switches, volumes, stale handles, wrong use and leaks.
set -euo pipefail
A=${AUDIOTOOL:?}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
"${MKDATA:?}" "$T/d" >/dev/null
fail() { echo "FAILED: $*"; exit 1; }
has() { grep -qF -- "$2" <<<"$1" || fail "$3: no '$2' in: $1"; }
HEAD='0 register crowd Banks\ crowd
0 register gui Banks\ gui'
# session NAME LINES... : runs a script, output in $out, the WAV in $T/NAME.wav
session() {
    local name=$1; shift
    { echo "$HEAD"; printf '%s\n' "$@"; } >"$T/$name.txt"
    out=$("$A" play --data "$T/d" --script "$T/$name.txt" --out "$T/$name.wav" --log --stats ${EXTRA:-} 2>"$T/err")
    has "$out" "leaks=0" "$name"
    has "$out" "register crowd id=" "$name"
}
freq() { sox "$1" -n remix 1 trim "$2" "$3" stat 2>&1 | sed -n 's/Rough *frequency: *//p'; }
near() { [ "$1" -ge $(($2 - $3)) ] && [ "$1" -le $(($2 + $3)) ] || fail "$4: $1 Hz, not $2 +- $3"; }
level() { sox "$1" -n remix 1 trim "$2" "$3" stats 2>&1 | sed -n 's/^RMS lev dB *//p'; }

"$A" play --help >"$T/help"; head -1 "$T/help" | grep -q "^Usage: audiotool play" || fail "help"
printf '0 register crowd\n' >"$T/bad.txt"
set +e
"$A" play --data "$T/d" --script "$T/bad.txt" --out "$T/x.wav" 2>"$T/err"; s=$?
"$A" play --data "$T/d" --script "$T/none.txt" --out "$T/x.wav" 2>"$T/err2"; s2=$?
set -e
[ $s -eq 2 ] && [ "$(wc -l <"$T/err")" -eq 1 ] && grep -q "bad.txt:1:" "$T/err" || fail "malformed line: $s $(cat "$T/err")"
[ $s2 -eq 1 ] || fail "unreadable script: $s2"

session gui "100 play g gui 2"
has "$out" "play g handle=0x00000000" "fire and forget"
session chant "100 play c crowd 3 flags=1"
[ "$(grep '^segment' <<<"$out" | sed 's/.*sample=\([0-9]*\).*/\1/' | tr '\n' ' ')" = "4 5 " ] || fail "chant segments"
session switch "100 play s crowd 5 flags=1" "300 control s 1 70"
has "$out" "control s ok=1" switch
session murmur "100 play m crowd 4 flags=1" "3000 stop m"
samples=$(grep '^segment' <<<"$out" | sed 's/.*sample=\([0-9]*\).*/\1/')
[ "$(wc -l <<<"$samples")" -ge 5 ] || fail "murmur segments: $samples"
[ -z "$(uniq -d <<<"$samples")" ] || fail "murmur repeats a sample: $samples"
session stale "100 play a crowd 1" "800 stop a" "900 play b crowd 1" "1000 volume a 0.5" "1000 volume b 1.0"
has "$out" "volume a ok=0" stale
has "$out" "volume b ok=1" stale
a=$(sed -n 's/^play a handle=0x\(........\)$/\1/p' <<<"$out")
b=$(sed -n 's/^play b handle=0x\(........\)$/\1/p' <<<"$out")
[ -n "$a" ] && [ "${a:4}" = "${b:4}" ] && [ "$a" != "$b" ] || fail "slot not reused: $a $b"

lines=("0 listener 0 1 0,0,0 0,0,1 0,1,0")
for k in $(seq 1 70); do lines+=("100 play p$k crowd 7 0,0,$k"); done
for k in $(seq 1 6); do lines+=("500 stop p$k"); done
session voices "${lines[@]}"
frames=$(grep '^frame' <<<"$out")
grep -q "t=120 used=70 audible=64 voices=64 started=64" <<<"$frames" || fail "64 voices"
grep -q "t=510 used=64 audible=64 voices=64 started=6" <<<"$frames" || fail "the six get voices"
has "$out" "voices_peak=64" voices

if command -v sox >/dev/null; then
    near "$(freq "$T/gui.wav" 0.1 0.2)" 1200 15 gui
    near "$(freq "$T/chant.wav" 0.3 0.5)" 660 7 "chant 4"
    near "$(freq "$T/chant.wav" 1.3 0.5)" 880 9 "chant 5"
    near "$(freq "$T/switch.wav" 0.3 0.2)" 440 5 switch
    near "$(freq "$T/switch.wav" 0.7 0.2)" 440 5 "switch after the control"
    session bed "100 play b crowd 2" "600 volume b 0.5"
    cp "$T/bed.wav" "$T/half.wav"
    session bed "100 play b crowd 2" "600 volume b 1.5"
    # The streamed bed starts 0.18 to 0.21 s in, as the file reads fall: its level from 0.25 s.
    python3 - "$(level "$T/half.wav" 0.25 0.25)" "$(level "$T/half.wav" 1.0 1.0)" \
        "$(level "$T/bed.wav" 0.25 0.25)" "$(level "$T/bed.wav" 1.0 1.0)" <<'PY' || fail "bed levels"
import sys
a, b, c, d = map(float, sys.argv[1:])
assert abs((a - b) - 6.1) <= 0.3, (a, b)
assert abs(c - d) <= 0.1, (c, d)
PY
fi
echo "audiotool play checks passed"
