#!/bin/bash
# Outside checks of the loading-screen coder and decoder: a round trip of a test picture, DC-only
# coding, and both directions against ffmpeg's MPEG-1 and MPEG-2 video.
set -euo pipefail
fail() { echo "kvt-loadimg checks: $*" >&2; exit 1; }
CMP="python3 $SOURCE_DIR/tools/ci/compare_pictures.py"
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT
cd "$D"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p"; }

# Round trip: psnr of at least 30 dB at quantiser 4.
ff -f lavfi -i testsrc2=size=512x512 -frames:v 1 in.ppm
"$LOADIMG" encode in.ppm a.img --quant 4
"$LOADIMG" decode a.img out.ppm --size 512x512
r=$($CMP in.ppm out.ppm); echo "round trip: $r"
python3 -c "import sys; sys.exit(0 if float('$(echo "$r" | field psnr)') >= 30 else 1)" || fail "round trip $r"

# DC only: every 8 x 8 luminance block is flat.
"$LOADIMG" encode in.ppm dc.img --dc-only
"$LOADIMG" decode dc.img dc.ppm --size 512x512 --planes dc.yuv
python3 - <<'PY' || fail "a DC-only block is not flat"
y = open("dc.yuv", "rb").read()[:512 * 512]
for by in range(0, 512, 8):
    for bx in range(0, 512, 8):
        block = {y[(by + j) * 512 + bx + i] for j in range(8) for i in range(8)}
        assert len(block) == 1, (bx, by, block)
PY

# Against a real decoder: ffmpeg's MPEG-1 and MPEG-2 intra pictures, decoded by us and by ffmpeg.
ff -f lavfi -i testsrc=size=512x16:rate=1 -frames:v 1 -pix_fmt yuv420p -f rawvideo in.yuv
within() { # max <= 3, mean < 0.5
    r=$($CMP "$1" "$2" --yuv 512 16); echo "$3: $r"
    python3 -c "import sys; sys.exit(0 if int('$(echo "$r" | field max)') <= 3 and float('$(echo "$r" | field mean)') < 0.5 else 1)" \
        || fail "$3: $r"
}
ff -f rawvideo -pix_fmt yuv420p -s 512x16 -i in.yuv -threads 1 -c:v mpeg1video -qscale:v 6 -g 1 -frames:v 1 -f mpeg1video a.m1v
[ "$("$LOADIMG" from-m1v a.m1v m1.img)" = "flags=0x0" ] || fail "from-m1v flags"
"$LOADIMG" decode m1.img m1.ppm --size 512x16 --planes ours1.yuv
ff -f mpegvideo -i a.m1v -f rawvideo -pix_fmt yuv420p ref1.yuv
within ours1.yuv ref1.yuv "MPEG-1"

ff -f rawvideo -pix_fmt yuv420p -s 512x16 -i in.yuv -threads 1 -c:v mpeg2video -intra_vlc 1 -qscale:v 6 -g 1 -frames:v 1 -f mpeg2video a.m2v
[ "$("$LOADIMG" from-m1v a.m2v m2.img --mpeg2)" = "flags=0xE" ] || fail "from-m1v --mpeg2 flags"
"$LOADIMG" decode m2.img m2.ppm --size 512x16 --flags 0xE --planes ours2.yuv
ff -f mpegvideo -i a.m2v -f rawvideo -pix_fmt yuv420p ref2.yuv
within ours2.yuv ref2.yuv "MPEG-2"

# The other way: our coding wrapped as MPEG-1, decoded by ffmpeg without a message.
ff -f rawvideo -pix_fmt yuv420p -s 512x16 -i in.yuv strip.ppm
"$LOADIMG" encode strip.ppm s.img --quant 6
"$LOADIMG" to-m1v s.img s.m1v --size 512x16
"$LOADIMG" decode s.img s.ppm --size 512x16 --planes ours3.yuv
ffmpeg -nostdin -hide_banner -loglevel warning -y -f mpegvideo -i s.m1v -f rawvideo -pix_fmt yuv420p ref3.yuv 2> msg.txt
# The raw-stream demuxer always guesses the duration; any other line is the decoder's.
grep -v 'Estimating duration from bitrate' msg.txt > dec.txt || true
[ ! -s dec.txt ] || fail "ffmpeg said: $(cat dec.txt)"
within ours3.yuv ref3.yuv "to-m1v"

# A cut image: the picture is still written, and the status is 1.
head -c 300 s.img > cut.img
if "$LOADIMG" decode cut.img cut.ppm --size 512x16 2> err.txt; then fail "a cut image decoded"; fi
[ -s cut.ppm ] || fail "no picture for a cut image"
echo "kvt-loadimg checks passed"
