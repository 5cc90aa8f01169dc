#!/usr/bin/env bash
# audiotool game and fat from outside, on the default data set: the slots at start-up, the switch,
# the crowd at a stage, faders from "mix.cli" commands, pause and hold, goals, ducking, the bank
# table, wrong use and leaks. Levels are measured with sox when it is installed.
set -euo pipefail
A=${AUDIOTOOL:?}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
"${MKDATA:?}" "$T/d" >/dev/null
fail() { echo "FAILED: $*"; exit 1; }
has() { grep -qF -- "$2" <<<"$1" || fail "$3: no '$2'"; }
hasnt() { ! grep -qF -- "$2" <<<"$1" || fail "$3: unexpected '$2'"; }
# run NAME LINES... : runs a script, output in $out, the WAV in $T/NAME.wav
run() {
    local name=$1; shift
    printf '%s\n' "$@" >"$T/$name.txt"
    out=$("$A" game --data "$T/d" --script "$T/$name.txt" --out "$T/$name.wav" --log --stats ${EXTRA:-} 2>"$T/err")
    has "$out" "leaks=0" "$name"
    has "$out" "asserts=0" "$name"
}
level() { sox "$1" -n remix 1 trim "$2" "$3" stats 2>&1 | sed -n 's/^RMS lev dB *//p'; }

"$A" game --help >"$T/help"; head -1 "$T/help" | grep -q "^Usage: audiotool game" || fail "help"
tail -4 "$T/help" | grep -q "^Exit status:" || fail "help ends with the exit status"

# Start-up: the 42 slots of the table load, the listener is set, the profile follows the frames.
run empty ""
[ "$(grep -c '^slot [0-9]* map=[1-9]' <<<"$out")" -eq 42 ] || fail "42 slots"
for s in 2 3 5 6 10 19; do hasnt "$out" "slot $s " "slot $s"; done
has "$out" "listener index=0 count=1 pos=0.0000,0.0000,0.0000" startup
has "$out" "frames=50 profile=50 mixcli=1" startup
for w in NOAUDIO noaudioX; do
    EXTRA="--arg $w" run "off$w" ""
    hasnt "$out" "slot " "$w"
    hasnt "$out" "listener " "$w"
    hasnt "$out" "desk t=" "$w"
    has "$out" "frames=50 profile=50 mixcli=1" "$w"
done
EXTRA="--arg noaud" run keep ""
has "$out" "slot 7 map=" noaud

# The crowd at a stage: the loops restart silent, no volume with their play, then rise in desk steps.
run stage "100 MatchStageEvent stage=1 substage=0"
has "$out" "play cue=CrowdLow sound=1 slot=7" stage
has "$out" "play cue=CrowdCheer sound=4 slot=7" stage
first=$(grep -m1 '^volume cue=CrowdLow' <<<"$out")
[ "$first" = "volume cue=CrowdLow value=0.0800" ] || fail "first loop volume: $first"
has "$out" "volume cue=CrowdHi value=1.0000" stage
if command -v sox >/dev/null; then
    quiet=$(level "$T/stage.wav" 0 0.09)
    full=$(level "$T/stage.wav" 1.3 0.5)
    awk -v q="$quiet" -v f="$full" 'BEGIN { exit !(q == "-inf" || q < -80) || !(f > -30) }' ||
        fail "stage levels: $quiet before, $full after"
fi

# Faders from the command tree.
run fader "0 cli Audio.Mixingdesk.FaderSetValue Crowd 0.5" "100 MatchStageEvent stage=1 substage=0" \
    "300 cli Audio.Mixingdesk.FaderSetValue M-MUS -0.2" "600 cli Audio.Mixingdesk.FaderSetValue M-MUS 1.7" \
    "1800 cli Audio.Mixingdesk.FaderMute Crowd 1" "2200 cli Audio.Mixingdesk.FaderMute Crowd 0"
has "$out" "volume cue=CrowdLow value=0.5000" fader
has "$out" "chan M-MUS mixed=0.0000" fader
has "$out" "chan M-MUS mixed=1.0000" fader
has "$out" "volume cue=CrowdLow value=0.0000" mute
[ "$(grep -c '^volume cue=CrowdLow value=0.5000' <<<"$out")" -ge 2 ] || fail "unmuted"
if command -v sox >/dev/null; then
    run whole "100 MatchStageEvent stage=1 substage=0"
    run half "0 cli Audio.Mixingdesk.FaderSetValue Crowd 0.5" "100 MatchStageEvent stage=1 substage=0"
    a=$(level "$T/whole.wav" 1.5 0.25)
    b=$(level "$T/half.wav" 1.5 0.25)
    awk -v a="$a" -v b="$b" 'BEGIN { d = a - b; exit !(d > 5.7 && d < 6.3) }' || fail "half fader: $a vs $b dB"
fi

# Pause ramps the crowd out over a second of game time; held game time moves nothing.
run pause "100 MatchStageEvent stage=1 substage=0" "2000 pause 1" "4000 pause 0"
has "$out" "chan Crowd mixed=0.0000" pause
[ "$(sed -n '/^line 2 /,/^line 3 /p' <<<"$out" | grep -c '^chan Crowd ')" -ge 10 ] || fail "pause ramp"
run hold "100 MatchStageEvent stage=1 substage=0" "1990 hold 3000" "2000 pause 1"
held=$(sed -n '/^frame=52 /,/^frame=124 /p' <<<"$out" | grep -c '^chan \|^volume ' || true)
[ "$held" -eq 0 ] || fail "changes while the clock stood: $held"

# Goals: the timed cues count from the desk clock; after the decisive phase a goal is silent.
EXTRA="--seconds 6" run goal "100 GoalScoredEvent team=0"
has "$out" "play cue=cGoalExplosion sound=2 slot=8" goal
has "$out" "play cue=cGoalHorn sound=1 slot=8" goal
has "$out" "play cue=cGoalCheer sound=8 slot=7" goal
# Both fade out after fade-in 250 + hold 4000 ms, over their delays (404 and 200 ms).
# The desk clock at the goal is 80: both start fading at 4400 and read 0.6 and 0.802 at 4480.
has "$(grep -A3 '^desk t=4480' <<<"$out")" "chan cGoalCheer mixed=0.6000" "cheer fade"
has "$(grep -A3 '^desk t=4480' <<<"$out")" "chan cGoalHorn mixed=0.8020" "horn fade"
has "$out" "chan cGoalHorn mixed=0.0000" goal
hasnt "$out" "CrowdDrums" goal
run goal1 "100 GoalScoredEvent team=1"
has "$out" "play cue=CrowdDrums" goal1
hasnt "$out" "cGoalCheer" goal1
run ended "100 MatchProgressEvent kind=1" "500 GoalScoredEvent team=0" "900 MatchResetEvent reset=0" \
    "1000 GoalScoredEvent team=1"
[ "$(sed -n '/^line 2 /,/^line 3 /p' <<<"$out" | grep -c '^play ')" -eq 0 ] || fail "goal after the end"
has "$out" "play cue=CrowdDrums" ended

# Ducking for speech and for the interface's sounds.
run duck "100 SpeechStreamEvent state=1" "600 SpeechStreamEvent state=2" "1200 HudSoundEvent code=1"
has "$out" "chan Crowd mixed=0.7500" duck

# The bank table.
F="$T/d/audio/cats/banks.fat"
out=$("$A" fat "$F" 'Crowd\crowd.sdt' 'crowd/CROWD.SDT' 'crowd.sdt' 'gui.sdt' 'Gui/gui.sdt')
[ "$(sed -n 1p <<<"$out" | cut -d' ' -f3-)" = "$(sed -n 2p <<<"$out" | cut -d' ' -f3-)" ] || fail "fat: $out"
has "$out" "resolve path=gui.sdt none" "bare names look in the first folder only"
hasnt "$out" "resolve path=Gui/gui.sdt none" fat
head -c 30 "$F" >"$T/cut.fat"
set +e
"$A" fat "$T/cut.fat" x 2>"$T/err"; s=$?
set -e
[ $s -eq 1 ] && grep -q "cut.fat: refused: directory past the end" "$T/err" || fail "cut table: $s"

# The commentary: a goal's lines, picked by the sequencer and streamed between the stream's states.
M="0 datastore 0x0131D63E 0"
run goal "$M" "0 MatchStartEvent mode=0" "1000 GoalScoredEvent team=0 score0=10 score1=0 kind=0 scorer=2"
has "$out" "speech request event=4 args=0x00000002,0x00000004,0x00000004,0x00000004" goal
has "$out" "speech filter type=4 pass=1" goal
has "$out" "speech line header=MCg_Goal.hdr offset=0 type=4" goal
has "$out" "speech queue file=audio\SpeechData\dat.dat offset=" goal
has "$out" "speechstream state=1" goal
has "$out" "speechstream state=2" goal
grep -q "speech_requests=[1-9][0-9]* lines=[1-9]" <<<"$out" || fail "goal: the speech figures"
# The request's masks pick the line: the first goal says the first-goal line (situation 1), and a
# goal of the second team (side code 1) its own line, never the first team's.
has "$out" "speech line header=MCnGoalF.hdr offset=0 type=15" "first goal"
run away "$M" "0 MatchStartEvent mode=0" "1000 GoalScoredEvent team=1 score0=0 score1=10 kind=0 scorer=2"
has "$out" "speech request event=4 args=0x00000001," away
has "$out" "speech line header=MCp_Goal.hdr offset=0 type=4" away
hasnt "$out" "header=MCg_Goal.hdr" away
# Every speech event's line is chosen by its request's masks: each case says the first header and
# never the second (the chance rules let the line at 500 ms through).
lines() { # NAME WANT NOT SCRIPT-LINE...
    local name=$1 want=$2 not=$3
    shift 3
    run "$name" "$M" "0 MatchStartEvent mode=0" "$@"
    has "$out" "speech line header=$want " "$name"
    hasnt "$out" "header=$not " "$name"
}
P="500 PassFlightEvent player=0 receiver=0 from=0,0,0"
lines save MCgSave.hdr MCaItrpt.hdr "500 BallTouchEvent player=0 interception=0"
lines interception MCaItrpt.hdr MCgSave.hdr "500 BallTouchEvent player=1 interception=1"
lines longpass MCgxPass.hdr MCg_Pass.hdr "$P to=0,0,40"
lines shortpass MCg_Pass.hdr MCgxPass.hdr "$P to=40,0,0"
lines won MC_pnts.hdr MCt_pos1.hdr "500 PossessionEvent player=0 won=1 changed=1"
lines wonaway MCt_pos1.hdr MC_pnts.hdr "500 PossessionEvent player=1 won=1 changed=1"
lines keptaway MCt_pos3.hdr MCt_pos2.hdr "500 PossessionEvent player=1 won=1 changed=0"
lines pickup MCgSzone.hdr MCnSzone.hdr "500 PossessionEvent player=0 won=0"
lines ramball MCg_Ramo.hdr MCn_Ramo.hdr "500 RamballHitEvent player=1"
lines small MC_SekSl.hdr MC_SekCl.hdr "500 GlintetGrabEvent result=6 player=0"
lines intro Int_CC.hdr intteamb.hdr "500 trigger SPEECH_MCX01INTROV3 on=1"
has "$out" "speech line header=Intro.hdr " intro
EXTRA="--stadium MatchCom" lines abroad intteama.hdr Intro.hdr "500 trigger SPEECH_MCX01INTROV3 on=1"
lines rare UNLK.hdr CS.hdr "100 AudioNotifyEvent code=12" "500 FESpeechEventB k=2 card=3"
lines common CS.hdr UNLK.hdr "100 AudioNotifyEvent code=12" "500 FESpeechEventB k=2 card=1"
run fe "$M" "0 MatchStartEvent mode=0" "100 AudioNotifyEvent code=12" "200 FESpeechEventB k=2 card=3"
has "$out" "speech request event=11 a=0 b=1 args=0x00000002,0x00000004,0x00000020" fe
has "$out" "music play track=FE" fe

# Music: the match track from the kick-off, events from goals and the duel, the fader's volume.
EXTRA="--seconds 8" run music "$M" "0 MatchStartEvent mode=0" "200 KickOffActorEvent" \
    "400 GoalScoredEvent team=0 score0=10 score1=20 kind=0" "600 GoalScoredEvent team=1 score0=10 score1=30 kind=0" \
    "800 GoalScoredEvent team=0 score0=30 score1=30 kind=0" "1000 GlintetGrabEvent result=9" \
    "1200 GoalScoredEvent team=0 score0=40 score1=30 kind=0" "1400 GlintetGrabEvent result=8" \
    "1600 cli Audio.Mixingdesk.FaderSetValue Music 0.5"
has "$out" "music play track=INT" music
[ "$(grep '^music event=' <<<"$out" | tr '\n' ' ')" = \
    "music event=0 result=0 music event=5 result=0 music event=6 result=0 music event=7 result=0 music event=13 result=0 " ] ||
    fail "music events: $(grep '^music event=' <<<"$out" | tr '\n' ' ')"
[ "$(grep '^music volume=' <<<"$out" | tail -1)" = "music volume=50" ] || fail "music volume"

# Interface and animation sounds.
run gui "100 AudioNotifyEvent code=1" "100 AudioNotifyEvent code=1" "140 AudioNotifyEvent code=2" \
    "180 AudioNotifyEvent code=3" "220 AudioNotifyEvent code=4" "300 HudSoundEvent code=7 word2=4"
[ "$(grep -c '^play cue=GenGUI sound=61' <<<"$out")" -eq 4 ] || fail "GenGUI plays"
[ "$(grep -c '^stop cue=GenGUI' <<<"$out")" -eq 1 ] || fail "the fourth GenGUI stops the first"
hasnt "$out" "play cue=HudButton" gui
B="1000 trigger CHASER_BOOST"
run anim "100 trigger CHASER_THROW on=1" "200 trigger CHASER on=1" "$B" "$B" "$B" "$B" "$B" "$B" "$B" "$B" "$B"
has "$out" "play cue=animSound sound=6 slot=23" anim
[ "$(grep -c "^play cue=animSound sound=5" <<<"$out")" -eq 8 ] || fail "anim: eight of nine boosts"

# Wrong use.
set +e
"$A" game --data "$T/d" --script "$T/empty.txt" --out "$T/x.wav" --frame 7 2>"$T/err"; s1=$?
printf '100 GoalScoredEvent team=x\n' >"$T/bad.txt"
"$A" game --data "$T/d" --script "$T/bad.txt" --out "$T/x.wav" 2>"$T/err2"; s2=$?
"$A" game --data "$T/d" --script "$T/none.txt" --out "$T/x.wav" 2>"$T/err3"; s3=$?
printf '0 datastore 0x0131D63E\n' >"$T/store.txt"
"$A" game --data "$T/d" --script "$T/store.txt" --out "$T/x.wav" 2>"$T/err4"; s4=$?
set -e
[ $s1 -eq 2 ] && [ "$(wc -l <"$T/err")" -eq 1 ] || fail "--frame 7: $s1"
[ $s2 -eq 1 ] && grep -q "bad.txt: refused: line 1:" "$T/err2" || fail "malformed line: $s2 $(cat "$T/err2")"
[ $s3 -eq 1 ] || fail "missing script: $s3"
[ $s4 -eq 1 ] && [ "$(wc -l <"$T/err4")" -eq 1 ] && grep -q "store.txt: refused: line 1:" "$T/err4" ||
    fail "datastore without a value: $s4"
echo "audiotool game checks passed"
