#!/bin/sh
# kvt-render's checks: each writes a script, runs the tool and prints the lines the check is about.
#   checks.sh NAME KVT_RENDER [PNG_PIXEL]
set -u
R=$2
PIXEL=${3:-}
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
Ball)
    cat > "$T/s.txt" <<'S'
tick 1000
ball 1 kind=2 key=1 disp=0,0,0 pos=1,2,3 quat=0,0,0,1 held=0 visible=1
tick 1042
ball 1 kind=2 key=1 disp=42,0,0 pos=1,2,3 quat=0,0,0,1 held=1 visible=1
frame 1021
frame 1042
S
    "$R" run "$T/s.txt" | grep '^ball 1'
    ;;
Dump)
    # The fade's record in layer 88, in 56 while paused, and none while the DataStore suppresses it.
    cat > "$T/s.txt" <<'S'
tick 1000
view 0 pos=0,10,-20 look=0,0,1 up=0,1,0 fovv=60 near=0.25 far=1000
frame 1000
pause 1
frame 1020
pause 0
datastore 0x7DA5B162 1
frame 1040
S
    "$R" run "$T/s.txt" --dump | grep -E '^(frame |rec )' | sed 's/ material=.*//'
    ;;
Pictures)
    # Check 3's split with the backdrop, then one view at fade level 0.75 on both paths: pixels of
    # the presented frames within 2 a channel. Skipped (77) without an offscreen GL context.
    export SDL_VIDEODRIVER=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    mkdir -p "$T/run" && chmod 700 "$T/run" && export XDG_RUNTIME_DIR=$T/run
    view='view 0 pos=0,10,-20 look=0,0,1 up=0,1,0 fovv=60 near=0.25 far=1000'
    printf 'fade 0 0.001 0\ntick 1000\n%s\nconfig 2 1 0\nframe 980\nframe 1000\n' "$view" > "$T/split.txt"
    if ! "$R" run "$T/split.txt" --gl --backdrop --shot "2:$T/split.png" > /dev/null 2> "$T/err"; then
        grep -q 'no device' "$T/err" && { echo "skipped: no offscreen GL context"; exit 77; }
        cat "$T/err"; exit 1
    fi
    { printf 'fade 0 0.001 0\ntick 1000\n%s\nframe 980\nframe 1000\nfade 1 2 0\n' "$view"
      for i in $(seq 1 25); do echo "frame $((1000 + i * 20))"; done; } > "$T/fade.txt"
    "$R" run "$T/fade.txt" --gl --backdrop --shot "27:$T/fade.png" > /dev/null || exit 1
    "$R" run "$T/fade.txt" --gl --shaders --backdrop --shot "27:$T/fades.png" > /dev/null || exit 1
    # near "R G B" "R G B": each channel within 2
    near() { echo "$1 $2" | awk '{ for (i = 1; i <= 3; i++) { d = $i - $(i + 3); if (d < -2 || d > 2) exit 1 } }'; }
    px() { python3 "$PIXEL" "$@"; }
    ok=1
    set -- "320 100" "200 100 50" "320 239" "0 0 0" "320 240" "0 0 0" "320 300" "50 100 200"
    got=""
    while [ $# -gt 0 ]; do
        g=$(px "$T/split.png" $1)
        got="$got$g;"
        near "$g" "$2" || ok=0
        shift 2
    done
    [ $ok = 1 ] && echo "split pixels ok" || echo "split pixels $got"
    for f in fade fades; do
        g=$(px "$T/$f.png" 320 240)
        near "$g" "100 50 25" && echo "$f pixel ok" || echo "$f pixel $g, want 100 50 25"
    done
    ;;
Model)
    # The data set's rider body, then the same file cut short and one byte longer than its size word.
    MKDATA=$3
    "$MKDATA" "$T/kd" > /dev/null 2>&1 || { echo "kvt-mkdata failed"; exit 1; }
    body=$T/kd/root/Anims/med_common.FPM
    "$R" model "$body" | grep -E '^(model|prim)' | sed -e 's/ lodcount=.*//' -e 's/ format=.* indices=/ indices=/' -e 's/ vbuffer=.*//'
    head -c 100 "$body" > "$T/cut.FPM"
    { cat "$body"; printf 'x'; } > "$T/long.FPM"
    for f in cut long; do out=$("$R" model "$T/$f.FPM" 2>&1); echo "$? ${out#*$T/}"; done
    ;;
Stadium)
    # The data set's stadium models, then the frames of check scripts on the null device: the light
    # set, the goal layers, the flags' strips and the targets' quads.
    MKDATA=$3
    "$MKDATA" "$T/kd" > /dev/null 2>&1 || { echo "kvt-mkdata failed"; exit 1; }
    cd "$T/kd" || exit 1
    "$R" model Stadium/Bren_Sum/gfx/stadium.FPM | grep -E '^(model|group|vbuffer|material)' | sed 's/ box=.*//'
    cat > "$T/l.txt" <<'S'
cmd Lights.Sun.Colour 1 1 1
cmd Lights.Fill.Colour 0.5 0.5 0.5
cmd Lights.Kick.Colour 0.25 0.25 0.25
lightset pos=0,0,0
cmd Lights.Point 0 0 5 1 1 1 10
cmd Lights.Sun.Dir 0 2 0
lightset pos=0,0,0
cmd WavyFlags.NumFlags 100
cmd WavyFlags.NumFlags
cmd WavyFlags.Size -1 2 3
S
    "$R" run "$T/l.txt"
    view='view 0 pos=0,0,0 look=0,0,1 up=0,1,0 fovv=60 near=0.25 far=10000'
    { echo "tick 1000"; echo "$view"; echo "hoop 2 pos=0,0,30 visible=1"
      for ms in 1000 1160 1580 1640 1710; do
          echo "gametime $ms"; echo "tick $ms"; echo "frame $ms"
          [ $ms = 1000 ] && echo "goalhoop 2"
      done; } > "$T/g.txt"
    "$R" run "$T/g.txt" --dump | awk '/^frame=/ { if (n != "") print "goal records " n; n = 0 } / layer=28 / { n++ } END { print "goal records " n }'
    { echo "mount stadium Stadium/Bren_Sum/gfx"; echo "cmd WavyFlags.NumFlags 5"; echo "cmd WavyFlags.Size 4 2"
      i=0; for z in 10 90 120 400 -50; do
          echo "cmd WavyFlags.Pos $i -2 0 $z"; echo "cmd WavyFlags.Texture $i flag"; i=$((i + 1)); done
      echo "tick 1000"; echo "$view"; echo "frame 1000"; echo "frame 1042"; } > "$T/f.txt"
    "$R" run "$T/f.txt" --data "$T/kd" --dump | awk '/^frame=2 / { on = 1 } on && / layer=10 / { sub(/.* verts=/, ""); sub(/ .*/, ""); v = v " " $0 } END { print "flag strips" v }'
    { echo "tick 1000"; echo "$view"
      echo "target 0 pos=0,0,20 quat=0,0,0,1 active=0 progress=1"; echo "frame 1000"
      echo "target 0 pos=0,0,20 quat=0,0,0,1 active=0 progress=2.5"; echo "frame 1042"
      echo "target 0 pos=0,0,20 quat=0,0,0,1 active=1 progress=1 timer=1"; echo "frame 1084"
      echo "cutscene 0"; echo "frame 1126"; echo "cutscene 1"; echo "frame 1168"; } > "$T/t.txt"
    "$R" run "$T/t.txt" --dump | awk '/^frame=/ { if (n != "") print "target records " n; n = 0 } / layer=(29|30) / { n++ } END { print "target records " n }'
    ;;
StadiumPicture)
    # The generated stadium under a fixed camera: the sky at the top, the pitch below. Skipped (77)
    # without an offscreen GL context.
    export SDL_VIDEODRIVER=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    mkdir -p "$T/run" && chmod 700 "$T/run" && export XDG_RUNTIME_DIR=$T/run
    MKDATA=$4
    "$MKDATA" "$T/kd" > /dev/null 2>&1 || { echo "kvt-mkdata failed"; exit 1; }
    cd "$T/kd" || exit 1
    cat > "$T/stadium.txt" <<'S'
fade 0 0.001 0
mount stadium Stadium/Bren_Sum/gfx
mount stadium Stadium/HoopNorm/gfx
mount fx Stadium/Bren_Sum/fx
tick 1000
view 0 pos=0,10,-60 look=0,-0.15,1 up=0,1,0 fovv=60 near=0.25 far=10000
hoop 0 pos=0,15,50 visible=1
gametime 1000
frame 1000
tick 1042
gametime 1042
frame 1042
frame 1084
S
    if ! "$R" run "$T/stadium.txt" --data "$T/kd" --gl --size 640x480 --shot "3:$T/s.png" > /dev/null 2> "$T/err"; then
        grep -q 'no device' "$T/err" && { echo "skipped: no offscreen GL context"; exit 77; }
        cat "$T/err"; exit 1
    fi
    # within "R G B" "LO" "HI": each channel between the two colours, 3 of slack
    within() { echo "$1 $2 $3" | awk '{ for (i = 1; i <= 3; i++) { lo = $(i + 3); hi = $(i + 6); if (lo > hi) { t = lo; lo = hi; hi = t }
                                         if ($i < lo - 3 || $i > hi + 3) exit 1 } }'; }
    sky=$(python3 "$PIXEL" "$T/s.png" 320 5)
    pitch=$(python3 "$PIXEL" "$T/s.png" 320 400)
    within "$sky" "90 140 220" "200 220 240" && echo "sky pixel ok" || echo "sky pixel $sky"
    within "$pitch" "40 140 40" "50 160 50" && echo "pitch pixel ok" || echo "pitch pixel $pitch"
    ;;
WrongUse)
    printf 'tick 1\nbogus 2\n' > "$T/s.txt"
    out=$("$R" run "$T/s.txt" 2>&1); echo "$? $out"
    printf 'view 0 pos=1,2\n' > "$T/s.txt"
    out=$("$R" run "$T/s.txt" 2>&1); echo "$? $out"
    out=$("$R" run "$T/s.txt" --size 0x5 2>&1); echo "$? $out"
    out=$("$R" run "$T/s.txt" --shot 1:x.png 2>&1); echo "$? $out"
    printf 'ball 4 kind=0\n' > "$T/s.txt"
    out=$("$R" run "$T/s.txt" 2>&1); echo "$? $out"
    ;;
esac
