#!/usr/bin/env bash
# Outside checks of animtool flyer on the default data set: flight at once with the styles' rows,
# the flying-position set-up's offsets, the flight blend, contact-timed specials, throws,
# retargeted volleys and their contact event, an idle fidget, the body lean, and refused input.
set -u
A=${ANIMTOOL:?animtool}
M=${MKDATA:?kvt-mkdata}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
"$M" "$T/kd" > /dev/null || { echo "kvt-mkdata failed"; exit 1; }
D=$T/kd/root/Anims
F=("$A" flyer "$D/med_common.skl" --anims med_flyer.FAs)
has() { # has FILE PATTERN: an extended regular expression matching a whole line
    grep -qxE -- "$2" "$1" || { echo "missing in $(basename "$1"): $2"; fail=1; }
}
# the lines after "tick K" up to the next tick line
tick() { awk -v k="$2" '$1 == "tick" { on = ($2 == k) } on' "$1"; }
script() { printf '%s\n' "$@" > "$T/script"; }
# Random draws of the specials without the head look's: only its look-ahead start at binding
# draws before them (the first draw after seed 1).
printf 'AnimCtrl.MODEL_ENABLE_HEAD_TRACKING no\n' > "$T/still.cli"

"${F[@]}" --ticks 1 --print slots > "$T/base" || fail=1
has "$T/base" "tick 1 bound=1 published=1 motion=-1"
has "$T/base" "slot 0 state=1 code=2 row=0 weight=1 .*"
has "$T/base" "slot 1 state=1 code=2 row=2 weight=1 .*"
has "$T/base" "slot 2 state=1 code=2 row=8 weight=0 .*"
"${F[@]}" --ticks 1 --print slots --style 2 > "$T/beater" || fail=1
has "$T/beater" "slot 2 state=1 code=2 row=20 weight=0 .*"
"${F[@]}" --ticks 1 --print slots --held > "$T/held" || fail=1
has "$T/held" "slot 0 state=1 code=2 row=1 .*"

"${F[@]}" --ticks 1 --print table > "$T/table" || fail=1
[ "$(grep -c '^offset table=0 ' "$T/table")" = 54 ] || { echo "medium offset lines"; fail=1; }
[ "$(grep -c '^offset table=1 .* x=0 y=0 z=0$' "$T/table")" = 58 ] || { echo "small offset lines"; fail=1; }
has "$T/table" "offset table=0 row=30 kind=0 node=0 x=0.7806970.* y=-0.46693.* z=0.07551.*"
has "$T/table" "offset table=0 row=84 kind=0 node=2 x=0.1.* y=-1.8899.* z=-0.035.*"
"$A" flyer "$D/sma_common.skl" --anims sma_flyer.FAs --style 1 --ticks 1 --print table > "$T/small" || fail=1
has "$T/small" "offset table=1 row=0 kind=0 node=0 x=0.5656970.* y=-0.57693.* z=0.000513.*"
has "$T/small" "offset table=0 row=76 kind=0 node=0 x=0 y=-5.5 z=0"

script "@1 bank 1" "@20 bank -1"
"${F[@]}" --script "$T/script" --ticks 30 --print slots --no-idle > "$T/bank" || fail=1
tick "$T/bank" 26 | grep -q "^slot 2 .* row=8 " || { echo "bank: row 8 in tick 26"; fail=1; }
tick "$T/bank" 27 | grep -q "^slot 2 state=1 code=2 row=6 weight=0 " || { echo "bank: row 6 from 0 in tick 27"; fail=1; }

script "@5 special 8 0,0 0,0 1000" "@30 special 8 0,0 0,0 100"
"${F[@]}" --script "$T/script" --ticks 31 --print slots --no-idle --animctrl "$T/still.cli" > "$T/catch" || fail=1
tick "$T/catch" 14 | grep -q "^slot 4 .* code=8 row=51 .* speed=1.05546" || { echo "catch: row 51 in tick 14"; fail=1; }
tick "$T/catch" 30 | grep -q "^slot 5 .* row=36 .* speed=3.32999" || { echo "catch: row 36 at 3.33"; fail=1; }

script "@5 windup 500" "@8 release 0,0,1" "@12 release 0,0,1" "@12 release 1,0,0"
"${F[@]}" --script "$T/script" --ticks 12 --print slots --no-idle > "$T/throw" || fail=1
tick "$T/throw" 8 | grep -q "^slot 5 .* code=7 row=39 " || { echo "throw: row 39"; fail=1; }
tick "$T/throw" 12 | grep -q "^slot 3 .* code=7 row=43 " || { echo "throw: row 43"; fail=1; }
tick "$T/throw" 12 | grep -q "^slot 4 .* code=7 row=44 " || { echo "throw: row 44"; fail=1; }

script "@5 special 10 0,0 0,0 2000" "@6 retarget 3"
"${F[@]}" --script "$T/script" --ticks 60 --print slots --no-idle > "$T/volley" || fail=1
has "$T/volley" "retarget seconds=1.98800004"
tick "$T/volley" 33 | grep -q "^slot 4 .* row=80 .* speed=1.05633" || { echo "volley: row 80 in tick 33"; fail=1; }
[ "$(grep -n '^event contact code=4$' "$T/volley" | wc -l)" = 1 ] || { echo "volley: one contact event"; fail=1; }
tick "$T/volley" 54 | grep -q "^event contact code=4$" || { echo "volley: contact in tick 54"; fail=1; }

"${F[@]}" --style 2 --step 40 --ticks 80 --print slots --animctrl "$T/still.cli" > "$T/fidget" || fail=1
tick "$T/fidget" 76 | grep -q "^slot 4 state=2 code=5 row=13 " || { echo "fidget: row 13 in tick 76"; fail=1; }
tick "$T/fidget" 75 | grep -q "^slot 4 " && { echo "fidget: not before tick 76"; fail=1; }

script "@1 world 0,0,-1,0,0,1,0,0,1,0,0,0,0,0,0,1"
"${F[@]}" --script "$T/script" --ticks 10 --print lean --no-idle > "$T/lean" || fail=1
tick "$T/lean" 9 | grep -q "^lean .* yawvel=0.27925" || { echo "lean: 16 degrees after tick 9"; fail=1; }
tick "$T/lean" 10 | grep -q "^lean .* yawvel=0.20420" || { echo "lean: 11.7 degrees in tick 10"; fail=1; }
tick "$T/lean" 5 | grep -q "^lean .* factor=0.4625.* yawvel=0.13962" || { echo "lean: factor 0.4625 after tick 5"; fail=1; }

cp "$D/med_common.skl" "$D/other.skl"
"$A" flyer "$D/other.skl" --anims med_flyer.FAs --ticks 3 > "$T/other" 2> "$T/other.err" || fail=1
[ "$(cat "$T/other.err")" = "SFlyerAnimControl::Bind WARNING no animation table for other.skl" ] ||
    { echo "other: one warning"; fail=1; }
has "$T/other" "tick 3 bound=1 published=0 motion=-1"
"${F[@]}" --set ANIM_GLOBAL_PLAYBACK_SPEED=0 --ticks 1 > "$T/speed" 2> "$T/speed.err" || fail=1
grep -q "WARNING playback speed 0 is not above 0" "$T/speed.err" || { echo "speed: warning"; fail=1; }
has "$T/speed" "tick 1 bound=1 published=1 motion=-1"
script "@5 request"
"${F[@]}" --script "$T/script" > "$T/bad" 2> "$T/bad.err"
[ $? = 1 ] && [ ! -s "$T/bad" ] && grep -qx "animtool: $T/script: refused: line 1: .*" "$T/bad.err" ||
    { echo "bad line: status 1, one line, no tick"; fail=1; }
"${F[@]}" --style 3 > /dev/null 2>&1
[ $? = 2 ] || { echo "--style 3: status 2"; fail=1; }

[ $fail = 0 ] && echo "animtool flyer checks passed"
exit $fail
