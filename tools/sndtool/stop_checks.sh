#!/usr/bin/env bash
# Playing commands stopped from outside: SIGTERM or SIGINT about a second into an hour's play ends
# the run within seconds with exit 0 and a WAV file whose header matches the frames it holds, fewer
# than were asked for. The null back end on the real clock always; the SDL back end where SDL's
# disk driver starts. SNDTOOL names the binary.
set -u
B=${SNDTOOL:?}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
"$B" demo "$T/demo" > /dev/null || { echo "FAIL: demo"; exit 1; }
sox -n -r 44100 -b 16 -c 1 "$T/a.wav" synth 1 sine 440 vol 0.5
"$B" bank pack "$T/a.wav" --codec pcm --loop 0:44100 --out "$T/loop.bnk" || { echo "FAIL: bank pack"; exit 1; }

for cmd in tone play "bank play" stream music speech; do
    # shellcheck disable=SC2086
    "$B" $cmd --help | sed -n '/^Exit status:/,$p' | grep -q 'after SIGINT or SIGTERM stopped a play' ||
        { echo "FAIL: the help of $cmd does not give the status after a stop"; fail=1; }
done

# Whether process $1 catches signal $2: until it does, the signal's default action would end it.
catches() {
    local mask
    mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2> /dev/null) || return 1
    [ -n "$mask" ] && [ $(( 0x$mask & (1 << ($2 - 1)) )) != 0 ]
}

# The WAV file $1 is whole: RIFF and data sizes match the file, 16-bit, $2 Hz, $3 channels, fewer
# frames than an hour's.
whole_wav() {
    python3 - "$@" << 'PY'
import os, struct, sys
path, rate, channels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
b = open(path, "rb").read()
ok = len(b) >= 44 and b[0:4] == b"RIFF" and b[8:16] == b"WAVEfmt " and b[36:40] == b"data"
if ok:
    riff, = struct.unpack_from("<I", b, 4)
    _, _, ch, hz, _, align, bits = struct.unpack_from("<IHHIIHH", b, 16)
    data, = struct.unpack_from("<I", b, 40)
    frames = data // (2 * channels)
    ok = (riff == len(b) - 8 and data == len(b) - 44 and ch == channels and hz == rate and bits == 16
          and align == 2 * channels and frames < 3600 * rate)
sys.exit(0 if ok else 1)
PY
}

# An hour asked for: ended within 30 s (a loaded machine) counts as stopped. A process still
# running then is killed and reaped, and the call fails.
ends_within_30s() {
    local pid=$1 waited=0
    while kill -0 "$pid" 2> /dev/null && [ $waited -lt 300 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -0 "$pid" 2> /dev/null || return 0
    kill -KILL "$pid"
    wait "$pid" 2> /dev/null
    return 1
}

# what, signal number, rate, channels, then the command's words; --out "$T/out.wav" is added.
stop_case() {
    local what=$1 sig=$2 rate=$3 channels=$4
    shift 4
    rm -f "$T/out.wav"
    "$B" "$@" --out "$T/out.wav" > /dev/null 2> "$T/err" &
    local pid=$!
    local tries=0
    while [ $tries -lt 600 ] && ! catches $pid "$sig"; do
        sleep 0.05
        tries=$((tries + 1))
    done
    sleep 1
    kill -"$sig" $pid
    if ! ends_within_30s $pid; then
        echo "FAIL: $what: still running 30 s after signal $sig"
        fail=1
        return
    fi
    wait $pid
    local status=$?
    [ $status = 0 ] || { echo "FAIL: $what: status $status: $(cat "$T/err")"; fail=1; return; }
    whole_wav "$T/out.wav" "$rate" "$channels" || { echo "FAIL: $what: the WAV file is not whole"; fail=1; }
    [ ! -e "$T/out.wav.tmp" ] || { echo "FAIL: $what: left its temporary file"; fail=1; }
}

SIG_TERM=15 SIG_INT=2
stop_case "tone, null, SIGTERM" $SIG_TERM 44100 2 tone --freq 440 --seconds 3600 --clock real
stop_case "tone, null, SIGINT" $SIG_INT 22050 1 tone --freq 440 --seconds 3600 --clock real --rate 22050 --channels 1
stop_case "bank play, null, SIGTERM" $SIG_TERM 44100 2 bank play "$T/loop.bnk" --patch 0 --seconds 3600 --clock real
stop_case "music, SIGTERM" $SIG_TERM 44100 2 music --path "$T/demo/music.mpf" --part "$T/demo/music.mus" \
    --seconds 3600 --clock real

export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
if "$B" tone --backend sdl --freq 440 --seconds 0.1 --out "$T/probe.wav" > /dev/null 2>&1; then
    stop_case "tone, sdl, SIGTERM" $SIG_TERM 44100 2 tone --backend sdl --freq 440 --seconds 3600
    stop_case "bank play, sdl, SIGINT" $SIG_INT 44100 2 bank play "$T/loop.bnk" --backend sdl --patch 0 --seconds 3600
    # cycle keeps no handler of its own: with SDL's off, SIGTERM's default action ends it (128 + 15).
    "$B" cycle --backend sdl --count 1000000 > /dev/null 2>&1 &
    pid=$!
    sleep 1
    kill -TERM $pid
    if ends_within_30s $pid; then
        wait $pid
        status=$?
    else
        echo "FAIL: cycle, sdl: still running 30 s after SIGTERM"
        fail=1
        status=143
    fi
    [ $status = 143 ] || { echo "FAIL: cycle, sdl: status $status after SIGTERM"; fail=1; }
else
    echo "SDL's disk audio driver does not start here: the sdl cases are left out"
fi
[ $fail = 0 ] && echo "stop checks passed"
exit $fail
