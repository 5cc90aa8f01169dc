#!/bin/sh
# kvt-camera spline and path from outside, on the built-in loop and the default data set's
# stadium.SSP: each case prints what the CTest expression compares.
#   spline_checks.sh CASE KVT_CAMERA KVT_MKDATA
set -u
C=$(realpath "$2")
M=$(realpath "$3")
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
cd "$T"
"$M" kd > /dev/null || { echo "kvt-mkdata failed"; exit 1; }
S=kd/Stadium/Bren_Sum/game/stadium.SSP
names() { sed 's/.* spline=\([^ ]*\) .*/\1/' | uniq | tr '\n' ' '; echo; }
case "$1" in
Loop)
    "$C" spline | cut -d' ' -f1-7
    "$C" spline --keys | grep -c '^key index=0 ' ;;
Stadium)
    "$C" spline "$S" | grep -v '^bounds' | cut -d' ' -f1-7 ;;
Seam)
    "$C" path --ticks 576 | sed -n '574p;575p;576p' | cut -d' ' -f1-7 ;;
Routes)
    echo "route: $("$C" path "$S" --stadium --ticks 560 | names)"
    echo "single: $("$C" path "$S" --stadium --ticks 560 --cmd 'Game.Glintet.UseSingleSpline 1' | names)"
    echo "set: $("$C" path "$S" --stadium --ticks 560 --cmd 'Game.Glintet.UseSingleSpline 1' \
        --at '10:Game.Glintet.SetSpline B' | names)"
    echo "revert: $("$C" path "$S" --stadium --ticks 900 --cmd 'Game.Glintet.UseSingleSpline 1' \
        --at '10:Game.Glintet.SetSpline B' --at '300:Game.Glintet.RevertSpline' | names)"
    echo "unload: $("$C" path "$S" --stadium --ticks 6 --unload 1@5 | names)" ;;
Lanes)
    # Lane 2 lies 150 units inside the loop within the run, the route outside it.
    "$C" path "$S" --base GlintetRouteA --lane 2 --time 37 --ticks 12 | cut -d' ' -f1,12-13 | tr '\n' ' '; echo
    "$C" path "$S" --base GlintetRouteA --lane 2 --time 37 --ticks 12 | cut -d' ' -f1,7 > two.txt
    "$C" path "$S" --base GlintetRouteA --lane 0 --time 37 --ticks 12 | cut -d' ' -f1,7 > zero.txt
    echo "differ at: $(diff two.txt zero.txt | sed -n 's/^< tick=\([0-9]*\) .*/\1/p' | tr '\n' ' ')" ;;
WrongUse)
    for a in '--lane 4' '--flags x' '--at 5' '--base A --stadium'; do
        # shellcheck disable=SC2086
        "$C" path $a > out.txt 2> err.txt; echo "$? $(cat err.txt) $(wc -c < out.txt)"
    done
    python3 -c "import sys; b=bytearray(open('$S','rb').read()); b[8:12]=(256).to_bytes(4,'little'); open('many.SSP','wb').write(b)"
    head -c 300 "$S" > cut.SSP
    python3 -c "
import struct; b=bytearray(open('$S','rb').read())
entry=struct.unpack_from('<I',b,16)[0]
for k in range(36,42): struct.pack_into('<I',b,entry+8+32*k+12,(200<<16)|(8<<6)|(2<<4))
open('long.SSP','wb').write(b)"
    for f in many.SSP cut.SSP long.SSP; do
        "$C" spline "$f" > out.txt 2> err.txt; echo "$? $(cat err.txt) $(wc -c < out.txt)"
    done
    "$C" path missing.SSP 2>&1; echo "status=$?" ;;
esac
