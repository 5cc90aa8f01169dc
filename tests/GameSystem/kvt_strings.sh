#!/usr/bin/env bash
# The game's language index from outside, headless: on the default data set (loose and packed)
# nothing names "INDEX.SDX"; without the index the missing line is printed, with a cut one the
# refusal; every run ends with status 0 on SIGTERM.
#   kvt_strings.sh KVT KVT_MKDATA
set -u
KVT=${1:?kvt}
MKDATA=${2:?kvt-mkdata}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
export XDG_DATA_HOME="$T/docs" XDG_RUNTIME_DIR="$T/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
fail=0

# Whether process $1 catches SIGTERM (signal 15: bit 0x4000 of SigCgt).
caught_term() {
    local mask
    mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2> /dev/null) || return 1
    [ -n "$mask" ] && [ $(( 0x$mask & 0x4000 )) != 0 ]
}

# run WHAT LINE: the game on $T/data until the first frame's line is out, then SIGTERM; status 0,
# and standard error holds LINE (or, when LINE is empty, nothing naming "INDEX.SDX").
run() {
    (cd "$T/data" && exec "$KVT" > "$T/out" 2> "$T/err") &
    local pid=$! tries=0
    while [ $tries -lt 600 ] && kill -0 $pid 2> /dev/null &&
        ! { caught_term $pid && grep -q '^VBs' "$T/out"; }; do
        sleep 0.1
        tries=$((tries + 1))
    done
    kill -TERM $pid
    tries=0
    while kill -0 $pid 2> /dev/null && [ $tries -lt 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    if kill -0 $pid 2> /dev/null; then
        kill -KILL $pid
        echo "FAIL: $1: still running after SIGTERM"
        fail=1
        return
    fi
    wait $pid
    local status=$?
    [ $status = 0 ] || { echo "FAIL: $1: status $status"; tail -20 "$T/err"; fail=1; }
    if [ -n "$2" ]; then
        grep -qxF -- "$2" "$T/err" || { echo "FAIL: $1: no line '$2'"; tail -20 "$T/err"; fail=1; }
    elif grep -q 'INDEX.SDX' "$T/err"; then
        echo "FAIL: $1: a line names INDEX.SDX"
        grep 'INDEX.SDX' "$T/err"
        fail=1
    fi
}

"$MKDATA" "$T/data" > /dev/null || { echo "FAIL: kvt-mkdata"; exit 1; }
run "loose" ""
"$MKDATA" --pack "$T/data" > /dev/null || { echo "FAIL: kvt-mkdata --pack"; exit 1; }
[ -f "$T/data/Language.ccd" ] && [ -f "$T/data/Language/English.ccd" ] &&
    [ ! -e "$T/data/Language/INDEX.SDX" ] || { echo "FAIL: --pack did not write the language packages"; fail=1; }
run "packed" ""
"$MKDATA" "$T/data" > /dev/null || { echo "FAIL: kvt-mkdata"; exit 1; }
cp "$T/data/Language/INDEX.SDX" "$T/INDEX.SDX"
rm "$T/data/Language/INDEX.SDX"
run "no index" 'StringManager: "INDEX.SDX" not found in category "Languages"; skipped'
head -c 40 "$T/INDEX.SDX" > "$T/data/Language/INDEX.SDX"
run "a cut index" 'StringManager: "INDEX.SDX" refused in category "Languages": 0x80020020'
[ $fail = 0 ] && echo "kvt string index checks passed"
exit $fail
