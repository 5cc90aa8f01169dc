#!/usr/bin/env bash
# The game from outside, headless, on a data set made by kvt-mkdata: SIGTERM shortly after start
# ends it with status 0 (in the asan build: with nothing reported), and bad start-up settings
# (root/screen.cli as a link to /dev/zero, as a FIFO, as a 100 MB file, with Screen.Width 0)
# neither hang nor stop the start: each run prints one line naming the file or the variable and
# exits 0 on SIGTERM; a control byte in a refused script line is shown as '?'.
#   kvt_sigterm.sh KVT KVT_MKDATA
set -u
KVT=${1:?kvt}
MKDATA=${2:?kvt-mkdata}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
export XDG_DATA_HOME="$T/docs" XDG_RUNTIME_DIR="$T/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
"$MKDATA" "$T/data" > /dev/null || { echo "FAIL: kvt-mkdata"; exit 1; }
cp "$T/data/root/screen.cli" "$T/screen.cli"
fail=0

# Whether process $1 catches SIGTERM (signal 15: bit 0x4000 of SigCgt).
caught_term() {
    local mask
    mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2> /dev/null) || return 1
    [ -n "$mask" ] && [ $(( 0x$mask & 0x4000 )) != 0 ]
}

# Runs the game for $1 seconds, then SIGTERM; the status must be 0 and the output must hold $2.
run() {
    (cd "$T/data" && exec "$KVT" > "$T/out" 2>&1) &
    local pid=$!
    sleep "$1"
    # Not before the program has its handler (on a loaded machine loading can outlast the delay):
    # until then SIGTERM would kill it whatever the program does.
    local tries=0
    while [ $tries -lt 200 ] && ! caught_term $pid; do
        sleep 0.05
        tries=$((tries + 1))
    done
    # A quit skips the start-up scripts not yet run: where a line is expected, wait for it (the
    # first frame flushes it) before SIGTERM, as long as the program runs, for at most 60 s.
    if [ -n "$2" ]; then
        tries=0
        while [ $tries -lt 600 ] && kill -0 $pid 2> /dev/null && ! grep -q -- "$2" "$T/out"; do
            sleep 0.1
            tries=$((tries + 1))
        done
    fi
    kill -TERM $pid
    # A start that hangs would not end: give it 60 s, then count it as a failure.
    local waited=0
    while kill -0 $pid 2> /dev/null && [ $waited -lt 600 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if kill -0 $pid 2> /dev/null; then
        kill -KILL $pid
        echo "FAIL: $3: still running after SIGTERM"
        fail=1
        return
    fi
    wait $pid
    local status=$?
    [ $status = 0 ] || { echo "FAIL: $3: status $status"; grep -v '^VBs' "$T/out" | tail -20; fail=1; }
    [ -z "$2" ] || grep -q -- "$2" "$T/out" || { echo "FAIL: $3: no line '$2'"; fail=1; }
}

run 0.1 "" "SIGTERM at 0.1 s"
run 2 "" "SIGTERM at 2 s"
ln -sf /dev/zero "$T/data/root/screen.cli"
run 2 'Script "root/screen.cli" not run: not a regular file' "screen.cli to /dev/zero"
rm "$T/data/root/screen.cli" && mkfifo "$T/data/root/screen.cli"
run 2 'Script "root/screen.cli" not run: not a regular file' "screen.cli a FIFO"
rm "$T/data/root/screen.cli" && head -c 100000000 /dev/zero | tr '\0' '\n' > "$T/data/root/screen.cli"
run 2 'Script "root/screen.cli" stopped after 1048576 bytes' "screen.cli of 100 MB"
printf 'Screen.Width 0\n' > "$T/data/root/screen.cli"
run 2 'Screen.Width 0 refused' "Screen.Width 0 in the data folder"
printf 'Screen.Width 800\033[2J\n' > "$T/data/root/screen.cli"
run 2 'Failed to execute Command String "Screen.Width 800?\[2J" Bad Params' "a control byte in screen.cli"
cp "$T/screen.cli" "$T/data/root/screen.cli"
user=$(find "$XDG_DATA_HOME" -name screen.cli -print -quit)
[ -z "$user" ] && user="$(find "$XDG_DATA_HOME" -mindepth 2 -maxdepth 2 -type d -print -quit)/screen.cli"
printf 'Screen.Width\t0\r\nScreen.Height\t600\r\n' > "$user"
run 2 'Screen.Width 0 refused' "Screen.Width 0 in the user's copy"
grep -q "^Screen.Width	[1-9]" "$user" || { echo "FAIL: the user's copy was not mended: $(cat "$user")"; fail=1; }
run 2 "" "the start after the mended copy"
grep -q "refused" "$T/out" && { echo "FAIL: the mended copy is refused again"; fail=1; }
[ $fail = 0 ] && echo "kvt start-up checks passed"
exit $fail
