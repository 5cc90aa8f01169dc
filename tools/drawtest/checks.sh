#!/bin/bash
# kvt-drawtest from outside on the GL back end, headless: the scene list and the usage errors, the
# vertex-program tables, pixels of the scenes, and every scene against reference.py's picture on
# the fixed path, with --shaders, with --rtt and with both (ImageMagick's compare, fuzz 1%).
# DT is the tool's path, REF the reference script's. Exits 77 (skipped) when no offscreen GL
# context can be made. KNOWN may hold ';'-separated "SCENE:FLAGS" patterns (bash globs) of
# pictures that differ for a fault already reported elsewhere: they are listed, not failed, and a
# known picture that matches again fails the run, so the list cannot outlive its fault.
set -u
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
# In the asan build the offscreen video driver's libraries are unloaded at exit, and what they
# kept shows as leaks in an unknown module: leak checking is left to the renderer's own tests.
run() { env SDL_VIDEODRIVER=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$DT" "$@"; }
fail() { echo "FAIL: $*"; failed=1; }
failed=0
IFS=';' read -r -a known <<<"${KNOWN:-}"
is_known() {
    local k
    for k in "${known[@]}"; do
        # shellcheck disable=SC2053
        [[ -n $k && $1 == $k ]] && return 0
    done
    return 1
}

info=$(run --info 2>"$T/err") || { echo "skipped: no offscreen GL context ($(head -1 "$T/err"))"; exit 77; }
grep -qx 'crc=0x05EC1160' <<<"$info" || fail "--info crc: $info"
grep -qx 'shaders=346' <<<"$info" || fail "--info shaders: $info"
grep -q '^renderer=.' <<<"$info" || fail "--info renderer: $info"

[[ $(run --list | tr '\n' ' ') == "clear modulate alphatest blend cull depth stencil light texmatrix halfpixel regions rendertarget mesh " ]] ||
    fail "--list"
run nosuch --out "$T/x.png" 2>"$T/err"
[[ $? == 2 && $(cat "$T/err") == "kvt-drawtest: unknown scene 'nosuch' (see --help)" ]] || fail "unknown scene"
run clear --out "$T/x.bmp" 2>/dev/null
[[ $? == 2 ]] || fail "unknown extension"
[[ ! -e "$T/x.png" && ! -e "$T/x.bmp" ]] || fail "a file written after a usage error"
# The frame dump: the regions scene's records in draw order, one line each after the frame line,
# the same on both paths.
run regions --out "$T/r.png" --dump "$T/r.txt" >/dev/null || fail "regions --dump"
run regions --out "$T/r.png" --dump "$T/rs.txt" --shaders >/dev/null || fail "regions --dump --shaders"
n=$(grep -c '^rec layer=[0-9]* region=[0-9]* material=[0-9]* flags=0x[0-9A-F]\{8\} prim=[0-9]* verts=[0-9]* tris=[0-9]* colour=0x[0-9A-F]\{8\} matrix=' "$T/r.txt")
[[ $(head -1 "$T/r.txt") =~ ^frame\ 0\ regions=0x[0-9A-F]{2}\ records=$n$ && $n -gt 0 ]] || fail "regions --dump: $(head -3 "$T/r.txt")"
cmp -s "$T/r.txt" "$T/rs.txt" || fail "the dump differs between the paths"
run clear --out "$T/no/such/dir/x.png" 2>"$T/err"
[[ $? == 1 ]] && grep -q "^kvt-drawtest: $T/no/such/dir/x.png: " "$T/err" || fail "unwritable output"

pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r+.5)],%[fx:int(255*p{$2,$3}.g+.5)],%[fx:int(255*p{$2,$3}.b+.5)]" info:; }
near() { # FILE X Y R G B: each channel within 2
    local got pr pg pb
    got=$(pixel "$1" "$2" "$3")
    IFS=, read -r pr pg pb <<<"$got"
    ((pr - $4 <= 2 && $4 - pr <= 2 && pg - $5 <= 2 && $5 - pg <= 2 && pb - $6 <= 2 && $6 - pb <= 2)) ||
        fail "$(basename "$1") ($2, $3) is ($got), wanted ($4, $5, $6)"
}

for flags in "" "--shaders" "--rtt" "--shaders --rtt"; do
    tag=${flags// /}
    for scene in $(run --list); do
        out="$T/$scene$tag.png"
        # shellcheck disable=SC2086
        run "$scene" --out "$out" $flags || { fail "$scene $flags: exit $?"; continue; }
        [[ $(identify -format '%wx%h' "$out") == 128x128 ]] || fail "$scene $flags: size"
        python3 "$REF" "$scene" "$T/ref.ppm" || { fail "reference $scene"; continue; }
        differ=$(compare -metric AE -fuzz 1% "$out" "$T/ref.ppm" null: 2>&1)
        if is_known "$scene:$flags"; then
            [[ $differ != 0 ]] || fail "$scene $flags matches the reference now: drop it from KNOWN"
            echo "known: $scene $flags: $differ pixels differ from the reference"
        elif [[ $differ != 0 ]]; then
            fail "$scene $flags: $differ pixels differ from the reference"
        fi
    done
    is_known "modulate:$flags" && continue
    m="$T/modulate$tag.png"
    near "$m" 16 16 201 100 50; near "$m" 48 16 100 50 25; near "$m" 80 16 199 100 50; near "$m" 112 16 201 50 13
    b="$T/blend$tag.png"
    near "$b" 16 16 125 137 162; near "$b" 80 16 150 175 213; near "$b" 112 16 50 125 187
    near "$b" 80 48 100 150 200; near "$b" 112 48 157 118 78; near "$b" 16 80 125 137 162
    l="$T/light$tag.png"
    near "$l" 16 16 203 203 203; near "$l" 48 16 127 127 127; near "$l" 80 16 50 50 50
    r="$T/rendertarget$tag.png"
    is_known "rendertarget:$flags" || { near "$r" 32 64 255 0 0; near "$r" 96 64 0 255 0; }
done

# The game's own screenshot gives the same picture (its rows bottom first, as TGA has them).
run blend --out "$T/blend.tga" || fail "tga exit"
convert "$T/blend.tga" -auto-orient "$T/blend-tga.png"
[[ $(compare -metric AE "$T/blend-tga.png" "$T/blend.png" null: 2>&1) == 0 ]] || fail "the screenshot differs from the png"

# A shape file through the whole road, 1:1 on a back buffer of its size: each pixel its texel times
# 256/255; a damaged file is refused with the loader's message and nothing is written.
FSH="$(dirname "$DT")/fshtool"
printf 'P6\n4 2\n255\n' >"$T/card.ppm"
printf '\310\144\062\377\000\000\000\020\040\100\200\377\377\377\001\002\003\004\012\024\036\177\177\177' >>"$T/card.ppm"
"$FSH" pack "$T/card.ppm" --format argb32 --out "$T/card.fsh" || fail "fshtool pack"
for flags in "" "--shaders"; do
    # shellcheck disable=SC2086
    run shape "$T/card.fsh" --out "$T/card.png" $flags || { fail "shape $flags: exit $?"; continue; }
    [[ $(identify -format '%wx%h' "$T/card.png") == 4x2 ]] || fail "shape $flags: size"
    near "$T/card.png" 0 0 201 100 50; near "$T/card.png" 1 0 255 0 0; near "$T/card.png" 2 0 0 16 32
    near "$T/card.png" 3 0 64 128 255; near "$T/card.png" 0 1 255 255 1; near "$T/card.png" 3 1 128 128 128
done
head -c 40 "$T/card.fsh" >"$T/cut.fsh"
run shape "$T/cut.fsh" --out "$T/cut.png" 2>"$T/err"
[[ $? == 1 && $(wc -l <"$T/err") == 1 ]] && grep -q "^kvt-drawtest: $T/cut.fsh: refused: " "$T/err" ||
    fail "damaged shape file: $(cat "$T/err")"
[[ ! -e "$T/cut.png" ]] || fail "a picture written for a damaged shape file"

# The game's card from the default data set, 1:1 (its texels times 256/255).
"$(dirname "$DT")/kvt-mkdata" "$T/data" >/dev/null 2>&1 || fail "kvt-mkdata"
for flags in "" "--shaders"; do
    # shellcheck disable=SC2086
    run shape "$T/data/root/system/kvtcard.fsh" --out "$T/k.png" $flags || { fail "card $flags: exit $?"; continue; }
    [[ $(identify -format '%wx%h' "$T/k.png") == 128x128 ]] || fail "card $flags: size"
    near "$T/k.png" 24 24 225 64 48; near "$T/k.png" 104 24 64 193 96; near "$T/k.png" 24 104 48 96 225
    near "$T/k.png" 84 84 241 241 241; near "$T/k.png" 92 84 16 16 16
done

# A DXT1 shape file shows the driver's decoding: within 2 of ffmpeg's decode of the same DDS,
# times 256/255. The DDS holds four 4 x 4 blocks of both colour modes.
python3 - "$T/b.dds" <<'PY'
import struct, sys
blocks = [(0xF800, 0x001F, 0x1B1BE4E4), (0x07E0, 0xFFE0, 0x00FF55AA), (0x0010, 0x8410, 0xE4E41B1B),
          (0x001F, 0xF800, 0x5555AAAA)]
data = b"".join(struct.pack("<HHI", *b) for b in blocks)
pf = struct.pack("<II4sIIIII", 32, 4, b"DXT1", 0, 0, 0, 0, 0)
head = struct.pack("<IIIIIII", 124, 0x81007, 8, 8, len(data), 0, 0) + b"\0" * 44 + pf + struct.pack("<IIII", 0x1000, 0, 0, 0) + b"\0" * 4
open(sys.argv[1], "wb").write(b"DDS " + head + data)
PY
"$FSH" pack "$T/b.dds" --format dxt1 --out "$T/b.fsh" || fail "fshtool pack dxt1"
ffmpeg -v error -y -i "$T/b.dds" -pix_fmt rgb24 "$T/b-ffmpeg.ppm" || fail "ffmpeg decode"
for flags in "" "--shaders"; do
    # shellcheck disable=SC2086
    run shape "$T/b.fsh" --out "$T/b.png" $flags || { fail "dxt1 $flags: exit $?"; continue; }
    convert "$T/b-ffmpeg.ppm" -fx 'min(1, u * 256 / 255)' "$T/b-want.png"
    differ=$(compare -metric AE -fuzz 1% "$T/b.png" "$T/b-want.png" null: 2>&1)
    [[ $differ == 0 ]] || fail "dxt1 $flags: $differ pixels differ from ffmpeg's decode"
done

[[ $failed == 0 ]] || exit 1
echo "kvt-drawtest checks passed"
