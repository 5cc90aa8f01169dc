#!/usr/bin/env bash
# An hour of real-time output through the SDL back end on its disk driver, with stress-ng busy on
# every core: no late refill. Prints the run's figures, the longest service interval among them.
# SNDTOOL names the binary; SECONDS_OF_OUTPUT (default 3600) shortens the run; LOAD=0 leaves out the
# stress load (on a machine already busy with other work). SESSION_NICE=N runs the tone in a session
# of its own whose scheduling group has nice N: the kernel shares the processor between sessions
# before it weighs thread priorities, so on a machine busy with other sessions the service thread's
# raised priority only counts once its session's weight is raised as well.
set -u
B=${SNDTOOL:?}
S=${SECONDS_OF_OUTPUT:-3600}
T=$(mktemp -d)
trap '[ -n "$load" ] && kill $load 2>/dev/null; rm -rf "$T"' EXIT
load=
if [ "${LOAD:-1}" != 0 ]; then
    stress-ng --cpu 0 --timeout "$((S + 60))s" > /dev/null 2>&1 &
    load=$!
fi
run=()
if [ -n "${SESSION_NICE:-}" ]; then
    run=(setsid -w bash -c 'echo "$0" > /proc/self/autogroup 2> /dev/null; exec "$@"' "$SESSION_NICE")
fi
out=$(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "${run[@]}" "$B" tone --backend sdl --freq 1000 --amplitude 0.01 \
      --voices 64 --pan 0x4000 --seconds "$S" --out "$T/long.wav" --stats 2> "$T/err") ||
    { echo "FAIL: tone"; cat "$T/err"; exit 1; }
echo "$out"
echo "$out" | grep -qx 'late_refills=0' || { echo "FAIL: late refills"; exit 1; }
echo "sdl long check passed"
