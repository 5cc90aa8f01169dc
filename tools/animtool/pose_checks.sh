#!/usr/bin/env bash
# Outside checks of animtool pose on the default data set: a match flyer placed below its frame,
# a prop placed by its world matrix, a published rest pose, no binding without a step, the same
# lines from the packed folder, a played animation, and a pinned two-node pose.
set -u
A=${ANIMTOOL:?animtool}
M=${MKDATA:?kvt-mkdata}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
expect() { # expect FILE LINE
    grep -qxF -- "$2" "$1" || { echo "missing in $(basename "$1"): $2"; fail=1; }
}
# translation of node I at tick K: values 13 to 15 of its world line
at() { awk -v k="$2" -v i="$3" '$1 == "world" && $2 == k && $3 == i { print $16 "," $17 "," $18 }' "$1"; }
near() { # near FILE K I X,Y,Z
    local got
    got=$(at "$1" "$2" "$3")
    python3 - "$got" "$4" <<'PY' || { echo "$(basename "$1"): node $3 at tick $2 is '$got', want $4"; fail=1; }
import sys
g = [float(v) for v in sys.argv[1].split(",")] if sys.argv[1] else []
w = [float(v) for v in sys.argv[2].split(",")]
sys.exit(0 if len(g) == 3 and all(abs(a - b) < 1e-5 for a, b in zip(g, w)) else 1)
PY
}
"$M" "$T/d" > /dev/null || { echo "kvt-mkdata failed"; exit 1; }
"$M" --pack "$T/p" > /dev/null || { echo "kvt-mkdata --pack failed"; exit 1; }
for D in "$T/d" "$T/p"; do
    S=$D/root/Anims/med_common.skl
    tag=$(basename "$D")
    "$A" pose "$S" --type match --ticks 2 > "$T/$tag.match" || fail=1
    expect "$T/$tag.match" "tick 2 bound=1 ready=1"
    near "$T/$tag.match" 2 0 0,-1,0
    near "$T/$tag.match" 2 5 0,-0.3,0
    "$A" pose "$S" --role 2 --world 1,0,0,0,0,1,0,0,0,0,1,0,3,4,5,1 > "$T/$tag.role" || fail=1
    near "$T/$tag.role" 1 5 3,4.7,5
    "$A" pose "$S" --publish --actor 7 > "$T/$tag.pub" || fail=1
    expect "$T/$tag.pub" "pose 1 nodes=30 radius=0x00000000 weights=0 factor=1 actor=7 visible=1 box=-0.01,-0.01,-0.01,0.01,0.01,0.01"
    [ "$(grep -c '^pose 1 [0-9]* .* 0 0 0 1$' "$T/$tag.pub")" = 30 ] || { echo "$tag: rest quaternions"; fail=1; }
    "$A" pose "$S" --step 0 --ticks 3 > "$T/$tag.zero" || fail=1
    expect "$T/$tag.zero" "tick 3 bound=0 ready=0"
done
for f in match role pub zero; do
    cmp -s "$T/d.$f" "$T/p.$f" || { echo "packed and loose differ: $f"; fail=1; }
done

# A played animation is published at both ticks and moves the root off its bind pose.
"$A" pose "$T/d/root/Anims/Demo.SKL" --anims Demo.FAs --play Spin --ticks 12 --at 1,12 > "$T/spin" || fail=1
grep -q "^pose 1 nodes=" "$T/spin" || { echo "spin: no pose at tick 1"; fail=1; }
grep -q "^pose 12 nodes=" "$T/spin" || { echo "spin: no pose at tick 12"; fail=1; }
root12=$(awk '$1 == "world" && $2 == 12 && $3 == 0' "$T/spin" | cut -d' ' -f4-)
[ -n "$root12" ] && [ "$root12" != "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1" ] || { echo "spin: the root did not move"; fail=1; }

# One animation moving node 0 to (5, 0, 0) on a two-node skeleton: node 1 is published at (5, 1, 0).
mkdir -p "$T/two"
printf 'node Root - 0 0 0\nnode Tip Root 0 1 0\n' > "$T/two.txt"
"$A" pack-skeleton "$T/two.txt" --out "$T/two/Two.SKL" > /dev/null || fail=1
printf 'node Root\nnode Tip\nanim Move 0 10 30\ngroup translation NoCompressFrameSafe3\ntrack 0 0:5,0,0 10:5,0,0\n' > "$T/move.txt"
"$A" pack "$T/move.txt" --out "$T/two/Move.FAs" > /dev/null || fail=1
"$A" pose "$T/two/Two.SKL" --anims Move.FAs --play Move --ticks 2 > "$T/move" || fail=1
grep -q "^pose 2 1 5 1 0 " "$T/move" || { echo "move: node 1 not published at (5, 1, 0)"; cat "$T/move"; fail=1; }

# Wrong use and a missing folder.
"$A" pose "$T/d/root/Anims/med_common.skl" --world 1,2,3 2> /dev/null
[ $? = 2 ] || { echo "a short --world is not wrong use"; fail=1; }
"$A" pose "$T/nowhere/x.skl" 2> "$T/missing.err"
[ $? = 1 ] || { echo "a missing folder does not exit 1"; fail=1; }

# Memory: no error and no definite leak under valgrind, when it is installed (a sanitized build
# checks itself).
if command -v valgrind > /dev/null && ! ldd "$A" 2> /dev/null | grep -qE 'lib(a|t)san'; then
    valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
        "$A" pose "$T/d/root/Anims/med_common.skl" --type match --ticks 2 --publish > /dev/null 2> "$T/vg" ||
        { echo "valgrind: pose"; cat "$T/vg"; fail=1; }
fi
exit $fail
