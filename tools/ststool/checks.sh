#!/bin/bash
# ststool from outside: build and dump of a two-language menu, strings shown through the game's
# loadsets before and after a language switch, the formatter cases, refusals and dynamic strings.
set -u
B=${BIN:?}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
# has FILE LINE: FILE holds the line.
has() { grep -qxF -- "$2" "$1" || { bad "$1: no line '$2'"; sed 's/^/  | /' "$1"; }; }
D=$T/d
"$B/kvt-mkdata" "$D" > /dev/null || bad "kvt-mkdata"
# The data set's tables are ststool's build of tools/datagen/strings.txt.
"$B/ststool" build "${SOURCE_DIR:?}/tools/datagen/strings.txt" --data -o "$T/ds" > /dev/null || bad "build strings.txt"
for f in Language/INDEX.SDX Language/English/Common.STS Language/English/Menu.STS; do
    cmp -s "$T/ds/$f" "$D/$f" || bad "$f differs from ststool's build"
done

cat > "$T/m.txt" <<'SRC'
language English
language French
group Menu
string Play
  English "Play"
  French "Jouer"
string Quit
  English "Quit"
string Cards
  English "Cards: {0xA20DAF5D} of 104"
  French "Cartes : {0xA20DAF5D} sur 104"
SRC
stamp=$(python3 -c "import sys, zlib; print('0x%08X' % (zlib.crc32(open(sys.argv[1], 'rb').read(), 0xFFFFFFFF) ^ 0xFFFFFFFF))" "$T/m.txt")
"$B/ststool" build "$T/m.txt" -o "$T/o" > "$T/b" || bad "build"
has "$T/b" "file INDEX.SDX bytes=77"
has "$T/b" "file EnglishStrings/Menu.STS bytes=126"
has "$T/b" "file FrenchStrings/Menu.STS bytes=108"
has "$T/b" "index strings=3 groups=1 stamp=$stamp"
"$B/ststool" dump "$T/o/INDEX.SDX" > "$T/di" || bad "dump index"
has "$T/di" "string 0 id=0xDFFFAE98 flags=0x0000 slot=0"
has "$T/di" "string 2 id=0x032180E4 flags=0x0002 slot=2"
has "$T/di" "group 0 id=0xFC734AB1 name=\"Menu\""
"$B/ststool" dump "$T/o/FrenchStrings/Menu.STS" > "$T/dg" || bad "dump group"
grep -q 'strings=2$' "$T/dg" || bad "French group: not 2 strings"
has "$T/dg" 'text id=0x032180E4 offset=56 inserts=1 length=17 "Cartes : {0xA20DAF5D} sur 104"'
# The ids are the CRC-32 of the names; the French text is UTF-16LE (its units from offset 72).
want=$(python3 -c "import zlib; print('0x%08X' % (zlib.crc32(b'Cards', 0xFFFFFFFF) ^ 0xFFFFFFFF))")
[ "$want" = 0x032180E4 ] || bad "id of Cards is $want"
text=$(tail -c +73 "$T/o/FrenchStrings/Menu.STS" | head -c 34 | iconv -f UTF-16LE -t UTF-8)
[ "$text" = "Cartes :  sur 104" ] || bad "French units read '$text'"
# A source error names its line and writes nothing.
printf 'language English\ngroup G\nstring S\nGerman "x"\n' > "$T/bad.txt"
"$B/ststool" build "$T/bad.txt" -o "$T/nothing" 2> "$T/be" && bad "a bad source built"
grep -q "^ststool: $T/bad.txt:4: " "$T/be" || bad "source error line: $(cat "$T/be")"
[ ! -e "$T/nothing" ] || bad "a bad source wrote files"

"$B/ststool" build "$T/m.txt" --data -o "$D" > /dev/null || bad "build --data"
"$B/ststool" show "$D" --group Menu --field 0xA20DAF5D:2:1:4=17 Cards Play Quit --then French > "$T/s" ||
    bad "show"
has "$T/s" "index status=0x00000000 strings=3 groups=1"
has "$T/s" "group 0xFC734AB1 load=0x00000000 state=arrived"
has "$T/s" 'string 0x032180E4 status=0x00000000 text="Cards: 17 of 104"'
has "$T/s" 'string 0xDFFFAE98 status=0x00000000 text="Play"'
has "$T/s" 'string 0xC2DCA7B7 status=0x00000000 text="Quit"'
has "$T/s" "language 0x191B6ACB status=0x00000000"
has "$T/s" 'held 0x032180E4 text="Cartes : 17 sur 104"'
has "$T/s" 'held 0xDFFFAE98 text="Jouer"'
has "$T/s" "held 0xC2DCA7B7 none"
[ "$(grep -c '^pool free=' "$T/s")" = 2 ] && [ "$(grep '^pool free=' "$T/s" | sort -u | wc -l)" = 1 ] ||
    bad "the two pool free numbers differ"

# The formatter cases.
cp "$T/m.txt" "$T/e.txt"
cat >> "$T/e.txt" <<'SRC'
group Edge
string E1
  English "Abcd{7}"
string E2
  English "{8}"
string E3
  English "{9}"
string E4
  English "x{10}y"
string E5
  English "a{7:0x12345678}b"
string E6
  English "{11:table}"
SRC
"$B/ststool" build "$T/e.txt" --data -o "$D" > /dev/null || bad "build Edge"
fields=(--field 7:0:1:1=7 --field 8:8:1:4=83.45 --field 9:9:3:1=1,2,255 --field 11:2:6:4=0xDFFFAE98,3,2,1,0,6)
e() { python3 -c "import zlib, sys; print('0x%08X' % (zlib.crc32(sys.argv[1].encode(), 0xFFFFFFFF) ^ 0xFFFFFFFF))" "$1"; }
E1=$(e E1) E2=$(e E2) E3=$(e E3) E4=$(e E4) E5=$(e E5) E6=$(e E6)
"$B/ststool" show "$D" --group Menu --group Edge "${fields[@]}" E1 E2 E3 E4 E5 E6 > "$T/f" || bad "show Edge"
has "$T/f" "string $E1 status=0x00000000 text=\"Abcd7\""
has "$T/f" "string $E2 status=0x00000000 text=\"1:23.4\""
has "$T/f" "string $E3 status=0x00000000 text=\"(01,02,ff)\""
has "$T/f" "string $E4 status=0x00020017"
has "$T/f" "string $E5 status=0x00000000 text=\"ab\""
has "$T/f" "string $E6 status=0x00000000 text=\"Play\\t3\\t2\\t1\\t0\\t6\""
for lang in 0xE1F165CA:'1:23,4' 0x191B6ACB:"1'23\\\"4"; do
    "$B/ststool" show "$D" --group Edge "${fields[@]}" --field "0x01B23891:2:1:4=${lang%%:*}" E2 > "$T/t" ||
        bad "show time"
    has "$T/t" "string $E2 status=0x00000000 text=\"${lang#*:}\""
done

# Refusals.
cp -r "$D" "$T/stamp"
python3 -c "
import sys; p = sys.argv[1]; b = bytearray(open(p, 'rb').read()); b[4] ^= 1; open(p, 'wb').write(b)" \
    "$T/stamp/Language/English/Menu.STS"
"$B/ststool" show "$T/stamp" --group Menu Play > "$T/r" || bad "show with a bad stamp"
has "$T/r" "group 0xFC734AB1 load=0x00000000 state=refused:0x80020011"
has "$T/r" "string 0xDFFFAE98 status=0x8002000B"
head -c 30 "$D/Language/INDEX.SDX" > "$T/cut.SDX"
"$B/ststool" dump "$T/cut.SDX" > /dev/null 2> "$T/ce"
[ $? = 1 ] || bad "dump of a cut index did not exit 1"
grep -q "^ststool: $T/cut.SDX: refused: 0x80020020" "$T/ce" || bad "cut index: $(cat "$T/ce")"
cp -r "$D" "$T/cut" && cp "$T/cut.SDX" "$T/cut/Language/INDEX.SDX"
"$B/ststool" show "$T/cut" Play > "$T/ci" 2> /dev/null
[ $? = 1 ] || bad "show of a cut index did not exit 1"
has "$T/ci" "index status=0x80020020 strings=0 groups=0"

# Dynamic strings.
"$B/ststool" show "$D" --dynamic 0x1234=a --dynamic 0x1234=b --dynamic 0xDFFFAE98=c > "$T/dy" || bad "dynamic"
has "$T/dy" "dynamic 0x00001234 status=0x00000000"
has "$T/dy" "dynamic 0x00001234 status=0x8002001B"
has "$T/dy" "dynamic 0xDFFFAE98 status=0x8002001B"

[ $fail = 0 ] && echo "ststool checks passed"
exit $fail
