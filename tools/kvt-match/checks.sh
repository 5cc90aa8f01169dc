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
*)
    echo "unknown case $case_name"
    exit 2
    ;;
esac
