#!/bin/bash
# kvt-layer from outside: the parser's cases through build and dump, the main menu's layout and
# draw records, menus moving the focus and running their scripts, and refused modules.
set -u
B=${BIN:?}
S_DIR=${SOURCE_DIR:?}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
# has FILE LINE: FILE holds the line.
has() { grep -qxF -- "$2" "$1" || { bad "$1: no line '$2'"; sed 's/^/  | /' "$1"; }; }
hasnt() { ! grep -qxF -- "$2" "$1" || bad "$1: holds '$2'"; }
# dumpof NAME WANT: builds $T/NAME.lyr, dumps it into $T/NAME.out, expecting exit WANT.
dumpof() {
    "$B/kvt-layer" build "$T/$1.lyr" -o "$T/$1.vso" || bad "build $1"
    timeout 20 "$B/kvt-layer" dump "$T/$1.vso" > "$T/$1.out" 2>&1
    local rc=$?
    [ "$rc" = "$2" ] || bad "dump $1 exited $rc, not $2"
}

printf 'object NULL 0x10 0\nend\n' > "$T/p.lyr"
dumpof p 0
has "$T/p.out" "object 0 parent=-1 tag=NULL id=0x00000010 flags=0x00000000 children=0"
has "$T/p.out" "parse status=0x00000000 objects=1"

# A property after a child's end changes the child; 'col 7' leaves the next word a tag.
cat > "$T/child.lyr" <<'SRC'
object NULL 0x10 0
  object NULL 0x11 0
  end
  pos 1 2 3
  col 7
  word 0x4E554C4C 0x20 0 1
end
SRC
dumpof child 0
has "$T/child.out" "object 1 parent=0 tag=NULL id=0x00000011 flags=0x00000000 children=0"
has "$T/child.out" "  pos=1.0000,2.0000,3.0000 col=1.0000,1.0000,1.0000,1.0000 rot=0.000000,0.000000,0.000000 size=0,0"
has "$T/child.out" "object 2 parent=0 tag=NULL id=0x00000020 flags=0x00000000 children=0"
grep -A1 '^object 0 ' "$T/child.out" | grep -qF 'pos=0.0000,0.0000,0.0000' || bad "the parent's position moved"

printf 'word 1\n' > "$T/top.lyr"
dumpof top 1
has "$T/top.out" "parse status=0x80030002 objects=0"

{ echo 'object TEXT 0x30 0 "Title" "fe_font" 3 2'; for i in 1 2 3 4 5 6 7 8 9; do echo "tabstop $((i * 10))"; done
  echo 'col 4 0.5 0.25 1 1'; echo end; } > "$T/stops.lyr"
dumpof stops 0
has "$T/stops.out" "  kind=string=0x2CD5A072 font=0xFBCC68E2 order=3 options=0x2 stops=8"
grep -qF 'col=0.5000,0.2500,1.0000,1.0000' "$T/stops.out" || bad "col 4 did not set four channels"

printf 'object NULL 1 0\nend\nnofinal\n' > "$T/cut.lyr"
dumpof cut 1
has "$T/cut.out" "parse status=0x80030003 objects=1"

{ for i in $(seq 1 65); do echo "object NULL $i 0"; done; for i in $(seq 1 65); do echo end; done; } > "$T/deep.lyr"
dumpof deep 1
has "$T/deep.out" "parse status=0x80030005 objects=64"

# A source error names its line and writes nothing.
printf 'object NULL 1 0\nbogus 3\nend\n' > "$T/err.lyr"
"$B/kvt-layer" build "$T/err.lyr" -o "$T/err.vso" 2> "$T/err.out"
[ $? = 1 ] || bad "a bad source did not exit 1"
has "$T/err.out" "kvt-layer: $T/err.lyr:2: unknown statement bogus"
[ ! -e "$T/err.vso" ] || bad "a bad source wrote its module"

# The default data set's main menu: sprites at their places, texts from the third frame.
D=$T/d
"$B/kvt-mkdata" "$D" > /dev/null || bad "kvt-mkdata"
timeout 60 "$B/kvt-layer" run "$D" Frontend/Common/Misc/MainMenu.vso --frames 3 --layout --records > "$T/menu" 2>&1 ||
    bad "run the main menu"
has "$T/menu" "sprite id=0x10BFDFF6 pos=0.0000,0.0000,0.0000 rot=0.000000,0.000000,0.000000 col=0.1500,0.2000,0.4000,1.0000 order=0 size=512.0000,512.0000 pivot=0.0000,0.0000 flags=0x00010000 uv=0,0 clip=0,0,0,0,512,512 layer=0x6AD34D62"
has "$T/menu" "layout id=0xFC734AB1 abs=156.0000,160.0000,0.0000 extent=200.0000,176.0000,0.0000"
[ "$(grep -c '^text ' "$T/menu")" = 5 ] || bad "the main menu's five texts are not drawn once, on the third frame"
sed -n '/^frame 2$/,$p' "$T/menu" | grep -qF '"Challenges"' || bad "no Challenges text on the third frame"

# A puppet gets its animated model from the animation-object control (the data set's rider
# skeleton); one whose model name is not in the table has none.
cat > "$T/pup.lyr" <<'SRC'
layer "PupCheck"
resource 7 "animation" "med_common" none
object NULL 1 0
  object PUPT 5 0 7 0 0 0 0
  pos 10 20 0
  end
  object PUPT 6 0 8 0 0 0 0
  end
end
SRC
"$B/kvt-layer" build "$T/pup.lyr" -o "$D/Frontend/Common/Misc/PupCheck.vso" || bad "build the puppets"
timeout 60 "$B/kvt-layer" run "$D" Frontend/Common/Misc/PupCheck.vso --frames 2 --records > "$T/pup" 2>&1 ||
    bad "run the puppets"
has "$T/pup" "puppet id=0x00000005 pos=10.0000,20.0000,0.0000 quat=0.000000,0.000000,0.000000,1.000000 model=1"
has "$T/pup" "puppet id=0x00000006 pos=0.0000,0.0000,0.0000 quat=0.000000,0.000000,0.000000,1.000000 model=0"

crc() { python3 -c 'import sys, zlib; print("0x%08X" % (zlib.crc32(sys.argv[1].encode(), 0xFFFFFFFF) ^ 0xFFFFFFFF))' "$1"; }

# A vertical menu: A and C take the focus, B does not; bit 5 from A moves to C, runs script 2,
# then script 1 (C is the last).
cat > "$T/menu.lyr" <<'SRC'
layer "MenuCheck"
object BMNU "M" 0x80 0
  bmne 0 "s0"
  bmne 1 "s1"
  bmne 2 "s2"
  bmne 3 "s3"
  object NULL "A" 0x90
  end
  object NULL "B" 0x80
  end
  object NULL "C" 0x90
  end
end
script
s0:
s1:
s2:
s3:
  enter 0, 0
  push.w 0
  retv
.export func "s0" s0
.export func "s1" s1
.export func "s2" s2
.export func "s3" s3
endscript
SRC
"$B/kvt-layer" build "$T/menu.lyr" -o "$D/Frontend/Common/Misc/MenuCheck.vso" || bad "build the menu"
timeout 60 "$B/kvt-layer" run "$D" Frontend/Common/Misc/MenuCheck.vso --frames 3 --pad 1:0:1:2:0x20 --scripts \
    > "$T/focus" 2>&1 || bad "run the menu"
A=$(crc A) B2=$(crc B) C=$(crc C)
cat > "$T/focus.want" <<EOF2
focus id=$A type=3
focus id=$B2 type=4
focus id=$C type=4
frame 0
frame 1
focus id=$A type=4
focus id=$C type=3
script kind=18 func=$(crc s2) object=$(crc M) status=0x00000000
script kind=17 func=$(crc s1) object=$(crc M) status=0x00000000
frame 2
EOF2
diff "$T/focus.want" "$T/focus" > /dev/null || { bad "the menu's focus and scripts"; diff "$T/focus.want" "$T/focus"; }

# Layout and records: a 'NULL' at (10, 20) holding a sprite at (5, 5) with a 64 x 32 texture.
python3 - "$T/t64.png" <<'PY'
import struct, sys, zlib
w, h = 64, 32
raw = b"".join(b"\0" + b"\xff\xff\xff\xff" * w for _ in range(h))
def chunk(t, b):
    return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xFFFFFFFF)
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                              chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
PY
"$B/fshtool" pack "$T/t64.png" --format argb32 --out "$D/Frontend/Common/Misc/t64.fsh" > /dev/null || bad "fshtool pack"
cat > "$T/sprite.lyr" <<'SRC'
layer "SpriteCheck"
resource "t64" "FE_Common_Misc" "t64" texture
object NULL "P" 0
  pos 10 20 0
  col 4 1 0.5 1 1
  object SPRT "S" 0 "t64" 0 0 0 0 0 0 0 0 0
    pos 5 5 0
    col 4 1 1 0.5 0.5
  end
end
SRC
"$B/kvt-layer" build "$T/sprite.lyr" -o "$D/Frontend/Common/Misc/SpriteCheck.vso" || bad "build the sprite"
timeout 60 "$B/kvt-layer" run "$D" Frontend/Common/Misc/SpriteCheck.vso --layout --records > "$T/sprite" 2>&1 ||
    bad "run the sprite"
S=$(crc S) P=$(crc P)
grep -qF "sprite id=$S pos=15.0000,25.0000,0.0000 rot=0.000000,0.000000,0.000000 col=1.0000,0.5000,0.5000,0.5000 order=0 size=64.0000,32.0000" "$T/sprite" ||
    { bad "the sprite's record"; cat "$T/sprite"; }
grep -qF "clip=0,0,0,0,512,512" "$T/sprite" || bad "the sprite's clip entry"
has "$T/sprite" "layout id=$P abs=10.0000,20.0000,0.0000 extent=69.0000,37.0000,0.0000"

# The picture: the background at (8, 8) and each menu plate, within 2 of the source's colours; the
# selected entry's plate has faded to the highlight.
timeout 60 "$B/kvt-layer" run "$D" Frontend/Common/Misc/MainMenu.vso --frames 4 --png "$T/m.png" > /dev/null 2> "$T/png.err"
rc=$?
if [ $rc = 3 ]; then
    echo "skip: no offscreen device for the picture"
elif [ $rc != 0 ]; then
    bad "run --png exited $rc"; cat "$T/png.err"
else
    python3 - "$S_DIR/tools/fetool/png_pixel.py" "$T/m.png" <<'PY' || bad "the picture's colours"
import runpy, sys
sys.argv = [sys.argv[1], sys.argv[2]]
ns = runpy.run_path(sys.argv[0], run_name="lib")
w, h, px = ns["load"](sys.argv[1])
want = {(8, 8): (0.15, 0.2, 0.4), (160, 163): (1.0, 0.9, 0.4), (160, 211): (0.2, 0.6, 0.3),
        (160, 259): (0.3, 0.4, 0.8), (160, 307): (0.7, 0.2, 0.2)}
ok = (w, h) == (640, 480)
for (x, y), c in want.items():
    got = px(x, y)
    if any(abs(g - round(v * 255)) > 2 for g, v in zip(got, c)):
        print("pixel", x, y, got, "not", [round(v * 255) for v in c])
        ok = False
sys.exit(0 if ok else 1)
PY
fi

# A module cut in its stream: one line, exit 1; a missing module is named.
head -c 200 "$D/Frontend/Common/Misc/MainMenu.vso" > "$D/Frontend/Common/Misc/Cut.vso"
timeout 60 "$B/kvt-layer" run "$D" Frontend/Common/Misc/Cut.vso > "$T/cutrun" 2> "$T/cutrun.err"
[ $? = 1 ] || bad "a cut module did not exit 1"
[ "$(wc -l < "$T/cutrun.err")" = 1 ] || bad "a cut module did not give one line"
grep -q '^kvt-layer: Frontend/Common/Misc/Cut.vso: refused: 0x8004' "$T/cutrun.err" || bad "the cut module's line"

[ $fail = 0 ] && echo "kvt-layer checks passed"
exit $fail
