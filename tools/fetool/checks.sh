#!/bin/bash
# fetool from outside: screen lists and their refusals, and wrong use.
set -u
F=${FETOOL:?}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
# expect STATUS STDERR-PATTERN CMD...: the exit status and one line on standard error.
expect() {
    local want=$1 pattern=$2
    shift 2
    "$@" > "$T/out" 2> "$T/err"
    local got=$?
    [ "$got" = "$want" ] || bad "$*: exit $got, wanted $want"
    [ "$(wc -l < "$T/err")" = 1 ] || bad "$*: wanted one line on standard error, got: $(cat "$T/err")"
    grep -Eq "$pattern" "$T/err" || bad "$*: standard error '$(cat "$T/err")' does not match '$pattern'"
}

# The screen list: loadsets by name and by field, two layers, ids ascending.
cat > "$T/s.lst" <<'LIST'
"B Screen" { loadsets { LOADSET_SCREENLIST @Field LOADSET_NONE } LAYERS { 1 FE_Common_Misc b.vso NoReload , 2 FE_Common_Misc c.vso Reload } } A { LAYERS { } } EOF
LIST
"$F" screens "$T/s.lst" > "$T/out" 2> "$T/err" || bad "screens exit $?"
cat > "$T/want" <<'WANT'
screen 0 id=0xCD2739A9 name="B Screen" loadsets=[95,0] fields=[0x5C169D41] layers=2
layer 0.0 number=1 category="FE_Common_Misc" file="b.vso" reload=0
layer 0.1 number=2 category="FE_Common_Misc" file="c.vso" reload=1
screen 1 id=0x01DB7106 name="A" loadsets=[] fields=[] layers=0
ids 0x01DB7106 0xCD2739A9
WANT
diff "$T/want" "$T/out" || bad "screens listing differs"
[ -s "$T/err" ] && bad "screens warned: $(cat "$T/err")"

printf 'EOF' > "$T/eof.lst"
"$F" screens "$T/eof.lst" > "$T/out" || bad "EOF only"
[ "$(cat "$T/out")" = "ids" ] || bad "EOF only printed '$(cat "$T/out")'"

# A list without EOF keeps what it read and warns once.
printf 'A { }' > "$T/noeof.lst"
"$F" screens "$T/noeof.lst" > "$T/out" 2> "$T/err" || bad "no EOF exit"
grep -q '^screen 0 id=0x01DB7106 name="A"' "$T/out" || bad "no EOF lost its screen"
grep -qx 'FrontendFlowUpdateHelper WARNING: "Screens.lst" has no EOF' "$T/err" || bad "no EOF warning"

# Refusals and unreadable input.
head -c 300 /dev/zero | tr '\0' 'x' > "$T/long.lst"
expect 1 "^fetool: $T/long.lst: refused: token longer than 255 bytes at byte 0\$" "$F" screens "$T/long.lst"
[ -s "$T/out" ] && bad "a refused list printed on standard output"
expect 1 "^fetool: $T/missing.lst: No such file or directory\$" "$F" screens "$T/missing.lst"

# Pad input: flag 0 (bit 0x10) held for 70 frames with auto-repeat on for it, then released.
{ for i in $(seq 70); do echo "1000000000 0000000000"; done; echo "0000000000 0000000000"; } > "$T/hold.txt"
"$F" pad "$T/hold.txt" --repeat 0:10 > "$T/out" || bad "pad exit $?"
cat > "$T/want" <<'WANT'
frame 1 ch=1 type=1 pad=0 value=2 extra=16
frame 34 ch=1 type=1 pad=0 value=2 extra=16
frame 51 ch=1 type=1 pad=0 value=2 extra=16
frame 68 ch=1 type=1 pad=0 value=2 extra=16
frame 71 ch=1 type=1 pad=0 value=1 extra=16
WANT
diff "$T/want" "$T/out" || bad "pad repeats differ"
# Flags 2 and 3 together report bit 0x40 only; the fifth flag is the accept button; the console
# keeps the flags; sticks post x and y times 65536; a pool of 2 blocks the frame.
cat > "$T/pads.txt" <<'SCRIPT'
0011000000 0000000000
0000000000 0000000000   # released
console
0000100000 0000000000 0.5 -0.25
SCRIPT
"$F" pad "$T/pads.txt" --events 2 > "$T/out" || bad "pad exit $?"
cat > "$T/want" <<'WANT'
frame 1 ch=1 type=1 pad=0 value=2 extra=64
frame 2 ch=1 type=1 pad=0 value=1 extra=192
frame 4 ch=1 type=1 pad=0 value=2 extra=1
frame 4 ch=1 type=2 pad=0 value=2 extra=1
frame 4 blocked
WANT
diff "$T/want" "$T/out" || bad "pad events differ"
printf 'x y\n' > "$T/badpad.txt"
expect 1 "^fetool: $T/badpad.txt: refused: line 1: " "$F" pad "$T/badpad.txt"
expect 2 "^fetool: --repeat wants PAD:MASK .*\(see --help\)$" "$F" pad "$T/hold.txt" --repeat 2:10
expect 1 "^fetool: $T/missing.txt: No such file or directory\$" "$F" pad "$T/missing.txt"

# "Game" commands: a card awarded twice counts once; cards past a group's end change nothing; all
# cards taken away clear every bit and the count.
"$F" game 'Game.AwardSkyvolleyCard 2 9' 'Game.AwardSkyvolleyCard 2 9' > "$T/out" || bad "game exit $?"
grep -qx 'field 0xA20DAF5D bytes=01000000' "$T/out" || bad "the card count is not 1"
grep -qx 'field 0xACFE6233 bytes=000000000002000000000000000000000000000000000000000000000000' "$T/out" ||
    bad "owned bit 9 of group 2"
grep -qx 'field 0x1527016B bytes=000000000002000000000000000000000000000000000000000000000000' "$T/out" ||
    bad "seen bit 9 of group 2"
"$F" game 'Game.AwardSkyvolleyCard 4 4' 'Game.AwardSkyvolleyCard 15 0' > "$T/none" || bad "game exit $?"
"$F" game 'Game.BypassMatches 0' > "$T/empty" || bad "game exit $?"
cmp -s "$T/none" "$T/empty" || bad "cards past a group's end changed something"
"$F" game 'Game.AwardSkyvolleyCard 2 9' 'Game.AwardSkyvolleyCard 4 4' 'Game.AwardAllSkyvolleyCards 0' > "$T/out"
cmp -s "$T/out" "$T/empty" || bad "AwardAllSkyvolleyCards 0 left something"
"$F" game --without 0xA20DAF5D 'Game.AwardSkyvolleyCard 2 9' > "$T/out" || bad "game --without"
grep -q 'field 0xA20DAF5D' "$T/out" && bad "--without still declared the field"

# Particles: rate 48 gives 2 a frame, rate 23 none; two emitters wanting 3 fill slots 0 to 5 in
# order; a life of 1/24 s prints each particle once with life=0; solid 1 keeps alpha 255.
printf 'emitter fast rate=48 life=10\nemitter slow rate=23 life=10\n' > "$T/p1.txt"
"$F" particles "$T/p1.txt" --frames 1 > "$T/out" || bad "particles exit $?"
[ "$(grep -c '^p ' "$T/out")" = 2 ] || bad "rate 48 did not give 2 particles"
grep -q 'emitter=slow' "$T/out" && bad "rate 23 emitted"
printf 'emitter a rate=72 life=10\nemitter b rate=72 life=10\n' > "$T/p2.txt"
"$F" particles "$T/p2.txt" --frames 1 | awk '/^p /{print $2, $3}' > "$T/out"
printf '0 emitter=a\n1 emitter=a\n2 emitter=a\n3 emitter=b\n4 emitter=b\n5 emitter=b\n' | diff - "$T/out" ||
    bad "two emitters' slots differ"
printf 'emitter brief rate=24 life=0.0416666679 solid=1 frames=1-1\n' > "$T/p3.txt"
"$F" particles "$T/p3.txt" --frames 3 > "$T/out" || bad "particles exit $?"
[ "$(grep -c '^p ' "$T/out")" = 1 ] || bad "a particle of one tick was not printed once"
grep -q '^p 0 emitter=brief life=0 fade=0 .* alpha=255$' "$T/out" || bad "one-tick particle: $(cat "$T/out")"
printf 'emitter none rate=24 life=0\n' > "$T/p4.txt"
"$F" particles "$T/p4.txt" > "$T/out" || bad "particles exit $?"
grep -q '^p ' "$T/out" && bad "a life of 0 printed a particle"
printf 'emitter a colour=1\n' > "$T/p5.txt"
expect 1 "^fetool: $T/p5.txt: refused: line 1: unknown key 'colour'\$" "$F" particles "$T/p5.txt"

# The picture: large slow red particles around the middle, drawn red on black.
printf 'emitter red x=256 y=256 r=1 rate=24 life=5 solid=1 size=40 speed=30 spread=1\n' > "$T/red.txt"
SDL_VIDEODRIVER=offscreen "$F" particles "$T/red.txt" --out "$T/p.png" > "$T/out" 2> "$T/err"
status=$?
if [ "$status" = 3 ]; then
    echo "no graphics device: picture check skipped"
elif [ "$status" != 0 ]; then
    bad "particles --out exit $status: $(cat "$T/err")"
else
    read -r r g b < <(python3 "$(dirname "$0")/png_pixel.py" "$T/p.png" 256 256)
    [ "$r" -gt 128 ] && [ "$g" -lt 64 ] && [ "$b" -lt 64 ] || bad "the middle is not red: $r $g $b"
    for corner in "10 10" "500 10" "10 500" "500 500"; do
        [ "$(python3 "$(dirname "$0")/png_pixel.py" "$T/p.png" $corner)" = "0 0 0" ] || bad "($corner) is not black"
    done
fi

# Wrong use.
expect 2 '^fetool: .*\(see --help\)$' "$F"
expect 2 '^fetool: .*\(see --help\)$' "$F" whistle
expect 2 '^fetool: .*\(see --help\)$' "$F" screens
"$F" --help > "$T/out" || bad "--help exit"
head -1 "$T/out" | grep -q '^Usage: fetool' || bad "--help first line"

exit $fail
