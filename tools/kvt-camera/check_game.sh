#!/usr/bin/env bash
# The camera system in the running game, headless: kvt-shot types two of its variables into the
# console, and each prints its own name and value on standard output.
#   check_game.sh KVT_SHOT KVT_MKDATA     (exit 77 without a GL context)
set -u
SHOT=$(realpath "${1:?kvt-shot}")
MKDATA=$(realpath "${2:?kvt-mkdata}")
T=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$T"' EXIT
export XDG_DATA_HOME="$T/docs" XDG_RUNTIME_DIR="$T/run" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE=/dev/null
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
"$MKDATA" "$T/d" > /dev/null || { echo "FAIL: kvt-mkdata"; exit 1; }
cd "$T/d"
"$SHOT" -e '70: key grave' -e '71: sleep 300' -e '73: text DelayCamera.Enabled' -e '74: key Return' \
    -e '76: text CAMERA.SeekerCam.BoostFOV' -e '77: key Return' -e '78: sleep 200' --quit-at 80 > out.txt 2> err.txt
status=$?
if grep -q 'could not be made\|no graphics device' err.txt && [ $status = 1 ]; then
    echo "skipped: no OpenGL context"
    exit 77
fi
fail=0
[ $status = 0 ] || { echo "FAIL: kvt-shot exited $status"; fail=1; }
grep -qx 'Enabled = 1(0x00000001)' out.txt || { echo "FAIL: no 'Enabled = 1(0x00000001)' line"; fail=1; }
grep -qx 'BoostFOV = 0.000000' out.txt || { echo "FAIL: no 'BoostFOV = 0.000000' line"; fail=1; }
[ $fail = 0 ] || { echo "--- out.txt"; tail -n 20 out.txt; echo "--- err.txt"; tail -n 20 err.txt; exit 1; }
echo "camera game check passed"
