#!/bin/bash
# movtool play from outside, on GL offscreen: every frame on screen as the player decoded it, the
# sound heard, a frame limit, a movie smaller than the window scaled to fill it, a movie too large
# for the texture refused, the default data set's movie, bad input. Exit 77 (skipped) when no GL
# context can be made.
set -u
M=${MOVTOOL:?}
F=${FFMPEG:-ffmpeg}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
cd "$T" || exit 1
export SDL_VIDEODRIVER=offscreen
fail=0
bad() { echo "FAIL: $*"; fail=1; }
# The screenshots are bottom-up TGA files.
shot() { convert "$1" -auto-orient "$2"; }

$F -v error -f lavfi -i testsrc2=s=512x384:r=25 -frames:v 75 -start_number 0 f%05d.ppm || exit 1
sox -n -r 22050 -b 16 -c 1 a.wav synth 3 sine 440 vol 0.5
$M encode-intra f*.ppm --out p.mov --audio a.wav > /dev/null || bad "encode"
$M frames p.mov fr > /dev/null 2>&1 || bad "frames"

timeout 120 $M play p.mov --window 512x384 --dump shots --wav pw.wav > out.txt 2> err.txt
rc=$?
if [ $rc != 0 ] && grep -q 'no graphics device\|no window' err.txt; then
    echo "skipped: no GL context"
    exit 77
fi
[ $rc = 0 ] || bad "play: exit $rc: $(tail -3 err.txt)"
tail -1 out.txt | grep -q '^frames=75 width=512 height=384 audio=1 elapsed_ms=[0-9]* refused=0$' ||
    bad "play: $(tail -1 out.txt)"
# Each shot is its frame (the texture's colour through the quad moves a channel by at most 1); a
# frame the player found late was not decoded and shows the picture before it.
shown=""
for i in $(seq -f %05g 0 74); do
    grep -q "^movtool: frame $((10#$i)) shown late" err.txt || shown=fr/frame$i.ppm
    [ -f shots/shot$i.tga ] || { bad "shot $i missing"; continue; }
    [ -n "$shown" ] || continue
    shot shots/shot$i.tga s.png
    n=$(compare -metric AE -fuzz 1% s.png "$shown" null: 2>&1)
    [ "$n" = 0 ] || bad "shot $i: $n pixels differ from $shown"
done
# The tone with the output's silences taken out: a machine too busy to keep up leaves gaps in the
# output, and the gaps are not the movie's sound.
heard=$(sox pw.wav -n remix 1 silence 1 0.05 1% -1 0.05 1% stat 2>&1)
f=$(echo "$heard" | awk '/Rough/{print $3}')
len=$(echo "$heard" | awk '/Length/{print $3}')
# A player that reports late frames could not keep up, and the output's underruns then cut the tone
# and repeat parts of it where it is not silent: the rough frequency may stray by up to 5 % and the
# sound heard may last longer than the movie's.
tol=4 longest=3.5
grep -q "shown late" err.txt && tol=22 longest=100
awk -v f="$f" -v len="$len" -v tol="$tol" -v longest="$longest" \
    'BEGIN{exit !(f >= 440 - tol && f <= 440 + tol && len >= 2.5 && len <= longest)}' ||
    bad "heard: $f Hz for $len s of $(soxi -D pw.wav) s; $(grep -v "^VBs" err.txt | head -5)"

# A frame limit.
timeout 120 $M play p.mov --frames 10 --dump ten > out.txt 2> err.txt || bad "--frames 10: exit $?"
tail -1 out.txt | grep -q '^frames=10 ' || bad "--frames 10: $(tail -1 out.txt)"
[ "$(ls ten | wc -l)" = 10 ] || bad "--frames 10: $(ls ten | wc -l) shots"

# A smaller movie fills the window.
$F -v error -f lavfi -i testsrc2=s=352x288:r=25 -frames:v 20 -start_number 0 c%05d.ppm
$M encode-intra c*.ppm --out c.mov --audio a.wav > /dev/null || bad "cif: encode"
$M frames c.mov cf > /dev/null 2>&1 || bad "cif: frames"
timeout 120 $M play c.mov --window 704x576 --dump cs > out.txt 2> err.txt || bad "cif: exit $?"
tail -1 out.txt | grep -q '^frames=20 width=352 height=288 ' || bad "cif: $(tail -1 out.txt)"
if ! grep -q "^movtool: frame 10 shown late" err.txt; then
    convert cs/shot00010.tga -auto-orient -resize 352x288 r.ppm
    p=$(compare -metric PSNR r.ppm cf/frame00010.ppm null: 2>&1)
    awk -v p="$p" 'BEGIN{exit !(p == "inf" || p >= 30)}' || bad "cif: PSNR $p dB"
fi

# Too large for the texture: refused with its size.
$F -v error -f lavfi -i testsrc2=s=640x480:r=25 -frames:v 3 -start_number 0 v%05d.ppm
$M encode-intra v*.ppm --out v.mov > /dev/null || bad "vga: encode"
timeout 60 $M play v.mov > out.txt 2> err.txt; rc=$?
[ $rc = 1 ] || bad "vga: exit $rc"
grep -q '640x480' err.txt || bad "vga: no message naming 640x480: $(cat err.txt)"

# The default data set's movie.
if [ -n "${MKDATA:-}" ]; then
    "$MKDATA" d > /dev/null || bad "data set: kvt-mkdata"
    timeout 120 $M play d/movies/intro.mov > out.txt 2> err.txt || bad "data set: exit $?"
    tail -1 out.txt | grep -q '^frames=50 width=512 height=384 audio=1 ' || bad "data set: $(tail -1 out.txt)"
fi

# Bad input and wrong use.
head -c 5000 p.mov > cut.mov
timeout 60 $M play cut.mov > out.txt 2> err.txt; rc=$?
[ $rc = 0 ] || [ $rc = 1 ] || bad "cut movie: exit $rc"
timeout 60 $M play missing.mov > /dev/null 2> err.txt; [ $? = 1 ] || bad "missing movie: not exit 1"
grep -q '^movtool: missing.mov: ' err.txt || bad "missing movie: $(cat err.txt)"
$M play p.mov --window 512 > /dev/null 2> err.txt; [ $? = 2 ] || bad "--window 512: not exit 2"
$M play p.mov --wav x.wav --sound sdl > /dev/null 2> err.txt; [ $? = 2 ] || bad "--wav with sdl: not exit 2"
$M play > /dev/null 2> err.txt; [ $? = 2 ] || bad "no operand: not exit 2"

[ $fail = 0 ] && echo "movie play checks passed"
exit $fail
