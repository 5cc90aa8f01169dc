#!/bin/sh
# kvt-render's checks of the riders', balls' and effects' renderers: each writes a script, runs the
# tool and prints the lines the check is about.
#   rider_checks.sh NAME KVT_RENDER
set -u
R=$2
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
RiderWrongUse)
    for line in 'powerup 5 active=1' 'powerup 0 axis=1,2' 'drawcontrol -2 0 0' 'dof fovh=wide' 'chase x'; do
        printf '%s\n' "$line" > "$T/s.txt"
        out=$("$R" run "$T/s.txt" 2>&1); echo "$? $out"
    done
    ;;
esac
