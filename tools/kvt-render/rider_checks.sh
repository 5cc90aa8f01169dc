#!/bin/sh
# kvt-render's checks of the riders', balls' and effects' renderers: each writes a script, runs the
# tool and prints the lines the check is about.
#   rider_checks.sh NAME KVT_RENDER [KVT_MKDATA [PNG_PIXEL]]
set -u
R=$2
MKDATA=${3:-}
PIXEL=${4:-}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
# frames T...: a game tick, the game time and a render frame at each time
frames() { for t in "$@"; do printf 'tick %s\ngametime %s\nframe %s\n' "$t" "$t" "$t"; done; }
case "$1" in
Dof)
    cat > "$T/s.txt" <<'S'
dof fovh=90 near=0.25 focus=6,0 on=1
dof fovh=90 near=0.25 focus=6,0 on=0.5
dof fovh=90 near=0.25 focus=0.2,0 on=1
dof fovh=90 near=0.25 focus=0.5,0 on=1
dof fovh=90 near=1 focus=1,0 on=1
S
    "$R" run "$T/s.txt"
    ;;
Sparks)
    { echo 'view 0 pos=0,0,0 look=0,0,1 up=0,1,0'
      echo 'powerup 0 pos=0,0,5 axis=0,0,1 active=1 kind=11'
      frames 1000 1100 1200 1220 1240
      echo 'powerup 0 pos=0,0,5 axis=0,0,1 active=0 kind=11'
      frames 1300 1960 1990; } > "$T/s.txt"
    "$R" run "$T/s.txt" --dump | grep -E '^(sparks|rec layer=30 )' | sed 's/ region=.* verts=/ verts=/; s/ tris=.*//'
    ;;
Effects)
    cat > "$T/s.txt" <<'S'
cmd CharacterRender.HighLight.Enable
cmd CharacterRender.PlayerHighlight 1
cmd CharacterRender.HighLight.Enable
cmd DepthOfField.FocusDist

S
    "$R" run "$T/s.txt"
    ;;
Riders)
    # A rider's decals at four heights above Anim.ShadowHeight, the level-size command, then the
    # balls' glows by level, hold and chase phase, on the default data set.
    "$MKDATA" "$T/kd" > /dev/null || exit 1
    { echo 'mount animation root/Anims'
      echo 'mount fx Stadium/MatchCom/fx'
      echo 'mount balls ROOT/BALLS'
      echo 'view 0 pos=0,5,-20 look=0,0,1 up=0,1,0 fovv=60 near=0.25 far=1000'
      echo 'spawn 3 count=2 category=animation model=med_common skeleton=med_common.skl'
      t=1000
      for y in -0.2 0.3 1.1 45.1; do
          echo "pose 3 count=30 weights=0 x=0 y=$y"; frames $t; t=$((t + 42))
      done
      echo 'cmd Anim.LOD.HiSize 0.5'
      echo 'cmd Anim.LOD.HiSize'
      echo 'remove 3'
      echo 'ball 0 kind=0 disp=0,0,10 visible=1 glow=0'
      echo 'ball 3 kind=2 disp=-3,0,10 visible=1 glow=0'
      frames 2000
      echo 'ball 0 kind=0 disp=0,0,10 visible=1 glow=1'
      frames 2042
      echo 'ball 0 kind=0 disp=0,0,10 visible=1 glow=0 held=1'
      echo 'chase 2'
      frames 2084
      echo 'cmd Game.SkipSeekerGame 1'
      frames 2126
      echo 'cmd Game.SkipSeekerGame 0'
      echo 'playreset'
      frames 2168; } > "$T/s.txt"
    "$R" run "$T/s.txt" --data "$T/kd" | grep -E '^(decal|glow|HiSize)'
    ;;
RiderPictures)
    # A Lobbet at (0, 0, 10) seen from the origin: its glow at the centre of the picture, red at
    # glow level 1. Skipped (77) without an offscreen GL context.
    export SDL_VIDEODRIVER=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    mkdir -p "$T/run" && chmod 700 "$T/run" && export XDG_RUNTIME_DIR=$T/run
    "$MKDATA" "$T/kd" > /dev/null || exit 1
    { echo 'fade 0 0.001 0'
      echo 'mount fx Stadium/MatchCom/fx'
      echo 'mount balls ROOT/BALLS'
      echo 'view 0 pos=0,0,0 look=0,0,1 up=0,1,0 fovv=60 near=0.25 far=1000'
      echo 'ball 0 kind=0 disp=0,0,10 visible=1 glow=1'
      frames 1000 1042; } > "$T/s.txt"
    if ! "$R" run "$T/s.txt" --data "$T/kd" --gl --shot "2:$T/ball.png" > /dev/null 2> "$T/err"; then
        grep -q 'no device' "$T/err" && { echo "skipped: no offscreen GL context"; exit 77; }
        cat "$T/err"; exit 1
    fi
    centre=$(python3 "$PIXEL" "$T/ball.png" 320 240)
    edge=$(python3 "$PIXEL" "$T/ball.png" 320 20)
    echo "$centre $edge" | awk '{ if ($1 > 200 && $2 < 40 && $3 < 40 && $4 + $5 + $6 < 10) print "glow pixels ok"; else print "glow pixels " $0 }'
    # The ball lit by a white sun along (1, 1, 1), without the glow (no effects folder): its
    # centre, whose normal faces the camera (0, 0, -1), shows the data set's ball colour
    # (150, 60, 40) times the ambient and each light's colour times its direction's z, as the
    # light set at the ball gives them.
    { echo 'fade 0 0.001 0'
      echo 'mount balls ROOT/BALLS'
      echo 'cmd Lights.Enable 1'
      echo 'cmd Lights.Sun.Colour 1 1 1'
      echo 'cmd Lights.Sun.Dir 1 1 1'
      echo 'view 0 pos=0,0,0 look=0,0,1 up=0,1,0 fovv=60 near=0.25 far=1000'
      echo 'lightset pos=0,0,10'
      echo 'ball 0 kind=0 disp=0,0,10 visible=1 glow=0'
      frames 1000 1042; } > "$T/s.txt"
    "$R" run "$T/s.txt" --data "$T/kd" --gl --shot "2:$T/lit.png" 2> "$T/err" | grep '^lightset ' > "$T/set" ||
        { cat "$T/err"; exit 1; }
    lit=$(python3 "$PIXEL" "$T/lit.png" 320 240)
    echo "$lit $(cat "$T/set")" | awk '{
        split("150 60 40", colour, " ")
        for (i = 4; i <= NF; ++i) { split($i, kv, "="); split(kv[2], v, ","); for (k = 1; k <= 4; ++k) f[kv[1], k] = v[k] }
        ok = 1
        for (k = 1; k <= 3; ++k) {
            light = f["ambient", k]
            for (l = 0; l <= 2; ++l) { z = f["d" l, 3]; if (z > 0) light += f["c" l, k] * z }
            want = colour[k] * light; if (want > 255) want = 255
            got = $k; if (got - want > 3 || want - got > 3) ok = 0
            text = text " " got "/" want
        }
        print ok ? "lit pixel ok" : "lit pixel" text }'
    ;;
DynGeom)
    # A burst sphere of TESS 64 with pause 0.5, middle 0.25 and life 1: nothing for 0.5 s after its
    # trigger fires, then one record a frame (32 bands of 66 vertices) until 1.5 s.
    "$MKDATA" "$T/kd" > /dev/null || exit 1
    mkdir -p "$T/kd/fxtest"
    printf '%s\r\n' '< GEOM NAME = BURST >' '{' 'SHAPE = SPHERE' 'TESS = 64' 'FLAG_BURST' 'TIME_PAUSE = 0.5' \
        'TIME_MID = 0.25' 'TIME_LIFE = 1.0' 'MATERIAL = flare2' 'LOCATOR_PARENT = WORLD' 'LOCATOR_NODE = CENTRE' \
        'TRIGGER_PARENT = GLOBAL' 'TRIGGER_NODE = TEST_BURST' '}' > "$T/kd/fxtest/burst.GOT"
    { echo 'mount fx fxtest'
      echo 'view 0 pos=0,5,-20 look=0,0,1 up=0,1,0 fovv=60 near=0.25 far=1000'
      frames 1000 1100
      echo 'trigger TEST_BURST 1'
      frames 1200 1599 1600 2100 2600 2601; } > "$T/s.txt"
    "$R" run "$T/s.txt" --data "$T/kd" --dump | grep -E '^(frame=|rec layer=30 )' | sed 's/ drawn=.*//; s/ region=.* verts=/ verts=/; s/ tris=.*//'
    ;;
RiderWrongUse)
    for line in 'powerup 5 active=1' 'powerup 0 axis=1,2' 'drawcontrol -2 0 0' 'dof fovh=wide' 'chase x'; do
        printf '%s\n' "$line" > "$T/s.txt"
        out=$("$R" run "$T/s.txt" 2>&1); echo "$? $out"
    done
    printf 'mount fx Stadium/MatchCom/fx\n' > "$T/s.txt"
    out=$("$R" run "$T/s.txt" 2>&1); echo "$? $out"
    ;;
esac
