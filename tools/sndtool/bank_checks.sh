#!/usr/bin/env bash
# sndtool bank measured from outside with sox: codec quality, pull-size independence, pitch and
# level through the engine, bit-exact PCM, exact loop repeats, refused banks, determinism.
# SNDTOOL names the binary.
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
atleast() { # what, got, floor
    if ! awk -v g="$2" -v f="$3" 'BEGIN { exit !(g >= f) }'; then
        echo "FAIL: $1: got $2, want at least $3"
        fail=1
    fi
}
rms() { sox "$@" stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'; }
freq() { sox "$@" stat 2>&1 | awk '/Rough/ { print $3 }'; }
snr() { # source, decoded
    local s d
    s=$(sox "$1" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
    d=$(sox -m -v 1 "$1" -v -1 "$2" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
    awk -v s="$s" -v d="$d" 'BEGIN { print s - d }'
}
same() { cmp -s "$2" "$3" || { echo "FAIL: $1"; fail=1; }; }

sox -n -r 22050 -b 16 -c 1 "$T/a440.wav" synth 2 sine 440 vol 0.5
sox -n -r 22050 -b 16 -c 1 "$T/s1k.wav" synth 2 sine 1000 vol 0.5
sox -n -r 22050 -b 16 -c 1 "$T/saw.wav" synth 2 sawtooth 150 vol 0.25

for codec in adpcm lpc; do
    "$B" bank pack "$T/a440.wav" --codec $codec --out "$T/$codec.sdt" || { echo "FAIL: pack $codec"; exit 1; }
    "$B" bank decode "$T/$codec.sdt" --patch 0 --out "$T/$codec.wav" || { echo "FAIL: decode $codec"; exit 1; }
    [ "$(soxi -s "$T/$codec.wav")" = 44100 ] || { echo "FAIL: $codec frames"; fail=1; }
    check "$codec frequency" "$(freq "$T/$codec.wav" -n)" 440 4
    for b in 1 30; do
        "$B" bank decode "$T/$codec.sdt" --patch 0 --block $b --out "$T/$codec$b.wav"
        same "$codec --block $b" "$T/$codec.wav" "$T/$codec$b.wav"
    done
done
atleast "adpcm snr a440" "$(snr "$T/a440.wav" "$T/adpcm.wav")" 45
atleast "lpc snr a440" "$(snr "$T/a440.wav" "$T/lpc.wav")" 30
"$B" bank pack "$T/s1k.wav" --out "$T/s.sdt" && "$B" bank decode "$T/s.sdt" --patch 0 --out "$T/s.wav"
atleast "adpcm snr s1k" "$(snr "$T/s1k.wav" "$T/s.wav")" 38
"$B" bank pack "$T/saw.wav" --codec lpc --out "$T/saw.sdt" && "$B" bank decode "$T/saw.sdt" --patch 0 --out "$T/sw.wav"
atleast "lpc snr saw" "$(snr "$T/saw.wav" "$T/sw.wav")" 20

"$B" bank pack "$T/a440.wav" --codec pcm --out "$T/p.sdt"
[ "$(stat -c %s "$T/lpc.sdt")" -lt "$(stat -c %s "$T/p.sdt")" ] || { echo "FAIL: lpc not smaller than pcm"; fail=1; }
for bank in p adpcm; do
    "$B" bank play "$T/$bank.sdt" --patch 0 --note 72 --seconds 1.5 --out "$T/o.wav"
    check "$bank note 72" "$(freq "$T/o.wav" -n remix 1 trim 0.2 1)" 880 9
    # An octave up, the 2 s sample sounds for 1 s from the first voice frame (35 ms): a 1 s window
    # from 0.2 s would hold 0.165 s of silence (-12.79 dB). Its level is taken while it sounds, and
    # over the whole window at note 60.
    for c in 1 2; do check "$bank note 72 level $c" "$(rms "$T/o.wav" -n remix $c trim 0.2 0.8)" -12.01 0.05; done
    "$B" bank play "$T/$bank.sdt" --patch 0 --seconds 1.5 --out "$T/o.wav"
    for c in 1 2; do check "$bank level $c" "$(rms "$T/o.wav" -n remix $c trim 0.2 1)" -12.01 0.05; done
    for opt in "--rate 22050" "--rate 32000" "--rate 48000" "--quality 60"; do
        "$B" bank play "$T/$bank.sdt" --patch 0 $opt --out "$T/q.wav"
        check "$bank $opt" "$(freq "$T/q.wav" -n remix 1 trim 0.2 1)" 440 4
    done
    "$B" bank play "$T/$bank.sdt" --patch 0 --pan 0x4000 --out "$T/r.wav"
    [ "$(sox "$T/r.wav" -n remix 1 stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')" = "-inf" ] ||
        { echo "FAIL: $bank left not silent"; fail=1; }
done

sox -n -r 44100 -b 16 -c 1 "$T/in.wav" synth 1 sine 440 vol 0.7
sox "$T/in.wav" -D -b 8 "$T/in8.wav"
sox "$T/in8.wav" -b 16 "$T/in16.wav"
for pair in "pcm in" "pcm8 in16"; do
    set -- $pair
    "$B" bank pack "$T/$2.wav" --codec $1 --out "$T/x.sdt"
    n=$("$B" bank play "$T/x.sdt" --patch 0 --pan 0x4000 --stats --out "$T/x.wav" | awk -F= '/first_voice_frame/ { print $2 }')
    sox "$T/x.wav" -t s16 "$T/x.raw" remix 2 trim "${n}s" 44100s
    sox "$T/$2.wav" -t s16 "$T/y.raw"
    same "bit-exact $1" "$T/x.raw" "$T/y.raw"
done

for args in "--codec adpcm" "--codec adpcm --variant 2" "--codec lpc" "--codec pcm"; do
    "$B" bank pack "$T/a440.wav" $args --loop 1000:20000 --out "$T/l.sdt"
    "$B" bank decode "$T/l.sdt" --patch 0 --seconds 3 --out "$T/l.wav"
    for s in 1000 21000 41000; do sox "$T/l.wav" -t s16 "$T/l$s.raw" trim "${s}s" 20000s; done
    same "loop $args pass 2" "$T/l1000.raw" "$T/l21000.raw"
    same "loop $args pass 3" "$T/l1000.raw" "$T/l41000.raw"
done

# Emulated hardware voices: static (0x31) and decoded (0x32) kinds, and the software kind for a
# stereo sample or without --hw-voices.
field() { awk -F= -v k="$1" '$1 == k { print $2 }' "$2"; }
kind() { # what, stats file, pool kind, hard, soft
    [ "$(field pool_kind "$2")" = "$3" ] && [ "$(field voices_hard "$2")" = "$4" ] &&
        [ "$(field voices_soft "$2")" = "$5" ] || { echo "FAIL: $1 kind"; cat "$2"; fail=1; }
}
hwlevels() { # what, wav
    check "$1 frequency" "$(freq "$2" -n remix 1 trim 0.2 1)" 440 4
    for c in 1 2; do check "$1 level $c" "$(rms "$2" -n remix $c trim 0.2 1)" -12.04 0.05; done
}
"$B" bank pack "$T/a440.wav" --codec pcm --flags 0x2 --out "$T/p2.sdt"
sox -n -r 22050 -b 16 -c 2 "$T/st.wav" synth 2 sine 440 sine 660 vol 0.5
"$B" bank pack "$T/st.wav" --codec pcm --out "$T/st.sdt"
"$B" bank play "$T/p.sdt" --patch 0 --hw-voices 8 --stats --out "$T/h.wav" > "$T/h.txt"
kind "static" "$T/h.txt" 0x31 1 0
hwlevels "static" "$T/h.wav"
"$B" bank play "$T/p2.sdt" --patch 0 --hw-voices 8 --stats --out "$T/h2.wav" > "$T/h2.txt"
kind "decoded" "$T/h2.txt" 0x32 1 0
hwlevels "decoded" "$T/h2.wav"
"$B" bank play "$T/st.sdt" --patch 0 --hw-voices 8 --stats --out "$T/h3.wav" > "$T/h3.txt"
kind "stereo" "$T/h3.txt" 0x24 0 2
for b in p p2; do
    "$B" bank play "$T/$b.sdt" --patch 0 --stats --out "$T/h4.wav" > "$T/h4.txt"
    kind "$b without --hw-voices" "$T/h4.txt" 0x24 0 1
done
if SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$T/o.raw" "$B" bank play "$T/p.sdt" --patch 0 --hw-voices 8 \
    --backend sdl --out "$T/h5.wav" > /dev/null 2>&1; then
    for c in 1 2; do
        check "sdl level $c" "$(rms "$T/h5.wav" -n remix $c trim 0.2 1)" "$(rms "$T/h.wav" -n remix $c trim 0.2 1)" 0.1
    done
else
    echo "FAIL: sdl --hw-voices"
    fail=1
fi

head -c 30 "$T/adpcm.sdt" > "$T/bad.sdt"
"$B" bank info "$T/bad.sdt" > /dev/null 2>&1
[ $? = 1 ] || { echo "FAIL: info on a cut bank"; fail=1; }
out=$("$B" bank play "$T/bad.sdt" --patch 0 --out "$T/bad.wav" 2>&1)
rc=$?
[ $rc = 1 ] && [ ! -e "$T/bad.wav" ] && echo "$out" | grep -q 'SNDBANK_add failed: -8' ||
    { echo "FAIL: play on a cut bank (rc $rc)"; fail=1; }
"$B" bank pack "$T/a440.wav" --loop 40000:5000 --out "$T/u.sdt" > /dev/null 2>&1
[ $? = 2 ] || { echo "FAIL: a loop past the end is a usage error"; fail=1; }

"$B" bank pack "$T/a440.wav" --codec lpc --out "$T/d.sdt"
same "lpc pack twice" "$T/lpc.sdt" "$T/d.sdt"
"$B" bank play "$T/adpcm.sdt" --patch 0 --out "$T/d1.wav"
"$B" bank play "$T/adpcm.sdt" --patch 0 --out "$T/d2.wav"
same "play twice" "$T/d1.wav" "$T/d2.wav"

[ $fail = 0 ] && echo "bank checks passed"
exit $fail
