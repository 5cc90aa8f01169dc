#!/bin/sh
# kvt-render's checks: each writes a script, runs the tool and prints the lines the check is about.
#   checks.sh NAME KVT_RENDER
set -u
R=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
case "$1" in
SingleView)
    printf 'tick 1000\nview 0 pos=0,10,-20 look=0,0,1 up=0,1,0 fovv=60 near=0.25 far=1000\nframe 1000\n' > "$T/s.txt"
    "$R" run "$T/s.txt" --size 640x480 | grep -v '^fade'
    ;;
Split)
    printf 'tick 1000\nview 0 pos=0,10,-20 look=0,0,1 up=0,1,0 fovv=60 near=0.25 far=1000\nconfig 2 1 0\nframe 1000\n' > "$T/s.txt"
    "$R" run "$T/s.txt" | grep -E '^(region|view)'
    ;;
Bridge)
    cat > "$T/s.txt" <<'S'
tick 1000
view 0 pos=0,0,0 look=0,0,1 up=0,1,0 fovv=60 near=0.25 far=1000
tick 1042
view 0 pos=42,0,0 look=0,0,1 up=0,1,0 fovv=60 near=0.25 far=1000 focus=5,10
frame 1021
frame 1063
frame 990
tick 2000
gametime 2000
tick 2042
gametime 2042
hoop 2 pos=3,4,5 colour=0x80808080 visible=1
pose 7 count=12 weights=3 x=2
tick 2084
pose 7 count=12 weights=3 x=2
frame 2021
tick 2126
pose 40 count=12 weights=3 x=2
pose 7 count=41 weights=3 x=2
frame 2126
S
    out=$("$R" run "$T/s.txt")
    echo "$out" | grep '^camera 0' | head -n 3
    echo "$out" | grep -E '^(time|hoop 2|pose)' | awk '!(/^hoop/ && h++) && !(/^time/ && t++)'
    ;;
Commands)
    cat > "$T/s.txt" <<'S'
tick 1000
view 0 pos=0,10,-20 look=0,0,1 up=0,1,0 fovv=60 near=0.25 far=1000
cmd Screen.ColourScale 0.5 0.5 0.5
cmd Screen.ColourScale
cmd GameRender.Resolution 640
cmd GameRender.fade.Enable 0
frame 1000
S
    "$R" run "$T/s.txt" > "$T/out.txt"
    grep -E '^GameRender\.' "$T/out.txt"
    grep '^region fullscreen' "$T/out.txt"
    grep -q '^fade' "$T/out.txt" || echo "no fade line"
    ;;
WrongUse)
    printf 'tick 1\nbogus 2\n' > "$T/s.txt"
    out=$("$R" run "$T/s.txt" 2>&1); echo "$? $out"
    printf 'view 0 pos=1,2\n' > "$T/s.txt"
    out=$("$R" run "$T/s.txt" 2>&1); echo "$? $out"
    out=$("$R" run "$T/s.txt" --size 0x5 2>&1); echo "$? $out"
    ;;
esac
