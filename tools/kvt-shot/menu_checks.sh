#!/bin/bash
# The main menu played from the keyboard, headless: once the menu is active a "down" moves the
# focus to the second entry, whose plate fades to the highlight while the first fades back; two
# more "down"s and an accept on "Quit" end the game by itself with status 0. SHOT and MKDATA are the
# tools' paths. Exits 77 (skipped) when no offscreen GL context can be made.
set -u
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
mkdir -p "$T/xdg" "$T/run" && chmod 700 "$T/run"
export XDG_DATA_HOME=$T/xdg XDG_RUNTIME_DIR=$T/run
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
"$MKDATA" "$T/data" >/dev/null || { echo "FAIL: kvt-mkdata"; exit 1; }
# The menu is active well before 8 s on an idle machine; the shot waits 2 s more for the fades.
# No quit is scripted: the game must end on the accept, and timeout ends a run that does not.
(cd "$T/data" && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
    timeout 120 "$SHOT" -t '8000: keydown Down' -t '8300: keyup Down' -t '10000: shot c.tga' -t '10500: keydown Down' -t '10800: keyup Down' \
    -t '11100: keydown Down' -t '11400: keyup Down' -t '11700: keydown Return' -t '12000: keyup Return' >"$T/out.txt" 2>"$T/err.txt")
status=$?
if [[ $status != 0 ]]; then
    if grep -q 'no graphics device could be created' "$T/err.txt"; then
        echo "skipped: no offscreen GL context"
        exit 77
    fi
    echo "FAIL: the game did not end by itself with status 0 (status $status)"; tail -5 "$T/err.txt"; exit 1
fi
fail=0
grep -qx 'FlowNode "MainMenu" 0x6AD34D62 Activate' "$T/out.txt" || { echo "FAIL: no activation line"; fail=1; }
python3 - "$T/data/c.tga" <<'PY' || fail=1
import sys
d = open(sys.argv[1], 'rb').read()
w, h = d[12] | d[13] << 8, d[14] | d[15] << 8
bpp = d[16] // 8
def px(x, y):
    row = y if d[17] & 0x20 else h - 1 - y
    o = 18 + d[0] + (row * w + x) * bpp
    return d[o + 2], d[o + 1], d[o]
ok = True
for uy, c in ((163, (0.8, 0.5, 0.1)), (211, (1.0, 0.9, 0.4)), (259, (0.3, 0.4, 0.8))):
    x, y = 160 * w // 512, uy * h // 512
    got = px(x, y)
    if any(abs(g - round(v * 255)) > 2 for g, v in zip(got, c)):
        print("FAIL: c.tga (%d %d) is %s, not %s" % (x, y, got, [round(v * 255) for v in c]))
        ok = False
sys.exit(0 if ok else 1)
PY
[[ $fail == 0 ]] && echo "menu checks passed"
exit $fail
