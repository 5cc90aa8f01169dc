#!/bin/sh
# Checks of kvt-match from outside, one case per call: checks.sh CASE KVT-MATCH KVT-MKDATA.
# Each case prints what its CTest pattern matches.
case_name=$1
M=$2
K=$3
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT

case $case_name in
NoDataRoot)
    "$M" describe 2>&1
    echo "status=$?"
    ;;
NotAFolder)
    "$M" describe "$D/none" 2>&1
    echo "status=$?"
    ;;
DefaultData)
    "$K" "$D/kd" || exit 1
    "$M" describe "$D/kd" > "$D/out" 2>/dev/null
    s=$?
    O="$D/out"
    head -1 "$O"
    echo "types=$(grep '^player .* team=0 ' "$O" | sed 's/.* type=\([0-9]\) .*/\1/' | tr -d '\n')" \
        "$(grep '^player .* team=1 ' "$O" | sed 's/.* type=\([0-9]\) .*/\1/' | tr -d '\n')"
    echo "balls=$(grep '^ball ' "$O" | sed 's/.* type=\([0-9]*\) subtype=\([0-9]*\)/\1:\2/' | tr '\n' ' ' | sed 's/ $//')"
    echo "team0=$(grep '^team index=0' "$O" | sed 's/^team index=0 flag=1 //')"
    echo "team1=$(grep '^team index=1' "$O" | sed 's/^team index=1 flag=1 //')"
    echo "descs=$(grep -c '^desc ' "$O") players=$(grep -c '^desc .*kind=player .* team=[01] ' "$O")" \
        "balls=$(grep -c '^desc .*kind=ball' "$O")"
    grep '^formotion db=0' "$O"
    echo "tables=$(grep -c '^table db=0 .* count=1 .* bound=1$' "$O")"
    grep '^height map=0 row=8 ' "$O"
    echo "status=$s"
    ;;
PackedIsTheSame)
    "$K" "$D/kd" && "$K" --pack "$D/kp" || exit 1
    "$M" describe "$D/kd" > "$D/a" 2>/dev/null
    "$M" describe "$D/kp" > "$D/b" 2>/dev/null
    test -f "$D/kp/match/skyvo.ccd" && test ! -d "$D/kp/match/skyvo" && cmp "$D/a" "$D/b" && echo same
    ;;
TeamSwitch)
    "$K" --autoexec 'Kernel.Teams 1 Japan' "$D/kj" || exit 1
    "$M" describe "$D/kj" 2>/dev/null | grep '^team index=1'
    ;;
MissingTeamFile)
    "$K" "$D/kd" || exit 1
    rm "$D/kd/Teams/Dunmarsh/teamdescription.txt"
    "$M" describe "$D/kd" > "$D/o" 2>/dev/null
    s=$?
    grep '^team index=1' "$D/o"
    echo "players=$(grep -c 'kind=player' "$D/o")"
    echo "status=$s"
    ;;
MalformedTeamFile)
    "$K" "$D/kd" || exit 1
    printf '< TEAM >\r\n{\r\nNAME = BROKEN\r\nGLINTET_COST_UBER = nan\r\n< CHARACTER TYPE\r\n' \
        > "$D/kd/Teams/Arden/teamdescription.txt"
    "$M" describe "$D/kd" > "$D/o" 2> "$D/e"
    s=$?
    grep -q 'DescriptionFiles::ParseTeamDesc WARNING a number that is not finite reads 0' "$D/e" && echo warned
    grep '^team index=0' "$D/o"
    echo "status=$s"
    ;;
FullMatch)
    "$K" "$D/kd" || exit 1
    "$M" run "$D/kd" --seed 1 --ticks 300 > "$D/o" 2>/dev/null
    s=$?
    head -1 "$D/o" | sed 's/hash=[0-9a-f]\{16\}$/hash=H/'
    # Every tick raises the attacking team's notice, both teams' bar notices and two carrier
    # notices, the bars, its five display events and one TouchEvent per touch listed.
    "$M" run "$D/kd" --seed 1 --ticks 300 --events > "$D/e" 2>/dev/null
    echo "ticks=$(awk '/^tick=/{if (t) print n, c; t=$1; n=$4; c=0; next} /^end /{if (t) print n, c; t=""}
                       t && /^event name=TouchEvent$/{c++}' "$D/e" |
        awk '$1 == "events=" 13 + $2' | wc -l)"
    touches=$(grep -c '^event name=TouchEvent$' "$D/e")
    grep '^end ' "$D/o"
    last=$(grep '^tick=300 ' "$D/o" | sed 's/.*hash=//')
    total=$(grep '^summary ' "$D/o" | sed 's/.* events=\([0-9]*\) .*/\1/')
    grep '^summary ' "$D/o" | sed "s/hash=$last\$/hash=TICK300/" | sed "s/events=[0-9]*/events=$((total - touches))+touches/"
    echo "touches=$touches"

    echo "lines=$(wc -l < "$D/o") status=$s"
    ;;
Repeatable)
    "$K" "$D/kd" && "$K" --pack "$D/kp" || exit 1
    "$M" run "$D/kd" --ticks 120 --events --poses > "$D/a" 2>/dev/null
    "$M" run "$D/kd" --ticks 120 --events --poses > "$D/b" 2>/dev/null
    "$M" run "$D/kp" --ticks 120 --events --poses > "$D/c" 2>/dev/null
    "$M" run "$D/kd" --ticks 120 --seed 2 --events --poses > "$D/d" 2>/dev/null
    cmp -s "$D/a" "$D/b" && cmp -s "$D/a" "$D/c" && echo same
    a1=$(grep '^tick=1 ' "$D/a" | sed 's/.*hash=//')
    d1=$(grep '^tick=1 ' "$D/d" | sed 's/.*hash=//')
    # The teams stand on their start lines, so the seed moves nothing in the world.
    test "$a1" = "$d1" && echo "seed 2 the same at tick 1"
    test "$(head -1 "$D/a" | sed 's/seed=1 //')" = "$(head -1 "$D/d" | sed 's/seed=2 //')" && echo "same start"
    ;;
OutputOptions)
    "$K" "$D/kd" || exit 1
    echo "summary=$("$M" run "$D/kd" --summary 2>/dev/null | wc -l)"
    "$M" run "$D/kd" --every 100 --ticks 300 2>/dev/null | grep '^tick=' | sed 's/ step.*//' | tr '\n' ' '
    echo
    "$M" run "$D/kd" --every 100 --ticks 300 --dump > "$D/dump" 2>/dev/null
    echo "entities=$(grep -c '^entity slot=[0-9]* kind=[0-9] state=-\{0,1\}[0-9]* words=[0-9a-f]\{8\},[0-9a-f]\{8\},[0-9a-f]\{8\} pos=[-0-9.]*,[-0-9.]*,[-0-9.]* bits=[0-9a-f,]*$' "$D/dump")"
    python3 "$(dirname "$0")/check_run_hash.py" "$D/dump"
    "$M" run "$D/kd" --ticks 4 --events > "$D/ev" 2>/dev/null
    awk '/^tick=/{if (t) print l; t=1; l=""; next} /^end /{if (t) print l; t=0} t && /^event /{l=l " " substr($2, 6)}' "$D/ev" | sort | uniq -c | sed 's/^ *//'
    ;;
ChallengeStandIn)
    "$K" "$D/kd" || exit 1
    "$M" run "$D/kd" --mode 1 --ticks 10 2>/dev/null | grep -v '^end' | sed 's/.*\(entities=[0-9]*\).*/\1/' | sort | uniq -c | sed 's/^ *//'
    ;;
RefusedMode)
    "$K" "$D/kd" || exit 1
    "$M" run "$D/kd" --mode 7 --ticks 2 > "$D/o" 2> "$D/e"
    s=$?
    grep -c 'CGameplay::OnMatchStart WARNING no match mode for mode 7' "$D/e"
    sed 's/hash=.*//' "$D/o"
    echo "status=$s"
    ;;
RunWrongUse)
    "$K" "$D/kd" || exit 1
    for a in "--ticks 1000001" "--ticks -1" "--seed 4294967296" "--every 0" "--mode x" "--seed" "--bogus"; do
        "$M" run "$D/kd" $a > /dev/null 2> "$D/e"
        echo "$a: $? $(wc -l < "$D/e")"
    done
    "$M" run "$D/none" 2>&1
    echo "status=$?"
    ;;
PitchQueries)
    "$K" "$D/kd" || exit 1
    "$M" pitch "$D/kd" height 0,0,0 clamp 90,30,0 clamp 0,30,0 halflength collide 0 0 0,0,40 \
        sweep 0 88,20,0 10,0,0 collide -1 0 0,0,0 2>/dev/null | sed 's/^item type=\([0-9]\) .* distance=\([^ ]*\) .*/item \1 \2/'
    echo "status=$?"
    "$M" pitch "$D/kd" --exec 'Pitch.Scale 2' halflength exec 'Pitch.Collision.Line 10 1 0 0 0' \
        exec 'Pitch.DefaultHeightMap 3' 2> "$D/e"
    grep -c '^Unable to find collision item 10$' "$D/e"
    grep -c '^Height map index 3 out of range$' "$D/e"
    "$M" pitch "$D/kd" frobnicate 2>&1
    echo "status=$?"
    "$M" pitch "$D/kd" 2>&1
    echo "status=$?"
    "$M" pitch "$D/none" halflength 2>&1
    echo "status=$?"
    ;;
Bodies)
    "$K" "$D/kd" || exit 1
    # One rider flies 48 ticks; the 14 riders and, posed from their beaters, the 4 bats publish.
    printf '@1 5 move 48 40,20,10\n' > "$D/c"
    "$M" run "$D/kd" --seed 1 --ticks 60 --dump --poses --commands "$D/c" > "$D/o" 2>/dev/null
    echo "poses=$(grep -c '^poses bound=15 published=18 hash=[0-9a-f]\{16\}$' "$D/o")" \
        "hashes=$(grep '^poses' "$D/o" | sed 1d | sed 's/.*hash=//' | uniq | wc -l)"
    python3 "$(dirname "$0")/check_bodies.py" "$D/o"
    ;;
BodiesOffset)
    # The AnimCtrl group is live in the match: the riders' roots stand 2 below their placements.
    "$K" "$D/kd" || exit 1
    "$M" run "$D/kd" --seed 1 --ticks 30 --dump --poses --exec 'AnimCtrl.MODEL_OFFSET_Y -2' > "$D/o" 2>/dev/null
    python3 "$(dirname "$0")/check_bodies.py" "$D/o" 2
    ;;
Scripted)
    # Positions of scripted moves after given ticks: slot and tick, then the entity's position.
    "$K" "$D/kd" || exit 1
    at() { awk -v s="$2" -v t="$3" '/^tick=/{k=substr($1, 6)} /^entity /&& $2 == "slot=" s && k == t {print $6}' "$1"; }
    run() { printf "$1" > "$D/c"; "$M" run "$D/kd" --idle --dump --ticks 26 --commands "$D/c" > "$D/o" 2>/dev/null; }
    run '@1 5 place -20,20,0\n@2 5 move 24 24,20,10 vel=1 endvel=0,0,12 fromvel=12,0,0\n'
    echo "curve $(at "$D/o" 5 13) $(at "$D/o" 5 25)"
    run '@1 5 place 80,20,0\n@2 5 move 1 85,20,0\n@1 6 place 88,20,0\n@2 6 move 1 98,20,0\n@1 8 place 88,20,0\n@2 8 move 1 98,20,0\n@1 12 place 88,20,0\n@2 12 move 1 98,20,0\n@1 4 place 88,20,0\n@2 4 move 1 92,20,0 highlight\n@1 14 place -88,20,0\n@2 14 move 1 -92,20,0\n'
    echo "collide $(at "$D/o" 5 2) $(at "$D/o" 6 2) $(at "$D/o" 8 2) $(at "$D/o" 12 2) $(at "$D/o" 4 2) $(at "$D/o" 14 2)"
    for m in 'move 24 24,10,0' 'move 24 24,10,0 style=1' 'move 24 24,10,0 arc fromvel=24,12,0'; do
        run "@1 0 place 0,10,0\n@2 0 $m\n"
        printf 'ball %s ' "$(at "$D/o" 0 13)"
    done
    run '@1 0 place 0,10,0\n@2 0 hover 48\n'
    printf 'hover %s ' "$(at "$D/o" 0 26)"
    run '@1 0 place 0,10,0\n@2 0 ballistic 24 6,12,0\n'
    printf 'ballistic %s ' "$(at "$D/o" 0 14)"
    run '@1 5 place 10,20,0\n@2 5 orbit 24 0,0,0 1.5707963\n'
    echo "orbit $(at "$D/o" 5 25)"
    run '@1 1 fieldbits 1 0 40400000\n@2 1 field 24 0 5\n@1 13 place -100,20,0\n@2 13 move 24 -100,20,10 orient=1 endyaw=90 dur=12\n'
    echo "field $(awk '/^tick=13 /{k=1} k && /^entity slot=1 /{print $5; exit}' "$D/o") marker $(at "$D/o" 13 13) $(at "$D/o" 13 25)"
    ;;
Records)
    "$K" "$D/kd" || exit 1
    "$M" run "$D/kd" --ticks 1 --records > "$D/o" 2>/dev/null
    awk '/^tick=1 /{k=1} k' "$D/o" > "$D/t"
    echo "flyers=$(grep -c '^flyer ' "$D/t") roles=$(grep '^flyer ' "$D/t" | sed 's/.* role=\([0-9]\) .*/\1/' | tr -d '\n')" \
        "seekers=$(grep '^flyer ' "$D/t" | grep -vc 'seeker=-1 ')" "highlighted=$(grep '^flyer ' "$D/t" | grep 'highlight=1 ' | sed 's/ desc.*//' | tr '\n' ' ')"
    echo "balls=$(grep '^ball ' "$D/t" | sed 's/.* role=\([0-9]\) .*/\1/' | tr -d '\n') bats=$(grep -c '^bat ' "$D/t")"
    grep '^target ' "$D/t" | sed 's/ a=.*//'
    ;;
Touches)
    "$K" "$D/kd" || exit 1
    for x in 1.5 1.49; do
        printf '@1 5 place %s,0,0\n' "$x" > "$D/c"
        "$M" run "$D/kd" --idle --events --ticks 5 --commands "$D/c" 2>/dev/null > "$D/o"
        echo "at $x: $(grep -c '^event name=TouchEvent$' "$D/o")"
    done
    ;;
CommandsRefused)
    "$K" "$D/kd" || exit 1
    printf '@2 5 move\n' > "$D/c"
    "$M" run "$D/kd" --commands "$D/c" > "$D/o" 2> "$D/e"
    echo "status=$? start=$(grep -c '^start' "$D/o") lines=$(wc -l < "$D/e")"
    sed "s|$D/c|FILE|" "$D/e"
    "$M" run "$D/kd" --commands "$D/none" > /dev/null 2>&1
    echo "missing=$?"
    "$M" run "$D/kd" --commands 2>&1
    echo "status=$?"
    ;;
ActRefused)
    # Bad action lines, refused whole before the start line: by their words, then by the match's
    # entities once it has started; a missing file, and --act without FILE.
    "$K" "$D/kd" || exit 1
    for line in '@1 99 pass 6 0,0,0 5' '@1 5 fly' '@0 5 lunge 3' '@1 5 pass 6 0,0 5' \
        '@1 5 intercept 16 1,2,3 0' '@1 5 block 3 10' '@1 5 shot 0 5 special special' \
        '@1 0 intercept 16 1,2,3 5' '@1 5 intercept 1 1,2,3 5'; do
        printf '# an action\n\n%s\n' "$line" > "$D/F"
        "$M" run "$D/kd" --idle --act "$D/F" > "$D/o" 2> "$D/e"
        echo "$? $(wc -c < "$D/o") $(wc -l < "$D/e") $(sed "s|$D/F|F|" "$D/e")"
    done
    "$M" run "$D/kd" --act "$D/none" > /dev/null 2>&1
    echo "missing=$?"
    "$M" run "$D/kd" --act 2>&1
    echo "status=$?"
    ;;
ActQueued)
    # An intercept from tick 2: the queued lines of its tick, as slot:type:window, and the ball's
    # new holder after the window.
    "$K" "$D/kd" || exit 1
    printf '@2 5 intercept 16 5,20,5 8\n' > "$D/F"
    "$M" run "$D/kd" --idle --kickoff give:1 --act "$D/F" --queued --ticks 10 --events > "$D/o" 2>/dev/null
    echo "status=$? $(awk '/^queued/{split($3, s, "="); split($4, y, "="); split($6, a, "="); split($7, b, "=");
        printf "%s:%s:%s-%s ", s[2], y[2], a[2], b[2]}' "$D/o")"
    echo "ticks=$(grep '^queued' "$D/o" | grep -v -c '^queued tick=2 ')"
    awk '/^tick=/{t=$1} /PossessionEvent/{print t}' "$D/o" | tail -1
    ;;
ActPlans)
    # A pass, a shot, a tackle the mode resolves and a beater's block, each from tick 2: the
    # ball's queued windows of the pass, the goal's tick, the tackle's pose and a block's rebound.
    "$K" "$D/kd" || exit 1
    printf '@1 5 place 0,20,0\n@1 6 place 10,20,10\n@2 15 place 40,3,25\n@2 1 place 0,20,0\n@2 8 place 0,20,0\n' > "$D/c"
    printf '@2 5 pass 6 12,22,8 20\n' > "$D/a"
    "$M" run "$D/kd" --idle --queued --commands "$D/c" --act "$D/a" --ticks 2 > "$D/o" 2>/dev/null
    echo "pass $(awk '/^queued .*slot=0 /{split($4, y, "="); split($6, a, "="); split($7, b, "=");
        printf "%s:%s-%s ", y[2], a[2], b[2]}' "$D/o")"
    grep -o 'slot=6 type=1 .* vec=[^ ]*' "$D/o" | sed 's/ pos=[^ ]*//'
    printf '@2 5 shot 0 12\n' > "$D/a"
    "$M" run "$D/kd" --idle --act "$D/a" --ticks 14 --events > "$D/o" 2>/dev/null
    echo "goal $(awk '/^tick=/{t=$1} /GoalEvent/{print t}' "$D/o")"
    printf '@2 5 tackle 15 0,20,0 10\n' > "$D/a"
    "$M" run "$D/kd" --dump --commands "$D/c" --act "$D/a" --ticks 3 --events > "$D/o" 2>/dev/null
    echo "tackle $(awk '/^tick=/{t=$1} /^entity slot=(5|15) /{if (t == "tick=3") printf "%s %s ", $2, $6}
        /MoveStartEvent/{printf "%s ", t}' "$D/o")"
    printf '@2 8 block 1 10\n' > "$D/a"
    "$M" run "$D/kd" --idle --queued --commands "$D/c" --act "$D/a" --ticks 2 > "$D/o" 2>/dev/null
    echo "block $(grep '^queued .*slot=1 type=1 .*start=10 ' "$D/o" | grep -o 'vec=[^ ]*') $(grep -c 'type=13 .*struck=0' "$D/o")"
    ;;
ActMoves)
    # A rider's own moves from outside: the loop's segment ends and its hold of the height graph,
    # the recoil's end and the barge's request by side, the power shot's events, the defensive
    # flight's lock and finish on the marker (slot 23); the same run twice gives the same lines.
    "$K" "$D/kd" || exit 1
    printf '@1 5 place 0,20,0 yaw=90\n' > "$D/c"
    printf '@2 5 special 8\n' > "$D/F"
    "$M" run "$D/kd" --idle --dump --match --commands "$D/c" --act "$D/F" --ticks 37 > "$D/o" 2>/dev/null
    echo "loop=$(awk '/^tick=/{t=substr($1, 6)} /^entity slot=5 /{if (t == 8 || t == 15 || t == 22 || t == 37) printf "%s:%s ", t, $6}' "$D/o")"
    echo "$(awk '/^tick=2 /{f=1} f && /^match /{print $13; exit}' "$D/o")"
    printf '@2 5 place 0,20,0 vel=12,0,0\n@2 15 place 3,20,1\n' > "$D/c"
    printf '@2 5 recoil 10\n@12 5 barge 15 12\n' > "$D/F"
    "$M" run "$D/kd" --idle --dump --queued --commands "$D/c" --act "$D/F" --ticks 12 > "$D/o" 2>/dev/null
    echo "recoil=$(awk '/^tick=11 /{f=1} f && /^entity slot=5 /{print $6; exit}' "$D/o")" \
        "$(grep '^queued tick=2 slot=5 type=1 ' "$D/o" | sed 's/.*\(vec=[^ ]*\).*/\1/')"
    echo "barge=$(grep '^queued tick=12 slot=5 type=20 ' "$D/o" | sed 's/.* request=//')"
    printf '@1 5 place -120,20,0\n' > "$D/c"
    printf '@2 5 powershot\n@3 15 flight start\n@4 15 flight steer 1,0,0\n@20 15 flight steer 1,0,0\n' > "$D/F"
    printf '@21 15 flight advance 0.7\n@22 15 flight advance 0.7\n@30 15 flight finish\n' >> "$D/F"
    for run in a b; do
        "$M" run "$D/kd" --idle --events --dump --queued --commands "$D/c" --act "$D/F" --ticks 31 > "$D/$run" 2>/dev/null
    done
    cmp -s "$D/a" "$D/b" && echo same
    echo "shot=$(awk '/^tick=/{t=$1} /^event name=(MoveStart|SpecialMove|Shot)Event/{if (t == "tick=2") printf "%s ", substr($2, 6)}' "$D/a")"
    echo "flight=$(awk '/^tick=/{t=substr($1, 6)} /^event name=SpecialMoveEvent/{printf "%s ", t}' "$D/a")" \
        "marker=$(awk '/^tick=31 /{f=1} f && /^entity slot=23 /{print substr($5, 7); exit}' "$D/a")"
    ;;
CarrierFlies)
    # A human carrier flown from the stick (full left from tick 1, released at tick 101): the
    # chains of both teams, the speed's rise toward 19 along -x and its 5 % decay;
    # then the same run against a team left without players.
    "$K" "$D/kd" || exit 1
    printf '1 0 0 -1 0 0 000000000\n101 0 0 0 0 0 000000000\n' > "$D/F"
    "$M" run "$D/kd" --store 0x74FD59E6:32=1 --kickoff give:0 --input "$D/F" --ticks 160 --dump --teams \
        > "$D/o" 2>/dev/null || echo "status=$?"
    echo "team0 $(grep '^team index=0' "$D/o" | tail -n +3 | grep -o 'current=[0-9]* \|states=[^ ]*\|rope=[^ ]*' | sort -u | tr -d '\n')"
    echo "team1 $(grep '^team index=1' "$D/o" | tail -n +3 | grep -o 'states=[^ ]*' | sort -u)"
    awk '/^tick=/{t=$1; sub("tick=", "", t)}
         /^entity slot=6 /{split($6, p, /[=,]/); if (t > 1) { dx = (p[2] - x) * 24; dz = (p[4] - z) * 24;
             v = sqrt(dx * dx + dz * dz); if (v > 19.05) fast = 1; if (dx > 0.05) wrong = 1;
             if (t == 100) v100 = v; if (t == 130) v130 = v; if (t == 131) v131 = v } x = p[2]; z = p[4] }
         END { printf "v100=%s fast=%d wrong=%d decay=%s\n", (v100 > 18.8 && v100 < 18.96) ? "ok" : v100,
             fast, wrong, (v131 / v130 > 0.94 && v131 / v130 < 0.96) ? "ok" : v131 / v130 }' "$D/o"
    rm "$D/kd/Teams/Dunmarsh/teamdescription.txt"
    "$M" run "$D/kd" --store 0x74FD59E6:32=1 --kickoff give:0 --input "$D/F" --ticks 120 --summary > /dev/null 2>&1
    echo "alone=$?"
    ;;
KeeperKickOff)
    # The keeper's kick-off: the keeper is current from tick 1, its machine waits out the spot
    # command of tick 1 and then flies it as the carrier, at the height it started at.
    "$K" "$D/kd" || exit 1
    printf '1 0 0 -1 0 0 000000000\n101 0 0 0 0 0 000000000\n' > "$D/F"
    "$M" run "$D/kd" --store 0x74FD59E6:32=1 --kickoff keeper --input "$D/F" --ticks 30 --dump --teams \
        > "$D/o" 2>/dev/null || echo "status=$?"
    grep '^team index=0' "$D/o" | sed -n '2,3p' | grep -o 'current=[0-9]* \|states=[^ ]*' | tr -d '\n'
    echo
    echo "later $(grep '^team index=0' "$D/o" | tail -n +4 | grep -o 'current=[0-9]* \|states=[^ ]*' | sort -u | tr -d '\n')"
    # The height is the 18th word of the placement's bits.
    echo "heights=$(grep '^entity slot=4 ' "$D/o" | sed 's/.*bits=//' | cut -d, -f18 | sort -u | wc -l)"
    ;;
FlightRepeatable)
    # The carrier's flight gives the same output twice and on packed data; the stick turned to
    # the right changes every tick's hash from tick 2 on and nothing before.
    "$K" "$D/kd" && "$K" --pack "$D/kp" || exit 1
    printf '1 0 0 -1 0 0 000000000\n101 0 0 0 0 0 000000000\n' > "$D/F"
    printf '1 0 0 1 0 0 000000000\n101 0 0 0 0 0 000000000\n' > "$D/R"
    for run in "kd F a" "kd F b" "kp F c" "kd R d"; do
        set -- $run
        "$M" run "$D/$1" --store 0x74FD59E6:32=1 --kickoff give:0 --input "$D/$2" --ticks 160 --dump --teams \
            > "$D/$3" 2>/dev/null
    done
    cmp -s "$D/a" "$D/b" && cmp -s "$D/a" "$D/c" && echo same
    grep '^start \|^tick=' "$D/a" > "$D/ha"
    grep '^start \|^tick=' "$D/d" > "$D/hd"
    echo "equal=$(paste -d' ' "$D/ha" "$D/hd" | awk '$NF == $(NF / 2) {n++} END {print n + 0}')" \
        "first=$(paste -d' ' "$D/ha" "$D/hd" | awk '$NF != $(NF / 2) {print $1; exit}')"
    ;;
TeamLineUp)
    # The teams' lines, the start line's positions and forwards, and team 0's spots of sets 0 and 1.
    "$K" "$D/kd" || exit 1
    "$M" run "$D/kd" --ticks 1 --dump --teams --events > "$D/o" 2>/dev/null
    grep '^team ' "$D/o" | sed 's/ delay=.*//'
    awk '/^tick=/{exit} /^entity slot=(4|5|6|7|8|9|10|11|12|14|22) /{print $2, $6}' "$D/o" | sed 's/,[-0-9.]*,/,Y,/' | tr '\n' ' '
    echo
    # Each y is the height map's there, as the pitch query gives it.
    q=""; for t in 0 1; do for p in 0 1 2 3 4 5 6; do q="$q height $((20 - 40 * t)),0,$((5 * p))"; done; done
    "$M" pitch "$D/kd" $q 2>/dev/null | sed 's/.* value=//' > "$D/h"
    awk '/^tick=/{exit} /^entity slot=(4|5|6|7|8|10|12|14|15|16|17|18|20|22) /{split($6, p, /[=,]/); print p[3]}' "$D/o" > "$D/y"
    python3 -c 'import sys; h=[float(x) for x in open(sys.argv[1])]; y=[float(x) for x in open(sys.argv[2])]; print("heights", "agree" if len(h) == len(y) == 14 and all(abs(a - b) < 0.0006 for a, b in zip(h, y)) else "differ")' "$D/h" "$D/y"
    grep '^spot team=0 .* set=[01] ' "$D/o" | sed 's/spot team=0 slot=//; s/ valid=1//' | tr '\n' ' '
    echo
    echo "fwd=$(grep '^spot ' "$D/o" | sed 's/.* fwd=//' | sort | uniq -c | sed 's/^ *//' | tr '\n' ' ')"
    awk '/^tick=1 /{t=1; next} t && /^event /{print substr($2, 6)}' "$D/o" | head -4 | tr '\n' ' '
    echo
    ;;
WhoPlays)
    "$K" "$D/kd" || exit 1
    for v in 1 2 3 none; do
        s=""; test "$v" = none || s="--store 0x74FD59E6:32=$v"
        echo "$v: $("$M" run "$D/kd" --ticks 0 --teams $s 2>/dev/null | grep '^team ' | sed 's/ atstart.*//; s/team index=//' | tr '\n' ' ')"
    done
    ;;
ControlInput)
    "$K" "$D/kd" && "$K" --pack "$D/kp" || exit 1
    printf '1 0  0 0   0 0 001000000\n3 0 -1 0   0 0 001000000 # forward\n\n6 0  0 0.6 0 0 000000001\n8 0  0 0   0 0 000000000\n' > "$D/f"
    "$M" run "$D/kd" --store 0x74FD59E6:32=1 --controls --events --ticks 8 --input "$D/f" > "$D/a" 2>/dev/null
    "$M" run "$D/kd" --store 0x74FD59E6:32=1 --controls --events --ticks 8 --input "$D/f" > "$D/b" 2>/dev/null
    "$M" run "$D/kp" --store 0x74FD59E6:32=1 --controls --events --ticks 8 --input "$D/f" > "$D/c" 2>/dev/null
    cmp -s "$D/a" "$D/b" && cmp -s "$D/a" "$D/c" && echo same
    grep '^control team=0 ' "$D/a" | sed 's/control team=0 //'
    echo "team1=$(grep '^control team=1 ' "$D/a" | sort -u | wc -l) $(grep -c '^control team=1 .*=0.0000,0.0000,0.0000 .*=0.0000,0.0000,0.0000 .*=0.0000,0.0000,0.0000 buttons=00000000000000000000 held2=0$' "$D/a")"
    echo "refused=$(awk '/^tick=/{t=substr($1, 6)} /^event name=PlayerActionEvent$/{print t}' "$D/a" | tr '\n' ' ')"
    ;;
SpecialGate)
    "$K" "$D/kd" || exit 1
    printf '1 0 0 0 0 0 000000110\n' > "$D/f"
    for s in "--store 0x1527016b:16=0,0,0,8" "--store 0x1527016b:16=0,0,0,7" ""; do
        "$M" run "$D/kd" --store 0x74FD59E6:32=1 $s --controls --ticks 1 --input "$D/f" 2>/dev/null |
            grep '^control team=0 ' | sed 's/.* buttons=//'
    done
    ;;
TeamRefusals)
    "$K" "$D/kd" || exit 1
    for a in "--store 0x74FD59E6:12=1" "--store zz" "--store 0x1:8=256" "--store 0x1:8=1 --store 0x1:16=2" "--input"; do
        "$M" run "$D/kd" $a > "$D/o" 2> "$D/e"
        echo "$a: $? $(wc -l < "$D/e") $(wc -c < "$D/o") $(cut -c1-11 "$D/e")"
    done
    for l in '1 2 0 0 0 0 000000000' '1 0 1.5 0 0 0 000000000' '1 0 0 0 0 0 00000000' '2 0 0 0 0 0 000000000\n1 0 0 0 0 0 000000000' '0 0 0 0 0 0 000000000'; do
        printf "$l\n" > "$D/f"
        "$M" run "$D/kd" --input "$D/f" > "$D/o" 2> "$D/e"
        echo "$? $(wc -c < "$D/o") $(sed "s|$D/f|F|" "$D/e")"
    done
    "$M" run "$D/kd" --input "$D/none" > "$D/o" 2>&1
    echo "missing=$?"
    ;;
MatchStart)
    # The start's events by name, the hoops, the match line after the start, the tick events.
    "$K" "$D/kd" || exit 1
    "$M" run "$D/kd" --ticks 3 --events --match > "$D/o" 2>/dev/null
    head -1 "$D/o" | sed 's/ hash=.*//'
    awk '/^tick=/{exit} /^event /{print substr($2, 6)}' "$D/o" | sort | uniq -c | sed 's/^ *//' | tr '\n' ' '
    echo
    grep '^hoop ' "$D/o"
    awk '/^tick=/{exit} /^match /' "$D/o" | cut -d' ' -f2-9
    echo "$(grep -c '^tick=[0-9]* .* events=13 ' "$D/o") ticks of 13"
    "$M" pitch "$D/kd" flight 0,0,0 2>/dev/null
    ;;
KickOff)
    # The kick-off cut-scene: its events, the teams on spot sets 1 and 2 at the flight height, the
    # ball carried by team 0's keeper; the hand-over to team 1's current player.
    "$K" "$D/kd" || exit 1
    "$M" run "$D/kd" --kickoff keeper --ticks 3 --dump --events --match > "$D/o" 2>/dev/null
    head -1 "$D/o" | sed 's/ hash=.*//'
    awk '/^tick=/{exit} /^event /{print substr($2, 6)}' "$D/o" | tail -8 | tr '\n' ' '
    echo
    awk '/^tick=/{exit} /^entity slot=(0|4|5|6|7|8|10|14|15|16|17|18|20) /{print $2, $4, $6}' "$D/o" | tr '\n' ' '
    echo
    q=""; for p in 91.5,0,3 70,0,-3.5 28,0,3.5 -91.5,0,3; do q="$q flight $p"; done
    "$M" pitch "$D/kd" $q 2>/dev/null | sed 's/.* value=//' | tr '\n' ' '
    echo
    grep '^match ' "$D/o" | sed 's/ scores.*phase=/ phase=/; s/ hold=.*//'
    awk '/^tick=/{t=substr($1, 6)} /^event name=BarStateEvent$/{print "bar state at", t}' "$D/o"
    # The bodies stand on the spots from tick 1, the keeper's with the ball in its hand.
    "$M" run "$D/kd" --kickoff keeper --ticks 3 --dump --poses > "$D/p" 2>/dev/null
    echo "keeper $(python3 "$(dirname "$0")/check_bodies.py" "$D/p")"
    "$M" run "$D/kd" --kickoff give:1 --ticks 2 --dump --events --match > "$D/g" 2>/dev/null
    echo "give: $(head -1 "$D/g" | sed 's/.* events=\([0-9]*\).*/\1/') $(grep -c '^event name=PossessionEvent$' "$D/g") $(grep '^match ' "$D/g" | head -1 | cut -d' ' -f3)"
    for v in give:2 both; do
        "$M" run "$D/kd" --kickoff $v > "$D/o" 2> "$D/e"
        echo "$v: $? $(wc -l < "$D/e") $(wc -c < "$D/o") $(cut -c1-11 "$D/e")"
    done
    ;;
Tune)
    "$K" "$D/kd" > /dev/null || exit 1
    T="$M tune $D/kd"
    $T --dump > "$D/d" 2>/dev/null
    echo "dump=$? groups=$(grep -c '^group ' "$D/d") vars=$(grep -c '^var ' "$D/d") cmds=$(grep -c '^cmd ' "$D/d")"
    grep -E '^var name=(Handling.MaxSpeed|Tackle.PivotSizeAngle|Passing.PassAI.WindUpBase|AI.UseNew) ' "$D/d"
    grep -E '^cmd name=(Pitch.Collision.Line|Formotions.TweakTime|AI.Control) ' "$D/d"
    grep -A1 '^group name=POSITIONS$' "$D/d" | tail -1 | cut -d' ' -f1-2
    $T --line Handling.MaxSpeed --line AI.UseNew --line Passing.PassAI.WindUpBase 2>/dev/null
    $T --start --line Passing.PassAI.WindUpBase 2>/dev/null | head -1
    $T --start --line 'AI.CLITeam 1' --line 'Passing.PassAI.ProbThrow 0.5' --dump Passing.PassAI.ProbThrow 2>/dev/null | head -1
    $T --start --line 'AI.CLITeam 1' --line 'Keeper.Mode 7' --line Keeper.Mode --line 'Score.AddToScore 1 10' \
        --line 'Score.AddToScore 1' 2>/dev/null | grep -v '^formation'
    $T --start --line 'Formotions.TweakTime DTD 2.0' --line 'Formotions.TweakTime dtd' \
        --line 'Formotions.TweakTime nosuch' 2>/dev/null | grep -v '^match'
    $T --line 'Formotions.TweakTime DTD' 2>/dev/null
    ;;
TuneScripts)
    "$K" "$D/kd" > /dev/null || exit 1
    printf 'Handling.MaxSpeed 20\r\nHandling.NoSuch 1\r\n' > "$D/a.cli"
    printf 'Handling.MaxSpeed abc\n' > "$D/b.cli"
    for f in a b; do
        "$M" tune "$D/kd" --script "$D/$f.cli" --line AI.UseNew > "$D/o" 2> "$D/e"
        echo "$f: $? $(wc -c < "$D/o") $(sed "s|$D/||" "$D/e")"
    done
    "$M" tune "$D/kd" --script "$D/none.cli" > /dev/null 2>&1
    echo "missing=$?"
    n=0; bad=0
    for f in $(find "$D/kd" -name '*.cli' -path '*Teams*' -o -name 'match.cli' -o -name 'glintet.cli'); do
        n=$((n + 1))
        "$M" tune "$D/kd" --script "$f" > /dev/null 2>&1 || bad=$((bad + 1))
    done
    echo "scripts=$n refused=$bad"
    "$M" tune "$D/kd" --start --line AI.ShootingSkill --line 'AI.CLITeam 1' --line AI.ShootingSkill 2>/dev/null \
        | grep '^console' | sed 's/ is .*//'
    ;;
Formations)
    "$K" "$D/kd" > /dev/null || exit 1
    "$M" run "$D/kd" --ticks 48 --dump --formations > "$D/b" 2>/dev/null
    python3 "$(dirname "$0")/check_formations.py" "$D/b" balls
    "$M" run "$D/kd" --formation 2:0:FTA:0 --ticks 40 --dump --formations > "$D/t" 2>/dev/null
    python3 "$(dirname "$0")/check_formations.py" "$D/t" team
    "$M" run "$D/kd" --formation 2:0:FTA:0 --ticks 40 --dump --formations > "$D/t2" 2>/dev/null
    cmp -s "$D/t" "$D/t2" && echo same
    "$M" run "$D/kd" --formation 2:0:FTD:0 --ticks 2 --formations 2>/dev/null | grep '^formation team=0' | tail -1 | cut -d' ' -f2-4
    for v in 0:0:FTA:0 2:2:FTA:0 2:0:XYZ:0 2:0:FTA:99 2:0:FTA:30; do
        "$M" run "$D/kd" --formation $v --ticks 1 > "$D/o" 2> "$D/e"
        echo "$v: $? $(wc -l < "$D/e") $(wc -c < "$D/o") $(cut -c1-11 "$D/e")"
    done
    "$M" tune > /dev/null 2> "$D/e"
    echo "tune: $? $(cut -c1-11 "$D/e")"
    ;;
GlintetFlies)
    # From the start the small ball flies: state 0, no trail, a path time growing by at least
    # 0.0001 a tick, the speed under 32.3334 with no pace, and the entity standing at the path's
    # position after each tick.
    "$K" "$D/kd" || exit 1
    "$M" run "$D/kd" --ticks 48 --glintet --dump > "$D/o" 2>/dev/null
    echo "status=$?"
    awk -F'[ =,]' '
        /^glintet / {
            for (i = 1; i <= NF; i++) v[$i] = i
            if ($0 !~ / state=0 released=0 / || $0 !~ / trail=72,-1\.00000$/) bad++
            t = $(v["pathtime"] + 1)
            if (n && t < last + 0.0000999) back++
            last = t; n++
            vx = $(v["vel"] + 1); vy = $(v["vel"] + 2); vz = $(v["vel"] + 3)
            if ($(v["pace"] + 1) == 0 && sqrt(vx * vx + vy * vy + vz * vz) > 32.3334) fast++
            at = sprintf("%.3f,%.3f,%.3f", $(v["at"] + 1), $(v["at"] + 2), $(v["at"] + 3))
            if (ball != "" && ball != at) off++
            delete v
        }
        /^entity slot=3 kind=7 / { split($0, p, "pos="); split(p[2], q, " "); ball = q[1] }
        END { printf "lines=%d bad=%d back=%d fast=%d off=%d\n", n, bad, back, fast, off }' "$D/o"
    ;;
GlintetRelease)
    # A release at tick 5 with even shares: the release steps, the flutter at 51, free flight at
    # 118 from the path's position, and the trail from tick 123 wrapping after 72 entries.
    "$K" "$D/kd" || exit 1
    "$M" run "$D/kd" --release 5:0.5,0.5 --ticks 200 --glintet --events > "$D/o" 2>/dev/null
    echo "status=$?"
    awk '/^tick=/ { split($1, a, "="); t = a[2] }
         /^end / { t = "end" }
         /^event name=BarChangeEvent$/ { bars = bars t " " }
         /^glintet / && (t == 5 || t == 54 || t == 55 || t == 121 || t == 122 || t == 123 || t == 194 || t == 195) {
             split($0, f, " ")
             line = t ":"
             for (i = 2; i <= 5; i++) line = line " " f[i]
             trail = $NF
             if (t == 122) { split($0, p, " pos="); split(p[2], q, " "); split($0, r, " at="); split(r[2], s, " ");
                             line = line (q[1] == s[1] ? " pos=at" : " pos!=at") }
             if (t == 123) { split($0, p, "pathtime="); split(p[2], q, " "); line = line (trail == "trail=0," q[1] ? " trail=0,pathtime" : " " trail) }
             else line = line " " substr(trail, 1, index(trail, ",") - 1)
             print line }
         END { print "bars at " bars }' "$D/o"
    "$M" run "$D/kd" --release 5:0.5,0.5 --ticks 200 --glintet > "$D/a" 2>/dev/null
    "$M" run "$D/kd" --release 5:0.5,0.5 --ticks 200 --glintet > "$D/b" 2>/dev/null
    cmp -s "$D/a" "$D/b" && echo same
    ;;
GlintetWrongUse)
    "$K" "$D/kd" || exit 1
    for a in 0:0.5,0.5 5:0.5 5:1.5,0 x 5:0.5,x; do
        "$M" run "$D/kd" --ticks 1 --release "$a" > "$D/o" 2> "$D/e"
        echo "$a: $? $(wc -l < "$D/e") $(wc -c < "$D/o") $(cut -c1-11 "$D/e")"
    done
    "$M" run "$D/kd" --ticks 1 --release 5:0.5,0.5 --release 6:0.5,0.5 > "$D/o" 2> "$D/e"
    echo "twice: $? $(cat "$D/e")"
    ;;
*)
    echo "unknown case $case_name"
    exit 2
    ;;
esac
