#!/usr/bin/env bash
# Outside checks of animtool animctrl and of the rider's head look, cape and waving through
# animtool flyer on the default data set.
set -u
A=${ANIMTOOL:?animtool}
M=${MKDATA:?kvt-mkdata}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
"$M" "$T/kd" > /dev/null || { echo "kvt-mkdata failed"; exit 1; }
F=("$A" flyer "$T/kd/root/Anims/med_common.skl" --anims med_flyer.FAs)
has() { # has FILE PATTERN: an extended regular expression matching a whole line
    grep -qxE -- "$2" "$1" || { echo "missing in $(basename "$1"): $2"; fail=1; }
}
tick() { awk -v k="$2" '$1 == "tick" { on = ($2 == k) } on' "$1"; }
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }
script() { printf '%s\n' "$@" > "$T/script"; }

# ---- animctrl -------------------------------------------------------------------------------
printf '# tuning\nAnimCtrl.MODEL_HEAD_TRACK_CHECK_SIDES_ANGLE 45\nAnimCtrl.MODEL_ENABLE_HEAD_TRACKING yes\n' > "$T/a.cli"
printf 'AnimCtrl.FLYING_POSITION_EARLY_FADE_TIME_MS 300\nAnimCtrl.CAM_FOV_DEGREES 60\n' >> "$T/a.cli"
"$A" animctrl "$T/a.cli" > "$T/a" 2> "$T/a.err" || { echo "animctrl failed"; fail=1; }
has "$T/a" "MODEL_HEAD_TRACK_CHECK_SIDES_ANGLE 0.78539.*"
has "$T/a" "MODEL_ENABLE_HEAD_TRACKING 1"
has "$T/a" "FLYING_POSITION_EARLY_FADE_TIME_MS 300"
has "$T/a" "CLOAK_CONE_MAX_ANGLE_X 0.43633.*"
has "$T/a" "CLOAK_ANIM_BLEND_TIME_MS 100"
has "$T/a" "MorphTargetReduceAmount 0.0416666.*"
[ "$(wc -l < "$T/a")" = 85 ] || { echo "animctrl: 84 values and the variable"; fail=1; }
[ "$(tail -1 "$T/a" | cut -d' ' -f1)" = MorphTargetReduceAmount ] || { echo "animctrl: the variable last"; fail=1; }
[ -s "$T/a.err" ] && { echo "animctrl: nothing on standard error"; fail=1; }
printf 'AnimCtrl.MODEL_ENABLE_HEAD_TRACKING TRUE\nAnimCtrl.ANIM_GLOBAL_PLAYBACK_SPEED 0\nAnimCtrl.GLINTET_FORCE_VISIBLE yes 1\n' > "$T/b.cli"
"$A" animctrl "$T/b.cli" > "$T/b" 2> "$T/b.err" || { echo "animctrl b failed"; fail=1; }
has "$T/b" "MODEL_ENABLE_HEAD_TRACKING 0"
has "$T/b" "ANIM_GLOBAL_PLAYBACK_SPEED 1"
has "$T/b" "GLINTET_FORCE_VISIBLE 1"
has "$T/b.err" "ANIM_GLOBAL_PLAYBACK_SPEED must be above 0"
"$A" animctrl "$T/none.cli" > "$T/c" 2>/dev/null
[ $? = 1 ] && [ ! -s "$T/c" ] || { echo "animctrl: a missing file exits 1 and prints nothing"; fail=1; }
"$A" animctrl > /dev/null 2>&1
[ $? = 2 ] || { echo "animctrl: no FILE exits 2"; fail=1; }
# The data set's own file, twice: the values stay the defaults.
"$A" animctrl "$T/kd/root/cli/AnimCtrl.cli" > "$T/d" || fail=1
"$A" animctrl /dev/null > "$T/e" || fail=1
cmp -s "$T/d" "$T/e" || { echo "animctrl: the data set's file holds the defaults"; fail=1; }
"${F[@]}" --ticks 2 --animctrl "$T/kd/root/cli/AnimCtrl.cli" --animctrl "$T/kd/root/cli/AnimCtrl.cli" > /dev/null \
    || { echo "flyer: the data set's file twice"; fail=1; }

# ---- targets --------------------------------------------------------------------------------
printf 'AnimCtrl.MODEL_HEAD_TRACK_CHECK_SIDES_PROBABILITY -1\n' > "$T/still.cli"
script "@1 headstate 1"
"${F[@]}" --animctrl "$T/still.cli" --script "$T/script" --ticks 2 --print head > "$T/h" || fail=1
pos=$(tick "$T/h" 2 | grep ^head | field headpos)
look=$(tick "$T/h" 2 | grep ^head | field look)
# at D [ID PRIO]: a target D units along the look direction (negative: behind), or "side D" along +x
at() {
    awk -v p="$pos" -v l="$look" -v d="$1" 'BEGIN { split(p, a, ","); split(l, b, ",");
        x = b[1] - a[1]; y = b[2] - a[2]; z = b[3] - a[3]; n = sqrt(x * x + y * y + z * z);
        printf "%.7f,%.7f,%.7f", a[1] + x / n * d, a[2] + y / n * d, a[3] + z / n * d }'
}
side() { awk -v p="$pos" -v d="$1" 'BEGIN { split(p, a, ","); printf "%.7f,%s,%s", a[1] + d, a[2], a[3] }'; }
targets() { # targets LABEL "ID PRIO POS" ...: the head line of tick 3 after adding them at tick 2
    local label=$1
    shift
    local lines=("@1 headstate 1")
    for t in "$@"; do lines+=("@2 target $t"); done
    script "${lines[@]}"
    "${F[@]}" --animctrl "$T/still.cli" --script "$T/script" --ticks 3 --print head > "$T/$label" || fail=1
    tick "$T/$label" 3 | grep ^head
}
line=$(targets near "1 0 $(at 2.9)" "2 0 $(at 3.0)")
[ "$(echo "$line" | field visible)" = 0100000000000000 ] || { echo "targets: 2.9 unseen, 3.0 seen: $line"; fail=1; }
line=$(targets prio "1 1 $(at 10)" "2 0 $(at 20)")
[ "$(echo "$line" | field index)" = 0 ] || { echo "targets: priority 1 first"; fail=1; }
line=$(targets far "1 0 $(at 10)" "2 0 $(at 20)")
[ "$(echo "$line" | field index)" = 1 ] || { echo "targets: the farther of equals"; fail=1; }
# (The head drifts back by about 0.001 a tick, so the 50 stays beyond 50 at tick 3.)
line=$(targets s50 "1 0 $(at 60)" "2 0 $(at 50)")
[ "$(echo "$line" | field second)" = -1 ] || { echo "targets: no second at 50"; fail=1; }
line=$(targets s1 "1 0 $(at 60)" "2 0 $(side 1)")
[ "$(echo "$line" | field second)" = 1 ] || { echo "targets: a second at 1"; fail=1; }

# ---- modes ----------------------------------------------------------------------------------
printf 'AnimCtrl.MODEL_HEAD_TRACK_CHECK_SIDES_PROBABILITY 1\n' > "$T/sides.cli"
script "@1 headstate 1"
"${F[@]}" --animctrl "$T/sides.cli" --script "$T/script" --ticks 200 --print head > "$T/sides" || fail=1
# Runs of equal turn targets: value and length in ms (1000/24 a tick).
grep ^head "$T/sides" | field target | uniq -c | awk '{ printf "%s %d\n", $2, $1 * 1000 / 24 }' > "$T/runs"
awk 'NR <= 4 { want = (NR % 2 == 1) ? "0.87266463" : "-0.87266463";
               if ($1 != want || (NR > 1 && ($2 < 1300 - 42 || $2 > 2700 + 42))) bad = 1 }
     END { exit bad || NR < 4 }' "$T/runs" || { echo "modes: +50 then -50 for 2 s +- 35 %"; cat "$T/runs"; fail=1; }
script "@1 headstate 0" "@2 stare 0,0,10 500"
"${F[@]}" --script "$T/script" --ticks 4 --print head > "$T/stare" || fail=1
# Tick 1 started a side glance, which runs on; the stare does not start.
tick "$T/stare" 4 | grep -q "^head state=0 mode=3 " || { echo "modes: no stare while off"; fail=1; }
script "@1 suspend 1"
"${F[@]}" --script "$T/script" --ticks 8 --print head > "$T/susp" || fail=1
[ "$(grep ^head "$T/susp" | sed 1,2d | sort -u | wc -l)" = 1 ] || { echo "modes: suspended, frozen"; fail=1; }
tick "$T/susp" 8 | grep -q "^head .* flags=4 " || { echo "modes: the suspend bit"; fail=1; }

# ---- cape -----------------------------------------------------------------------------------
printf 'AnimCtrl.CLOAK_CONE_%s 0\n' MIN_ANGLE_X MAX_ANGLE_X MIN_ANGLE_Y MAX_ANGLE_Y > "$T/cone.cli"
"${F[@]}" --animctrl "$T/cone.cli" --ticks 12 --print cape > "$T/cone" || fail=1
[ "$(grep -c '^cape .* clamp=1,1 ' "$T/cone")" = 12 ] || { echo "cape: clamped every tick"; fail=1; }
"${F[@]}" --ticks 30 --print cape > "$T/cape" || fail=1
[ "$(grep '^cape' "$T/cape" | sed 1,5d | grep -vc ' clamp=0,0 ')" = 0 ] || { echo "cape: a still rider in its cone"; fail=1; }
script "@10 climb 5"
"${F[@]}" --script "$T/script" --ticks 14 --print cape > "$T/climb" || fail=1
va=$(tick "$T/climb" 12 | grep ^cape | field velocity | cut -d, -f1)
awk -v v="$va" 'BEGIN { exit !(v > 0) }' || { echo "cape: rising pitches the cape back ($va)"; fail=1; }

# ---- waving ---------------------------------------------------------------------------------
for w in "1.5 71" "-1.5 72"; do
    set -- $w
    script "@1 flag 16 1" "@1 target 1 0 $(side "$1")"
    "${F[@]}" --animctrl "$T/still.cli" --script "$T/script" --ticks 44 --print slots,head > "$T/wave" || fail=1
    grep -q "^slot [345] .* code=5 row=$2 " "$T/wave" || { echo "waving: row $2 for a target at $1"; fail=1; }
done

[ $fail = 0 ] && echo "animtool look checks passed"
exit $fail
