#!/bin/sh
# kvt-camera checks from outside: each case writes its script, runs the tool and prints what the
# CTest expression compares.
#   checks.sh CASE KVT_CAMERA
set -u
C=$(realpath "$2")
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
cd "$T"
views() { grep -c ' view=' "$1"; }
case "$1" in
Silence)
    printf '1 flyer 0 team=0 valid=1 disp=1,2,3\n1 ball 0 kind=0 disp=0,0,0\n1 possession 0 1\n' > s.txt
    printf '20 possession 1 1\n48 ball 0 kind=0 disp=5,5,5\n' >> s.txt
    "$C" trace s.txt > out.txt; echo "status=$? views=$(views out.txt)" ;;
GoalCamera)
    printf '1 ball 0 kind=0 disp=40,12,5\n2 goal 0\n' > s.txt
    "$C" trace s.txt --ticks 3 | cut -d' ' -f1-8
    printf '1 ball 0 kind=0 disp=40,12,5\n2 goal 2\n' > s.txt
    "$C" trace s.txt --ticks 3 > out.txt; echo "kind 2 views=$(views out.txt)" ;;
FixedSetup)
    printf '1 setup pos=1,2,3 look=0,0,1 up=0,1,0 fov=45 near=0.5 far=800 focus=3,4 cut=1\n1 mode 2 0\n' > s.txt
    "$C" trace s.txt ;;
FollowLooseBall)
    printf '1 flyer 0 team=0 valid=1 role=0 disp=10,20,5\n1 ball 0 kind=0 disp=0,20,0\n1 mode 0 1\n' > s.txt
    "$C" trace s.txt --ticks 6 --state > out.txt
    sed -n 1p out.txt | cut -d' ' -f4-8
    echo "same=$(grep ' view=' out.txt | cut -d' ' -f2- | sort -u | wc -l)"
    grep ' state ' out.txt | sed 's/.*\(start=[0-9,]*\).*\(blend=[0-9.]*\)/\1 \2/' | tr '\n' ' '; echo ;;
Celebration)
    printf '1 ball 0 kind=0 disp=0,20,0\n2 celebrate 1\n' > s.txt
    "$C" trace s.txt | cut -d" " -f4-7,11 ;;
PauseAndHold)
    printf '1 setup fov=45\n1 mode 2 0\n5 pause 1\n9 pause 0\n' > s.txt
    echo "pause: $("$C" trace s.txt --ticks 10 | cut -d' ' -f1 | tr '\n' ' ')"
    printf '1 setup fov=45\n1 mode 2 0\n5 hold 1\n7 cutscene 1\n' > s.txt
    echo "hold: $("$C" trace s.txt --ticks 8 | cut -d' ' -f1 | tr '\n' ' ')"
    printf '1 cmd CAMERA.DBG.ACTIVE 1\n3 pause 1\n' > s.txt
    "$C" trace s.txt --ticks 4 > out.txt; echo "debug paused views=$(views out.txt)" ;;
DebugCamera)
    printf '1 cmd CAMERA.DBG.ACTIVE 1\n1 debug held=15\n1 flyer 0 team=0 valid=1 disp=3,4,5\n' > s.txt
    "$C" trace s.txt --ticks 15 --state > out.txt
    grep -v ' view=\| state ' out.txt
    sed -n 3p out.txt | cut -d" " -f7-8
    grep ' state ' out.txt | sed 's/.*debugmode=\([0-9]*\).*/\1/' | tr -d '\n'; echo
    grep '^tick=7 view=' out.txt | cut -d' ' -f4-5
    printf '1 cmd CAMERA.DBG.ACTIVE\n' > s.txt
    "$C" trace s.txt --state 2> /dev/null | grep -c 'debug=1' ;;
SplitScreen)
    printf '3 chase 1\n4 chase 3\n9 chase 5\n' > s.txt
    "$C" trace s.txt --humans 2 | grep ' config '
    echo "one human: $("$C" trace s.txt --humans 1 | grep -c config)"
    printf '1 rules kind=4 on=1\n3 chase 1\n4 chase 3\n9 chase 5\n' > s.txt
    "$C" trace s.txt --state | tail -n 1 | cut -d' ' -f1-3 ;;
OpeningShot)
    printf '1 setup pos=0,20,-40 look=0,0,1 up=0,1,0 fov=60 near=0.25 far=1000 focus=0,0 cut=0\n1 mode 2 0\n' > s.txt
    printf '2 chase 1 0 0.7\n3 chase 2\n' >> s.txt
    "$C" trace s.txt --ticks 40 > out.txt
    grep '^tick=2 ' out.txt | cut -d' ' -f1-8
    grep ' smallball ' out.txt | cut -d' ' -f4 | uniq -c | sed -n 1p | tr -s ' '
    grep '^tick=40 smallball' out.txt | cut -d' ' -f4 ;;
Catch)
    printf '1 seeker 0 active=1 actor=1,0,0;0,1,0;0,0,1;10,20,30\n1 seeker 1 active=0\n1 chase 1\n2 chase 4\n' > s.txt
    "$C" trace s.txt --ticks 2 | grep '^tick=2 ' | cut -d' ' -f1-6
    printf '1 seeker 0 active=1 boosting=1 result=1 power=0.5\n1 record 0 dist=8\n1 dof range=300\n' > s.txt
    printf '1 chase 1\n2 chase 3\n' >> s.txt
    "$C" trace s.txt --ticks 4 > out.txt
    grep ' dof ' out.txt
    grep ' view=0 ' out.txt | cut -d' ' -f1,7-8 ;;
WrongUse)
    for line in '1 bogus' '0 touched' '1 flyer 15' '1 ball 0 kind=9' '1 mode 1' '1 cue x 1' '1 debug held=9' \
                '1 setup fov=1 zoom=2' '1 cmd'; do
        printf '%s\n' "$line" > s.txt
        "$C" trace s.txt > out.txt 2> err.txt; echo "$? $(cat err.txt) $(wc -c < out.txt)"
    done
    "$C" trace "$T/none.txt" 2>&1; echo "status=$?"
    "$C" trace s.txt --humans 3 2>&1; echo "status=$?" ;;
esac
