#!/bin/bash
# flotool from outside: the round trip of the data set's graph, refusals, one transition, shared
# loadsets, the statistics and usage errors.
set -u
F=${FLOTOOL:?}
MK=${MKDATA:?}
S=${SOURCE_DIR:?}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
# in_order FILE LINE...: the lines appear in FILE in this order.
in_order() {
    local file=$1 at=0 n
    shift
    for want in "$@"; do
        n=$(awk -v w="$want" -v a="$at" 'NR > a && $0 == w {print NR; exit}' "$file")
        [ -n "$n" ] || { bad "$file: '$want' missing or out of order"; return; }
        at=$n
    done
}

"$MK" "$T/d" > /dev/null || bad "kvt-mkdata"
"$F" build "$S/tools/datagen/game.flo.txt" -o "$T/g.flo" || bad "build"
"$F" dump "$T/g.flo" > "$T/dump.txt" || bad "dump"
cat > "$T/want.txt" <<'WANT'
flow version=1 strings=1 entries=2 groups=2 nodes=2 exits=3
entry 0 group=0
entry 1 group=1
group 0 id=0x756FBFB5 entry=0 type=0 name="FrontEnd"
group 1 id=0x22FE46DC entry=0 type=0 name="Main Menu"
node 0 id=0x6AD34D62 object=0x6AD34D62 ids=0x00000000,0x00000000,0x00000000 first=0 exits=1 name="MainMenu" s2="" s3="" s4=""
node 1 id=0x7DB81D1C object=0x7DB81D1C ids=0x00000000,0x00000000,0x00000000 first=1 exits=2 name="Match" s2="" s3="" s4=""
exit 0 node=1
exit 1 group=1
exit 2 node=0
WANT
diff "$T/want.txt" "$T/dump.txt" || bad "dump differs"
cmp -s "$T/g.flo" "$T/d/Frontend/ScrnLst/game.flo" || bad "the data set's game.flo differs from the build"

# Refusals: exit 1 with one "refused" line.
refused() {
    local what=$1 file=$2 err
    err=$("$F" dump "$file" 2>&1 >/dev/null); local rc=$?
    [ $rc = 1 ] || bad "$what: exit $rc"
    [[ "$err" == "flotool: $file: refused: "* ]] || bad "$what: '$err'"
}
head -c 40 "$T/g.flo" > "$T/cut.flo"
refused "cut to 40 bytes" "$T/cut.flo"
cp "$T/g.flo" "$T/v2.flo"
printf '\x02' | dd of="$T/v2.flo" bs=1 seek=4 conv=notrunc 2>/dev/null
refused "version 2" "$T/v2.flo"
printf 'flo\nnode A\nexit #9\n' > "$T/exit9.txt"
"$F" build "$T/exit9.txt" -o "$T/exit9.flo" || bad "build exit #9"
refused "exit #9" "$T/exit9.flo"
printf 'flo\ngroup G entry A\nnode A\nentry #5\n' > "$T/entry5.txt"
"$F" build "$T/entry5.txt" -o "$T/entry5.flo" || bad "build entry #5"
refused "entry #5" "$T/entry5.flo"
printf 'flo version 0 nostrings\ngroup G entry A\nnode A\n' > "$T/plain.txt"
"$F" build "$T/plain.txt" -o "$T/plain.flo" && "$F" dump "$T/plain.flo" > "$T/plain.dump" || bad "nostrings dump"
grep -q 'name=' "$T/plain.dump" && bad "nostrings dump shows names"
# Ids are CRC-32 from seed 0 without the final inversion: zlib's from 0xFFFFFFFF, inverted.
crc() { python3 -c 'import sys, zlib; print("0x%08X" % (zlib.crc32(sys.argv[1].encode(), 0xFFFFFFFF) ^ 0xFFFFFFFF))' "$1"; }
if command -v python3 > /dev/null; then
    grep -qx "group 0 id=$(crc G) entry=0 type=0" "$T/plain.dump" || bad "nostrings group line: $(cat "$T/plain.dump")"
    [ "$(crc 'Main Menu')" = 0x22FE46DC ] && grep -q "id=$(crc MainMenu) " "$T/dump.txt" || bad "CRC-32 of the names"
fi

# Source errors: SOURCE:LINE: message, exit 2.
printf 'flo\nnode A\nexit Nowhere\n' > "$T/bad.txt"
err=$("$F" build "$T/bad.txt" -o "$T/bad.flo" 2>&1); rc=$?
[ $rc = 2 ] && [[ "$err" == "$T/bad.txt:3: "* ]] || bad "source error: $rc '$err'"
# Usage errors: one line, exit 2.
for args in "" "build" "dump" "walk $T/g.flo --ticks" "walk $T/g.flo --at 3:fly:1" "frobnicate"; do
    err=$("$F" $args 2>&1 >/dev/null); rc=$?
    [ $rc = 2 ] && [ "$(echo "$err" | wc -l)" = 1 ] && [[ "$err" == flotool:*"(see --help)" ]] || bad "usage '$args': $rc '$err'"
done
err=$("$F" dump "$T/missing.flo" 2>&1); rc=$?
[ $rc = 1 ] && [[ "$err" == "flotool: $T/missing.flo: "* ]] || bad "missing file: $rc '$err'"
"$F" --help | tail -5 | grep -q "Exit status" || "$F" --help | grep -q "^Exit status:" || bad "help has no Exit status"

# One transition.
"$F" walk "$T/g.flo" --at 3:exit:0 --ticks 7 > "$T/walk.txt" || bad "walk"
in_order "$T/walk.txt" "1 FlowNodePrepareEvent 0x6AD34D62" "2 FlowNodeEnterEvent 0x6AD34D62" \
    "2 FlowNodeActivateEvent 0x6AD34D62" "3 FlowTransitionBeginEvent 0x6AD34D62 0x7DB81D1C" \
    "3 FlowNodePrepareEvent 0x7DB81D1C" "4 FlowNodeEnterEvent 0x7DB81D1C" \
    "4 FlowTransitionSwapEvent 0x6AD34D62 0x7DB81D1C" "5 FlowNodeActivateEvent 0x7DB81D1C" \
    "5 FlowNodeExitedEvent 0x6AD34D62" "5 FlowNodeUnloadedEvent 0x6AD34D62" "current 0x7DB81D1C" \
    "history 1 10 11 2 6 7 13 10 11 3 14 4 12 5"
[ "$(tail -2 "$T/walk.txt" | head -1)" = "current 0x7DB81D1C" ] || bad "walk does not end with current and history"

# Shared loadsets.
"$F" walk "$T/g.flo" --loadsets MainMenu=176,178 --loadsets Match=178,200 --at 4:exit:0 --ticks 9 > "$T/sets.txt" ||
    bad "walk with loadsets"
[ "$(grep -c ' load 178$' "$T/sets.txt")" = 1 ] || bad "178 loaded more than once"
[ "$(grep -c ' unload ' "$T/sets.txt")" = 1 ] || bad "more than one unload"
in_order "$T/sets.txt" "1 load 176" "1 load 178" "4 load 200" "6 FlowNodeExitedEvent 0x6AD34D62" "6 unload 176"

# Statistics.
"$F" walk "$T/g.flo" --at 3:exit:0 --ticks 7 --stats > "$T/stats.txt" || bad "walk --stats"
D=--------------------------------------------------------------------------
in_order "$T/stats.txt" "history 1 10 11 2 6 7 13 10 11 3 14 4 12 5" "$D" "Flow STATs" "$D"
[ "$(tail -1 "$T/stats.txt")" = "$D" ] || bad "stats end with the dash line"
grep -q '^MainMenu, 6ad34d62,Initialising(42ms),Loading(0ms),Transition(126ms),Unloading(0ms)$' "$T/stats.txt" ||
    bad "MainMenu stats line: $(cat "$T/stats.txt")"

# The front end off: the fallback node, whose exit changes nothing.
"$F" walk "$T/g.flo" --nofrontend --at 3:exit:0 --ticks 5 > "$T/fb.txt" || bad "walk --nofrontend"
in_order "$T/fb.txt" '2 FlowNode "FBNode A" 0x873E26D8 Activate' "current 0x873E26D8" "history 1 10 11 2 6 7"
exit $fail
