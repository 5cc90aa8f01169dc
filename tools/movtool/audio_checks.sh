#!/bin/bash
# movtool's movie sound from outside: PCM tracks handed on exactly after the priming silence, ADPCM
# tracks close to their source, what the engine played, several tracks, and an engine that is not
# running. Sources come from sox and ffmpeg; every movie is written by movtool itself.
set -u
M=${MOVTOOL:?}
F=${FFMPEG:-ffmpeg}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
cd "$T" || exit 1
fail=0
bad() { echo "FAIL: $*"; fail=1; }
PRIME=8192 # frames of the output buffer's priming silence (32,768 bytes)

# snr SRC SRCCH OUT OUTCH FRAMES: the source's RMS level over that of the difference, in dB.
snr() {
    sox "$1" -t wav src.wav remix "$2" trim 0s "${5}s"
    sox "$3" -t wav o.wav remix "$4" trim "${PRIME}s" "${5}s"
    local a d
    a=$(sox src.wav -n stats 2>&1 | awk '/RMS lev dB/{print $4}')
    d=$(sox -m -v 1 src.wav -v -1 o.wav -n stats 2>&1 | awk '/RMS lev dB/{print $4}')
    awk -v a="$a" -v d="$d" 'BEGIN{print (d=="-inf") ? 99 : a - d}'
}
at_least() { awk -v v="$1" -v m="$2" 'BEGIN{exit !(v >= m)}'; }

$F -v error -f lavfi -i testsrc2=s=64x48:r=25 -frames:v 75 -start_number 0 f%05d.ppm || exit 1
sox -n -r 22050 -b 16 -c 1 a.wav synth 3 sine 440 vol 0.5
sox -n -r 22050 -b 16 -c 2 s.wav synth 3 sine 440 sine 660 vol 0.5

# PCM: the written output is the priming silence, then the source exactly, channel by channel.
for src in a s; do
    $M encode-intra f*.ppm --out p$src.mov --audio $src.wav > /dev/null || bad "pcm $src: encode"
    $M audio p$src.mov w$src.wav --written > out.txt 2> err.txt || bad "pcm $src: audio exit $?"
    grep -q ' silence_frames=[0-9]* gap_frames=0 ' out.txt || bad "pcm $src: silence between blocks: $(tail -1 out.txt)"
    [ "$(soxi -c w$src.wav) $(soxi -r w$src.wav)" = "2 22050" ] || bad "pcm $src: format"
    [ "$(sox w$src.wav -t s16 - trim 0s ${PRIME}s | tr -d '\0' | wc -c)" = 0 ] || bad "pcm $src: priming not silent"
    for ch in 1 2; do
        sch=$ch; [ $src = a ] && sch=1
        sox $src.wav -t s16 want.raw remix $sch
        sox w$src.wav -t s16 got.raw remix $ch trim ${PRIME}s 66150s
        cmp -s want.raw got.raw || bad "pcm $src: channel $ch differs from the source"
    done
done

# ADPCM: whole blocks per chunk, 66,136 frames after the priming, at least 40 dB on each channel,
# the same file from two writes.
$M encode-intra f*.ppm --out qa.mov --audio a.wav:adpcm > /dev/null || bad "adpcm: encode"
$M info qa.mov > info.txt || bad "adpcm: info"
grep -q 'audio-header channels=1 compression=7 rate=22050' info.txt || bad "adpcm: header"
grep 'audio-data' info.txt | grep -vqE 'blocks=3[12] ' && bad "adpcm: a chunk not of 31 or 32 blocks"
$M audio qa.mov wqa.wav --written > out.txt 2> err.txt || bad "adpcm: audio"
grep -q ' frames=66136 ' out.txt || bad "adpcm: $(tail -1 out.txt)"
for ch in 1 2; do
    v=$(snr a.wav 1 wqa.wav $ch 66136); at_least "$v" 40 || bad "adpcm mono: channel $ch at $v dB"
done
$M encode-intra f*.ppm --out qs.mov --audio s.wav:adpcm > /dev/null
$M encode-intra f*.ppm --out qs2.mov --audio s.wav:adpcm > /dev/null
cmp -s qs.mov qs2.mov || bad "adpcm: two writes differ"
$M audio qs.mov wqs.wav --written > /dev/null 2>&1 || bad "adpcm stereo: audio"
for ch in 1 2; do
    v=$(snr s.wav $ch wqs.wav $ch 66136); at_least "$v" 40 || bad "adpcm stereo: channel $ch at $v dB"
done

# Heard: the device's output carries the tone after the priming silence.
$M audio pa.mov h.wav > out.txt 2>&1 || bad "heard: audio"
for ch in 1 2; do
    f=$(sox h.wav -n trim 1 1 remix $ch stat 2>&1 | awk '/Rough/{print $3}')
    awk -v f="$f" 'BEGIN{exit !(f >= 436 && f <= 444)}' || bad "heard: channel $ch at $f Hz"
    q=$(sox h.wav -n trim 0 0.35 remix $ch stats 2>&1 | awk '/RMS lev dB/{print $4}')
    [ "$q" = "-inf" ] || awk -v q="$q" 'BEGIN{exit !(q < -60)}' || bad "heard: priming at $q dB"
    l=$(sox h.wav -n trim 0.45 0.5 remix $ch stats 2>&1 | awk '/RMS lev dB/{print $4}')
    awk -v l="$l" 'BEGIN{exit !(l > -20)}' || bad "heard: no tone at 0.45 s ($l dB)"
done

# Tracks: each plays with its own format.
$M encode-intra f*.ppm --out t.mov --audio a.wav --audio s.wav:adpcm > /dev/null || bad "tracks: encode"
$M info t.mov | tail -1 | grep -q '^tracks=2 ' || bad "tracks: not 2"
$M audio t.mov t1.wav --written --track 1 > /dev/null 2>&1 || bad "tracks: track 1"
sox a.wav -t s16 want.raw
sox t1.wav -t s16 got.raw remix 1 trim ${PRIME}s 66150s
cmp -s want.raw got.raw || bad "tracks: track 1 differs from its source"
$M audio t.mov t2.wav --written --track 2 > /dev/null 2>&1 || bad "tracks: track 2"
v=$(snr s.wav 2 t2.wav 2 66136); at_least "$v" 40 || bad "tracks: track 2 at $v dB"

# No engine: the output cannot come up; said once, and the movie ends silent.
timeout 60 $M audio pa.mov n.wav --no-engine > out.txt 2> err.txt || bad "no engine: exit $?"
[ "$(grep -c '^Audio Open failed$' err.txt)" = 1 ] || bad "no engine: 'Audio Open failed' not once"
tail -1 out.txt | grep -q 'audio=0 refused=0$' || bad "no engine: $(tail -1 out.txt)"

# The default data set's movie.
if [ -n "${MKDATA:-}" ]; then
    "$MKDATA" d > /dev/null || bad "data set: kvt-mkdata"
    $M info d/movies/intro.mov > info.txt || bad "data set: info"
    tail -1 info.txt | grep -qx 'tracks=1 video=50 mpeg=0 intra=50 kind3=0 audio=50 errors=0' || bad "data set: $(tail -1 info.txt)"
    grep -q 'audio-header channels=2 compression=7 rate=22050' info.txt || bad "data set: audio header"
    $M audio d/movies/intro.mov i.wav > out.txt 2> err.txt || bad "data set: audio"
    tail -1 out.txt | grep -q ' audio=1 refused=0$' || bad "data set: $(tail -1 out.txt)"
fi

# Wrong use.
$M audio pa.mov > /dev/null 2> err.txt; [ $? = 2 ] || bad "one operand: not exit 2"
$M audio pa.mov x.wav --clock fast > /dev/null 2> err.txt; [ $? = 2 ] || bad "--clock fast: not exit 2"
$M audio missing.mov x.wav > /dev/null 2> err.txt; [ $? = 1 ] || bad "missing movie: not exit 1"
grep -q '^movtool: missing.mov: ' err.txt || bad "missing movie: $(cat err.txt)"

[ $fail = 0 ] && echo "movie sound checks passed"
exit $fail
