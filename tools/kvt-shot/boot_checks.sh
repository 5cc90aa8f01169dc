#!/bin/bash
# The boot fade in the running game, headless: the last fade-in frame (pump 32) against the
# built-in boot image stretched over the window, and the frame after the fade-out (pump 65) black.
# SHOT, MKDATA and LOADIMG are the tools' paths, CHECK the picture checker's. Exits 77 (skipped)
# when no offscreen GL context can be made.
set -u
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
mkdir -p "$T/xdg" "$T/run" && chmod 700 "$T/run"
export XDG_DATA_HOME=$T/xdg XDG_RUNTIME_DIR=$T/run
# In the asan build the offscreen video driver's libraries are unloaded at exit, and what they
# kept shows as leaks in an unknown module.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
"$MKDATA" "$T/data" >/dev/null || { echo "FAIL: kvt-mkdata"; exit 1; }
"$LOADIMG" decode --builtin "$T/boot.ppm" || { echo "FAIL: kvt-loadimg decode --builtin"; exit 1; }
(cd "$T/data" && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
    "$SHOT" -e '32: shot b.tga' -e '65: shot z.tga' --quit-at 70 >"$T/out.txt" 2>"$T/err.txt")
status=$?
if [[ $status != 0 ]]; then
    if grep -q 'no graphics device could be created' "$T/err.txt"; then
        echo "skipped: no offscreen GL context ($(grep -v CRITICAL "$T/err.txt" | head -1))"
        exit 77
    fi
    echo "FAIL: kvt-shot exit $status"; tail -5 "$T/err.txt"; exit 1
fi
[[ -e $T/data/b.tga && -e $T/data/z.tga ]] || { echo "FAIL: a shot is missing"; tail -5 "$T/err.txt"; exit 1; }
python3 "$CHECK" "$T/boot.ppm" "$T/data/b.tga" "$T/data/z.tga" || { echo "FAIL: the boot shots"; exit 1; }
echo "boot shots passed"
