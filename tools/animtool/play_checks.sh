#!/bin/bash
# animtool's skeleton and playback commands from outside: skeleton images at their bind pose,
# refusals, script errors, and playback runs whose channels, poses, callbacks and events are
# matched line by line.
set -u
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
check() { # what, expected text, actual text
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1"
        echo "  want: $2"
        echo "  got:  $3"
        fail=1
    fi
}
status() { # what, expected status, command...
    local what=$1 want=$2
    shift 2
    "$@" >"$T/out" 2>"$T/err"
    local got=$?
    [ "$got" = "$want" ] || { echo "FAIL: $what: status $got, want $want"; cat "$T/err"; fail=1; }
}
mkdir -p "$T/d"
A="$ANIMTOOL"

# A chain: Knee's world translation is (1, 1, 0); Tip's (1, 2, 0) after the quarter turn.
printf 'node Root - 0 0 0\nnode Hip Root 0 1 0\nnode Knee Hip 1 0 0 0 0 1.57079637\nnode Tip Knee 1 0 0\n' >"$T/leg"
"$A" pack-skeleton "$T/leg" --out "$T/d/Leg.SKL" || fail=1
out=$("$A" skeleton "$T/d/Leg.SKL" --find knee --find Nose 2>/dev/null)
check "skeleton header" "skeleton nodes=4 word=0x00000000" "$(head -1 <<<"$out")"
knee=$(grep '^node index=2 ' <<<"$out" | sed 's/.*world=//' | cut -d, -f13-15)
tip=$(grep '^node index=3 ' <<<"$out" | sed 's/.*world=//' | cut -d, -f13-15)
python3 - "$knee" "$tip" <<'PY' || fail=1
import sys
k = [float(v) for v in sys.argv[1].split(",")]
t = [float(v) for v in sys.argv[2].split(",")]
ok = all(abs(a - b) < 1e-6 for a, b in zip(k, [1, 1, 0])) and all(abs(a - b) < 1e-5 for a, b in zip(t, [1, 2, 0]))
print("" if ok else f"FAIL: world rows {k} {t}")
sys.exit(0 if ok else 1)
PY
check "find" "find name=knee index=2
find name=Nose index=-" "$(grep '^find' <<<"$out")"
printf 'node Root - 0 0 0\nnode A Root 0 0 0 weights=2\nnode B Root 0 0 0 weights=3\n' >"$T/w"
"$A" pack-skeleton "$T/w" --out "$T/w.SKL"
check "weight bases" "base=0 base=2" "$("$A" skeleton "$T/w.SKL" 2>/dev/null | grep -o 'weights=[23] base=[0-9]*' | cut -d' ' -f2 | tr '\n' ' ' | sed 's/ $//')"

# Damaged images: a cycle (Root's first child pointing back at Root), an index equal to the count.
cp "$T/d/Leg.SKL" "$T/cycle.SKL"
printf '\x10\x00\x00\x00' | dd of="$T/cycle.SKL" bs=1 seek=$((16 + 88 + 8)) conv=notrunc status=none
cp "$T/d/Leg.SKL" "$T/index.SKL"
printf '\x04' | dd of="$T/index.SKL" bs=1 seek=$((16 + 88)) conv=notrunc status=none
for fault in "cycle:a record is reached twice" "index:a node index is not below the count"; do
    f=${fault%%:*}
    status "refused $f" 1 "$A" skeleton "$T/$f.SKL"
    check "refused $f message" "animtool: $T/$f.SKL: refused: ${fault#*:}" "$(cat "$T/err")"
done

# One channel: times, the pose, the trigger under tick 3 and the callback under tick 8.
printf 'anim Walk 0 30 30\ngroup translation NoCompressFrameSafe3\ntrack 1 0:0,0,0 30:30,0,0\n' >"$T/walk"
"$A" pack "$T/walk" --out "$T/d/Walk.FAs" || fail=1
printf 'entry Walk\nlist - FOOT 0.5\n' >"$T/walkt"
"$A" pack-triggers "$T/walkt" --out "$T/d/Walk.BTF" || fail=1
printf 'layer Base\nchannel Base Ch\n@0 play Base Ch Walk\n' >"$T/s3"
out=$("$A" play "$T/d" --skeleton Leg.SKL --set Walk --script "$T/s3" --dt 0.125 --ticks 10 --nodes 1 2>/dev/null)
want="skeleton nodes=4
set base=Walk index=0 bind=1
anim set=0 index=0 name=Walk handle=0xFFFC0000 first=0 last=30 rate=30"
for k in 0 1 2 3 4 5 6 7; do
    t=$(python3 -c "print('%.9g' % (3.75 * ($k + 1)))")
    e=$(python3 -c "print('%.9g' % (1 - 0.125 * ($k + 1)))")
    want+=$'\n'"tick=$k"
    [ "$k" = 3 ] && want+=$'\n'"event trigger name=FOOT user=1"
    want+=$'\n'"channel layer=Base channel=Ch count=1 anim=Walk time=$t toend=$e"
    want+=$'\n'"node=1 rot=0,0,0 trans=$t,0,0 scale=1,1,1"
done
want+="
tick=8
callback layer=Base channel=Ch anim=Walk flags=0x40000000
channel layer=Base channel=Ch count=0 anim=- time=- toend=0
node=1 rot=0,0,0 trans=30,0,0 scale=1,1,1
tick=9
channel layer=Base channel=Ch count=0 anim=- time=- toend=0
node=1 rot=0,0,0 trans=30,0,0 scale=1,1,1"
check "one channel" "$want" "$out"

# The director: audio, particle and cut-scene cues, a plain trigger, the off at a cut-scene end.
mkdir -p "$T/e"
cp "$T/d/Leg.SKL" "$T/d/Walk.FAs" "$T/e/"
printf 'entry Walk\nlist - ON_AUDIO_Hum 0.1\nlist - PARTICLE_Spark 0.2\nlist - CS_Cam 0.3\nlist - FOOT_L 0.4\n' >"$T/dir"
"$A" pack-triggers "$T/dir" --out "$T/e/Walk.BTF" || fail=1
printf 'layer Base\nchannel Base Ch\n@0 play Base Ch Walk\n@6 cutscene end\n' >"$T/s8"
out=$("$A" play "$T/e" --skeleton Leg.SKL --set Walk --script "$T/s8" --dt 0.125 --ticks 8 2>/dev/null | grep -E '^(tick|event)')
check "director" "tick=0
event audio name=Hum user=1 on=1
tick=1
event particle name=Spark user=1 on=1
tick=2
event cs name=Cam user=1 on=1
tick=3
event trigger name=FOOT_L user=1
tick=4
tick=5
tick=6
event audio name=Hum user=1 on=0
tick=7" "$out"
printf 'entry Walk\nlist - ON_AUDIO_SPEECH_Hi 0.1\n' >"$T/sp"
"$A" pack-triggers "$T/sp" --out "$T/e/Walk.BTF"
out=$("$A" play "$T/e" --skeleton Leg.SKL --set Walk --script "$T/s8" --dt 0.125 --ticks 4 --audio-offset 0.25 2>/dev/null | grep -E '^(tick|event)' | tr '\n' ' ')
check "audio offset" "tick=0 tick=1 tick=2 event audio name=SPEECH_Hi user=1 on=1 tick=3 " "$out"

# Wrong scripts and files.
printf 'layer Base\nchannel Base Ch\n@0 play Base Ch Run\n' >"$T/bad"
status "unknown animation" 2 "$A" play "$T/d" --skeleton Leg.SKL --set Walk --script "$T/bad"
check "bad line" "animtool: $T/bad:3: no bound set has an animation \"Run\"" "$(cat "$T/err" | grep '^animtool')"
printf '@0 play Base Ch Walk\nlayer Base\n' >"$T/bad2"
status "setup after ticks" 2 "$A" play "$T/d" --skeleton Leg.SKL --set Walk --script "$T/bad2"
status "missing skeleton" 1 "$A" play "$T/d" --skeleton None.SKL --set Walk --script "$T/s3"
check "missing skeleton message" "animtool: None.SKL: not found" "$(grep '^animtool' "$T/err")"
cp "$T/cycle.SKL" "$T/d/Cycle.SKL"
status "refused skeleton" 1 "$A" play "$T/d" --skeleton Cycle.SKL --set Walk --script "$T/s3"
check "refused skeleton message" "animtool: Cycle.SKL: refused" "$(grep '^animtool' "$T/err")"
status "missing set" 1 "$A" play "$T/d" --skeleton Leg.SKL --set Run --script "$T/s3"
check "missing set message" "animtool: Run: not found" "$(grep '^animtool' "$T/err")"
status "play help" 0 "$A" play --help
check "play help" "Usage: animtool play" "$(head -1 "$T/out" | cut -d' ' -f1-3)"

[ $fail = 0 ] && echo "animtool play checks passed"
exit $fail
