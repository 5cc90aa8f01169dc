#!/bin/sh
# kvt-cutscene's checks from outside: each writes a small script and runs the tool on it.
#   checks.sh NAME KVT-CUTSCENE [KVT-MKDATA]
set -u
name=$1
tool=$2
mkdata=${3:-}
dir=$(mktemp -d "${TMPDIR:-/tmp}/kvt-cutscene.XXXXXX")
trap 'rm -rf "$dir"' EXIT

# A data set with the camera check's script in root/CS/NAME/NAME.txt: DURATION_SECS 2,
# interruptible, one camera (REPOSITION_OFFSET 1 2 3, REORIENT_ANGLES 0 90 0) and its role.
camera_set() {
    "$mkdata" "$dir/kd" > /dev/null || exit 1
    mkdir -p "$dir/kd/root/CS/$1"
    printf '< CUTSCENE NAME = %s >\r\n{\r\nDURATION_SECS = %s\r\nIS_INTERUPTABLE = 1\r\n%s}\r\n< CHARACTER NAME = Cam >\r\n{\r\nCHARACTER_TYPE = eCAMERA\r\nREPOSITION_OFFSET = 1 2 3\r\nREORIENT_ANGLES = 0 90 0\r\n}\r\n< ROLE NAME = CamRole >\r\n{\r\nCHARACTER = Cam\r\n}\r\n' \
        "$1" "$2" "$(printf "${3:-}")" > "$dir/kd/root/CS/$1/$1.txt"
}
# The tool's lines with each tick written as P+N from the tick of "cutscene phase=0"; setups
# counted rather than printed.
relative() {
    awk '{ lines[NR] = $0 } /cutscene phase=0/ && !p { split($1, a, "="); p = a[2] }
         END { for (i = 1; i <= NR; i++) { l = lines[i]; if (l ~ /^tick=/) { split(l, a, " "); split(a[1], b, "=");
               sub(/^tick=[0-9]+/, "P+" (b[2] - p), l) } if (l ~ / setup /) { s++; last = l } else print l }
               print "setups=" s; print "last " last }'
}

case $name in
    DefaultRecord)
        : > "$dir/empty.txt"
        "$tool" parse "$dir/empty.txt"
        ;;
    Angles)
        printf '< CUTSCENE NAME = a >\n{\nREORIENT_ANGLES = -90 0 450\nDEBUG_CAMERA_ANGLE_X = 450\n}\n' > "$dir/a.txt"
        "$tool" parse "$dir/a.txt"
        ;;
    Missing)
        "$tool" parse "$dir/none.txt"
        echo "status=$?"
        ;;
    Play)
        camera_set CamTest 2
        "$tool" play "$dir/kd" CamTest --ticks 100 2>/dev/null | relative
        ;;
    Timers)
        camera_set Long 5 'PLAYBACK_SPEED = 2\r\nEND_DELAY_SECS = 2\r\n'
        "$tool" play "$dir/kd" Long --ticks 200 2>/dev/null | relative | grep 'cutscene'
        camera_set CamTest 2
        p=$("$tool" play "$dir/kd" CamTest --ticks 40 2>/dev/null | sed -n 's/^tick=\([0-9]*\) cutscene phase=0.*/\1/p')
        for skip in 10 40; do
            "$tool" play "$dir/kd" CamTest --ticks 100 --skip $((p + skip)) 2>/dev/null | relative | grep -v 'setups\|last\|hud\|mode\|dof\|timescale'
        done
        ;;
    Abandon)
        "$mkdata" "$dir/kd" > /dev/null || exit 1
        "$tool" play "$dir/kd" Nowhere --ticks 150 2>/dev/null | grep -v '^tick=1 '
        "$tool" play "$dir/kd" Nowhere --ticks 20 --cmd 'CSMgr.LoadTimeOutOverride 10' 2>/dev/null | grep -v '^tick=1 '
        "$tool" play "$dir/kd" Nowhere --ticks 5 --cmd 'CSMgr.AllCutScenesOff 1' 2>/dev/null
        ;;
    Lens)
        camera_set CamTest 2
        p=$("$tool" play "$dir/kd" CamTest --ticks 40 2>/dev/null | sed -n 's/^tick=\([0-9]*\) cutscene phase=0.*/\1/p')
        "$tool" play "$dir/kd" CamTest --ticks 100 --trigger $((p + 2)):CAM_LENS_24 --trigger $((p + 3)):SLOWMO_0.5 \
            --trigger $((p + 4)):SUBT_CMA_INTR01_01 --trigger $((p + 5)):SUBT_CMC_INTR01_01 --trigger 1:CAM_LENS_50 \
            2>/dev/null | relative | grep 'P+[1-5] \|last' | grep -v fade
        ;;
    DataSet)
        # The data set's own cut-scenes, loose and packed.
        "$mkdata" "$dir/kd" > /dev/null || exit 1
        "$mkdata" --pack "$dir/kp" > /dev/null || exit 1
        for set in kd kp; do
            "$tool" play "$dir/$set" Score2 --value 1 --ticks 120 2>/dev/null | relative | grep 'cutscene\|mode\|setups\|last'
        done
        "$tool" play "$dir/kd" FEIntro --ticks 200 2>/dev/null | relative | grep 'cutscene\|setups'
        ;;
    PlayWrongUse)
        "$mkdata" "$dir/kd" > /dev/null || exit 1
        for args in "play $dir/kd" "play $dir/kd A --trigger x" "play $dir/kd A --players 3"; do
            "$tool" $args 2>&1 >/dev/null
            echo "status=$?"
        done
        "$tool" play "$dir/kd" ../x --ticks 1 2>&1 >/dev/null | grep 'CSMgr'
        ;;
esac
