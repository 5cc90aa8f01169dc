#!/usr/bin/env bash
# Outside checks of the rider skeletons and bodies of the default data set: the skeleton's nodes,
# names and world translations as animtool skeleton shows them, and animtool model's body, equal
# to the data set's and the same on every run.
set -u
A=${ANIMTOOL:?animtool}
M=${MKDATA:?kvt-mkdata}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
expect() { # expect FILE LINE
    grep -qxF -- "$2" "$1" || { echo "missing: $2"; fail=1; }
}
near() { # near WANT GOT: within 1e-6
    awk -v w="$1" -v g="$2" 'BEGIN { d = w - g; exit !(d < 1e-6 && d > -1e-6) }'
}
D=$T/d
"$M" "$D" > /dev/null || { echo "kvt-mkdata failed"; exit 1; }
# world translation of node I: fields 13 to 15 of the world matrix
world() { sed -n "s/^node index=$2 .* world=//p" "$1" | cut -d, -f13-15; }
check_head() { # check_head OUT X,Y,Z
    IFS=, read -r x y z <<< "$(world "$1" 5)"
    IFS=, read -r wx wy wz <<< "$2"
    near "$wx" "$x" && near "$wy" "$y" && near "$wz" "$z" || { echo "$1: Head at $x,$y,$z"; fail=1; }
}
"$A" skeleton "$D/root/Anims/med_common.skl" --find head --find RIGHTAPEBOT > "$T/med" || fail=1
expect "$T/med" "skeleton nodes=30 word=0x00000000"
expect "$T/med" "find name=head index=5"
expect "$T/med" "find name=RIGHTAPEBOT index=27"
grep -q "^node index=5 name=Head parent=4 " "$T/med" || { echo "Head's parent"; fail=1; }
grep -q "^node index=29 name=BroomControl parent=0 " "$T/med" || { echo "BroomControl's parent"; fail=1; }
grep -q "^node index=13 name=LeftHand parent=12 " "$T/med" || { echo "LeftHand's parent"; fail=1; }
check_head "$T/med" 0,0.7,0
"$A" skeleton "$D/root/Anims/sma_common.skl" > "$T/sma" || fail=1
grep -q "^node index=27 name=RightCapeBot parent=26 " "$T/sma" || { echo "sma node 27"; fail=1; }
check_head "$T/sma" 0,0.56,0

for run in 1 2; do
    "$A" model "$D/root/Anims/med_common.skl" --out "$T/m$run.FPM" > "$T/model$run" || fail=1
    size=$(stat -c %s "$T/m$run.FPM")
    expect "$T/model$run" "model bones=30 vertices=720 indices=1078 bytes=$size"
    cmp -s "$T/m$run.FPM" "$D/root/Anims/med_common.FPM" || { echo "run $run differs from the data set"; fail=1; }
done
"$A" model "$D/root/Anims/sma_common.skl" --out "$T/s.FPM" > /dev/null || fail=1
cmp -s "$T/s.FPM" "$D/root/Anims/sma_common.FPM" || { echo "sma body differs"; fail=1; }

# A damaged skeleton is refused and nothing is written.
head -c 40 "$D/root/Anims/med_common.skl" > "$T/cut.skl"
"$A" model "$T/cut.skl" --out "$T/cut.FPM" > "$T/cut" 2> "$T/cut.err"
status=$?
[ $status = 1 ] || { echo "cut.skl: status $status"; fail=1; }
[ ! -e "$T/cut.FPM" ] || { echo "cut.skl: wrote a body"; fail=1; }
grep -q "^animtool: .*cut.skl: refused" "$T/cut.err" || { echo "cut.skl: no refusal"; fail=1; }
"$A" model "$D/root/Anims/med_common.skl" 2> /dev/null
[ $? = 2 ] || { echo "model without --out is not wrong use"; fail=1; }
# Memory: no error and no definite leak under valgrind, when it is installed (a sanitized build
# checks itself).
if command -v valgrind > /dev/null && ! ldd "$A" 2> /dev/null | grep -qE 'lib(a|t)san'; then
    valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
        "$A" model "$D/root/Anims/med_common.skl" --out "$T/v.FPM" > /dev/null 2> "$T/vg" ||
        { echo "valgrind: model"; cat "$T/vg"; fail=1; }
fi
exit $fail
