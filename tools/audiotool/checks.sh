#!/usr/bin/env bash
# audiotool from outside, on the default data set: memory, maps, bank files, exact voices, 3D values,
# the streamed bank, gapless sequences and refused maps.
set -euo pipefail
A=${AUDIOTOOL:?}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
"${MKDATA:?}" "$T/d" >/dev/null
fail() { echo "FAILED: $*"; exit 1; }
has() { grep -qF -- "$2" <<<"$1" || fail "$3: no '$2' in: $1"; }

"$A" --help >"$T/help"; head -1 "$T/help" | grep -q "^Usage: audiotool" || fail "help"
set +e
"$A" voice --data "$T/d" 2>"$T/err"; s=$?
set -e
[ $s -eq 2 ] && [ "$(wc -l <"$T/err")" -eq 1 ] || fail "wrong use: $s $(cat "$T/err")"

# Memory.
out=$(printf 'alloc 0 top T\nalloc 0\nstats\nfree 0\nfree 1\nstats\n' | "$A" heap --size 65536)
has "$out" "alloc 0 offset=65504" heap
has "$out" "alloc 1 offset=112" heap
has "$out" "stats free=65312 total=65440 requested=96 allocs=2 frees=0 peak=128" heap
has "$out" "stats free=65440 total=65440" heap
"$A" heap --size 143 </dev/null 2>/dev/null && fail "143-byte heap accepted"

# Maps.
out=$("$A" map --data "$T/d" --folder 'Banks\' --name crowd --stats)
has "$out" "category id=1 key=Audio\\Banks\\crowd form=combined version=0 one_to_one=0 banks=2 sounds=7" map
has "$out" "kind=memory file=audio\\banks\\crowd.sdt loaded=1 samples=5" map
has "$out" "kind=streamed file=audio\\banks\\crowdloop.sdt loaded=1 samples=1" map
for w in 10 20 30; do has "$out" "weight=$w distance=200.0" map; done
has "$out" "leaks=0" map
pre=$("$A" map --data "$T/d" --preloaded "$T/d/audio/banks/crowd.map" --folder 'Audio\Banks\')
has "$pre" "key=PreLoaded form=preloaded" preloaded
[ "$(grep -v '^category' <<<"$pre")" = "$(grep -v -e '^category' -e '^asserts' -e '^allocs' -e '^heap' <<<"$out")" ] ||
    fail "preloaded differs"
out=$("$A" map --data "$T/d" --folder 'Banks\' --name gui)
has "$out" "one_to_one=1" gui
grep -q '^sound' <<<"$out" && fail "gui lists sounds"
out=$("$A" map --data "$T/d" --folder 'Banks\' --name crowd --suffix HD 2>"$T/err")
has "$out" "file=audio\\banks\\crowdhd.sdt loaded=0" suffix
grep -q "AUDIO ASSERT" "$T/err" || fail "no assertion for the missing bank"

# A voice, exactly.
out=$("$A" voice --data "$T/d" --folder 'Banks\' --name crowd --sample 4 --pan 1.0 --rate 22050 --stats --out "$T/v.wav")
has "$out" "volume=127 pan=16384 elevation=0 pitch=0x1000" voice
N=$(sed -n 's/first_voice_frame=//p' <<<"$out")
"${SNDTOOL:?}" bank decode "$T/d/audio/banks/crowd.sdt" --patch 3 --out "$T/s4.wav" >/dev/null
"${SNDTOOL:?}" bank decode "$T/d/audio/banks/crowd.sdt" --patch 4 --out "$T/s5.wav" >/dev/null
if command -v sox >/dev/null; then
    sox "$T/v.wav" -t s16 "$T/r.raw" remix 2 trim "${N}s" 22050s
    sox "$T/s4.wav" -t s16 "$T/s4.raw"
    cmp -s "$T/r.raw" "$T/s4.raw" || fail "voice differs from sample 4"
fi

# 3D values.
V=("$A" voice --data "$T/d" --folder 'Banks\' --name crowd --sample 4 --seconds 0.1 --out "$T/x.wav")
check3d() { local want=$1; shift; has "$("${V[@]}" "$@" | head -1)" "$want" "3d $*"; }
check3d "volume=64 pan=0 " --position 0,0,50
check3d "volume=64 pan=9830 " --position 30,0,40
check3d "pan=-9830 " --position -30,0,-40
check3d "volume=116 " --position 0,0,10 --range 2:100
check3d "volume=0 " --position 0,0,100
check3d "pitch=0x1687" --position 0,0,50 --velocity 0,0,-100 --doppler
check3d "pitch=0xC67" --position 0,0,50 --velocity 0,0,100 --doppler
check3d "pitch=0x2000" --position 0,0,50 --velocity 0,0,-400 --doppler
check3d "pitch=0x103B" --pitch 1
check3d "pitch=0xFC5" --pitch -1
check3d "pitch=0x1193" --pitch 12
check3d "volume=127 " --pan 1.0 --volume 1.5

# Gapless sequences.
out=$("$A" voice --data "$T/d" --folder 'Banks\' --name crowd --sequence 4,5 --pan 1.0 --rate 22050 --stats --out "$T/q.wav")
C=$(sed -n 's/^next_segment index=1 consumed=\([0-9]*\) half=11025$/\1/p' <<<"$out")
[ -n "$C" ] && [ "$C" -ge 11025 ] && [ "$C" -lt 11537 ] || fail "next segment asked at '$C'"
if command -v sox >/dev/null; then
    N=$(sed -n 's/first_voice_frame=//p' <<<"$out")
    sox "$T/s4.wav" "$T/s5.wav" -t s16 "$T/s45.raw"
    sox "$T/q.wav" -t s16 "$T/q.raw" remix 2 trim "${N}s" 44100s
    cmp -s "$T/q.raw" "$T/s45.raw" || fail "sequence differs from samples 4 and 5"
    # The streamed bank.
    for s in 1 0 7; do
        "$A" voice --data "$T/d" --folder 'Banks\' --name crowd --bank 2 --sample $s --out "$T/l.wav" >/dev/null 2>&1
        f=$(sox "$T/l.wav" -n remix 1 trim 0.5 2 stat 2>&1 | sed -n 's/Rough *frequency: *//p')
        [ "$f" -ge 217 ] && [ "$f" -le 223 ] || fail "loop left at $f Hz"
        f=$(sox "$T/l.wav" -n remix 2 trim 0.5 2 stat 2>&1 | sed -n 's/Rough *frequency: *//p')
        [ "$f" -ge 326 ] && [ "$f" -le 334 ] || fail "loop right at $f Hz"
    done
fi

# Refused maps.
mkdir -p "$T/bad/Audio/Banks"
head -c 40 "$T/d/audio/banks/crowd.map" >"$T/bad/Audio/Banks/cut.map"
# The switch sound's first link (target 2, range 0-49) pointed at variant 9.
python3 - "$T/d/audio/banks/crowd.map" "$T/bad/Audio/Banks/link.map" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(bytes([2, 0, 0, 0, 0, 0, 0, 49]))
data[at] = 9
open(sys.argv[2], 'wb').write(data)
PY
for name in cut link; do
    set +e
    out=$("$A" map --data "$T/bad" --folder 'Banks\' --name $name --stats 2>"$T/err"); s=$?
    set -e
    [ $s -eq 1 ] || fail "$name map: exit $s"
    grep -q "AUDIO ASSERT" "$T/err" && grep -q "refused" "$T/err" || fail "$name map: $(cat "$T/err")"
    grep -q "Halting" "$T/err" && fail "$name map: a halt is announced but the tool goes on"
    has "$out" "leaks=0" "$name map"
done
echo "audiotool checks passed"
