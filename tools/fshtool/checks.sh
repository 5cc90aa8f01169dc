#!/bin/bash
# fshtool from outside: a round trip with mip levels, a palette image, the big-endian magic,
# refusals, DXT against ffmpeg (check_dxt.py), the GL device against the game's conversions, and
# the data set's card. GL cases need SDL_VIDEODRIVER=offscreen (or a display).
set -u
F=${FSHTOOL:?}
MK=${MKDATA:?}
S=${SOURCE_DIR:?}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
cd "$T" || exit 1
fail=0
bad() { echo "FAIL: $*"; fail=1; }
ae() { compare -metric AE "$1" "$2" null: 2>&1; }

# Round trip. ImageMagick's gradients are 16-bit: the picture is written at 8 bits first.
convert -size 64x64 gradient:red-blue \( -size 64x64 gradient:white-black \) -alpha off \
    -compose CopyOpacity -composite -depth 8 in.png
"$F" pack in.png --format argb32 --mips 2 --out a.fsh || bad "pack argb32"
"$F" info a.fsh > info.txt || bad "info"
cat > want.txt <<'WANT'
magic SHPI, entries 1, images 1
image 0: entry 0, type 0x7D, 64x64, levels 3, format 6, offsets 0 16384 20480, sizes 16384 4096 1024, palette none
WANT
diff want.txt info.txt || bad "info of a.fsh"
"$F" extract a.fsh out --levels || bad "extract"
[ "$(identify -format '%f %wx%h\n' out/* | sort)" = "$(printf '00-1.png 32x32\n00-2.png 16x16\n00.png 64x64')" ] ||
    bad "extracted files: $(ls out)"
[ "$(ae in.png out/00.png)" = 0 ] || bad "round trip differs: $(ae in.png out/00.png)"

# Palette.
convert -size 16x16 xc:red -fill blue +antialias -draw 'rectangle 0,0 7,7' -fill '#00FF0080' \
    -draw 'rectangle 8,8 15,15' p.png
"$F" pack p.png --format p8 --mips 1 --out p.fsh || bad "pack p8"
"$F" info p.fsh | grep -qF 'type 0x7B, 16x16, levels 2, format 11, offsets 0 256, sizes 256 64, palette 0x2A' ||
    bad "info of p.fsh: $("$F" info p.fsh)"
"$F" extract p.fsh pout || bad "extract p8"
[ "$(ae p.png pout/00.png)" = 0 ] || bad "palette image differs"

# Byte order.
"$F" pack in.png --format rgb565 --magic SHPG --out g.fsh || bad "pack SHPG"
"$F" pack in.png --format rgb565 --out l.fsh || bad "pack rgb565"
[ "$(xxd -l 12 -p g.fsh | cut -c1-8,17-24)" = "5348504700000001" ] || bad "SHPG header: $(xxd -l 12 g.fsh)"
"$F" extract g.fsh gout && "$F" extract l.fsh lout || bad "extract 565"
[ "$(ae gout/00.png lout/00.png)" = 0 ] || bad "SHPG and SHPI extractions differ"

# Refusals: the loader's message, a refusal line, status 1, no file.
printf 'ABCDxxxx\1\0\0\0yyyy' > bad.fsh
"$F" info bad.fsh > /dev/null 2> err.txt
[ $? = 1 ] || bad "bad magic status"
grep -qx 'cSHAPE::Load : ERROR : Unsupported shape file type DCBA' err.txt || bad "bad magic message: $(cat err.txt)"
grep -q '^fshtool: bad.fsh: refused: ' err.txt || bad "bad magic refusal line"
head -c 100 a.fsh > t.fsh
"$F" info t.fsh > /dev/null 2> err.txt; [ $? = 1 ] || bad "truncated info status"
"$F" extract t.fsh tout 2> err.txt; [ $? = 1 ] || bad "truncated extract status"
[ ! -e tout ] || bad "a refused file wrote output"
grep -q 'refused: ' err.txt || bad "truncated file reason"
"$F" pack in.png --format nine --out x.fsh 2> err.txt; [ $? = 2 ] || bad "unknown format status"
[ "$(wc -l < err.txt)" = 1 ] || bad "wrong use is one line"
convert -size 32x32 plasma: -depth 8 many.png
"$F" pack many.png --format p4 --out m.fsh 2> err.txt; [ $? = 1 ] || bad "too many colours accepted"

# DXT against ffmpeg, on the game's decoder and on GL.
python3 "$S/tools/fshtool/check_dxt.py" "$F" --gl > dxt.txt 2>&1 || { cat dxt.txt; bad "check_dxt"; }

# GL against the game's conversions: 32-bit, 24-bit, A8 and palette formats exactly; 16-bit
# ones within 7, a 1555 alpha of 0 reads 127 on the null device and 0 on GL.
convert -size 16x16 xc:'#336699' -fill '#CC2211' -draw 'rectangle 0,0 7,15' -fill '#11EE4480' \
    -draw 'rectangle 4,4 11,11' -depth 8 small.png
for fmt in argb32 rgb24 a8 p8 p8-rgb p4 p4-p8 rgb565 xrgb1555 argb1555; do
    "$F" pack small.png --format $fmt --out $fmt.fsh || { bad "pack $fmt"; continue; }
    "$F" extract $fmt.fsh n-$fmt --as pam || bad "extract $fmt null"
    "$F" extract $fmt.fsh g-$fmt --as pam --device gl || bad "extract $fmt gl"
    case $fmt in
        rgb565|xrgb1555|argb1555)
            d=$(compare -metric AE -fuzz 2.8% -channel RGB n-$fmt/00.pam g-$fmt/00.pam null: 2>&1)
            [ "$d" = 0 ] || bad "$fmt: GL and null colours differ by more than 7 ($d pixels)" ;;
        *)
            [ "$(ae n-$fmt/00.pam g-$fmt/00.pam)" = 0 ] || bad "$fmt: GL and null differ" ;;
    esac
done

# The data set's card, on both devices: four quadrants exactly.
"$MK" "$T/kd" > /dev/null || bad "kvt-mkdata"
"$F" info "$T/kd/root/system/kvtcard.fsh" | grep -qxF \
    'image 0: entry 0, type 0x7D, 128x128, levels 1, format 6, offsets 0, sizes 65536, palette none' ||
    bad "card info"
convert -size 64x64 xc:'rgb(224,64,48)' -size 64x64 xc:'rgb(64,192,96)' +append tl.png
convert -size 8x8 xc:'rgb(240,240,240)' -size 8x8 xc:'rgb(16,16,16)' +append \( +clone -flop \) -append \
    -write mpr:tile +delete -size 64x64 tile:mpr:tile checker.png
convert -size 64x64 xc:'rgb(48,96,224)' checker.png +append bl.png
convert tl.png bl.png -append -alpha set -depth 8 card.png
for dev in null gl; do
    "$F" extract "$T/kd/root/system/kvtcard.fsh" card-$dev --device $dev || bad "card extract $dev"
    [ "$(ae card.png card-$dev/00.png)" = 0 ] || bad "card on $dev differs: $(ae card.png card-$dev/00.png)"
done

[ $fail = 0 ] && echo "fshtool checks passed"
exit $fail
