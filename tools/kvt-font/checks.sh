#!/bin/bash
# Outside checks of kvt-font: the built-in font and the generated file read alike, the data set's
# IME font, and fonts made with each option read back through the game's parser.
set -euo pipefail
fail() { echo "kvt-font checks: $*" >&2; exit 1; }
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT

want='glyphs=95 records=12 ascent=12 descent=3 line=15 page=128x64 type=0x7B palette=0x2A'
"$KVTFONT" info --builtin > "$D/builtin.txt" || fail "info --builtin failed"
head -1 "$D/builtin.txt" | grep -q "^$want" || fail "info --builtin: $(head -1 "$D/builtin.txt")"
"$KVTFONT" info "$GENERATED/ConsoleFont.ffn" > "$D/file.txt" || fail "info of ConsoleFont.ffn failed"
cmp -s "$D/builtin.txt" "$D/file.txt" || fail "the generated file and the built-in font differ"
[ "$(wc -l < "$D/builtin.txt")" -eq 96 ] || fail "info --builtin: not one line per glyph"

# Every kind the writer makes parses, and measures as a monospaced font should.
for opts in "--records 16" "--page-bits 4" "--page-bits 4 --palette" "--page-bits 4 --ramp 2 --records 16"; do
    # shellcheck disable=SC2086
    "$KVTFONT" make "$D/f.ffn" $opts || fail "make $opts failed"
    "$KVTFONT" info "$D/f.ffn" > /dev/null || fail "info after make $opts failed"
done
"$KVTFONT" make "$D/m.ffn"
[ "$("$KVTFONT" measure "$D/m.ffn" "abc")" = "x=0 y=0 w=21 h=15" ] || fail "measure abc: $("$KVTFONT" measure "$D/m.ffn" abc)"
[ "$("$KVTFONT" measure "$D/m.ffn" "abcdef" --max 3)" = "x=0 y=0 w=21 h=15" ] || fail "measure --max 3"
[ "$("$KVTFONT" measure "$D/m.ffn" "")" = "x=0 y=0 w=0 h=0" ] || fail "measure of empty text"

# The page as the texture holds it: the rounded size, glyph pixels lit.
"$KVTFONT" page "$GENERATED/ConsoleFont.ffn" "$D/page.pgm"
head -c 15 "$D/page.pgm" | grep -q "^P5" || fail "page: not a PGM"
[ "$(head -2 "$D/page.pgm" | tail -1)" = "128 64" ] || fail "page: $(head -2 "$D/page.pgm" | tail -1)"

# A refused file: exit 1 with the parser's reason.
printf 'FntF' > "$D/bad.ffn"
if "$KVTFONT" info "$D/bad.ffn" 2> "$D/err.txt"; then fail "a 4-byte font was read"; fi
grep -q "^kvt-font: $D/bad.ffn: refused: the header is cut short$" "$D/err.txt" || fail "message: $(cat "$D/err.txt")"

if [ -n "${MKDATA:-}" ]; then
    "$MKDATA" "$D/data" > /dev/null
    ime="$D/data/root/system/IMEFont.ffn"
    if [ -f "$ime" ]; then
        "$KVTFONT" info "$ime" | head -1 | grep -q '^glyphs=96 records=16 .* type=0x79 palette=none' \
            || fail "IMEFont: $("$KVTFONT" info "$ime" | head -1)"
        [ "$("$KVTFONT" measure "$ime" "")" = "x=0 y=0 w=0 h=0" ] || fail "IMEFont measure of empty text"
    fi
fi
echo "kvt-font checks passed"
