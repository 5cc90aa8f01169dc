#!/bin/bash
# The game's start in a window, headless: the loading image at pump 98 is the built-in image at the
# boot screen's level, the flow's first node activates, and once the view has faded in from black
# the frame holds no fade quad (the largest draw count after the activation is the last one's plus
# the quad) and shows the main menu. SHOT, MKDATA and LOADIMG are the tools' paths, CHECK the boot-picture checker's. Exits
# 77 (skipped) when no offscreen GL context can be made.
set -u
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
mkdir -p "$T/xdg" "$T/run" && chmod 700 "$T/run"
export XDG_DATA_HOME=$T/xdg XDG_RUNTIME_DIR=$T/run
# The offscreen video driver's libraries keep allocations past their unloading (see boot_checks.sh).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
"$MKDATA" "$T/data" >/dev/null || { echo "FAIL: kvt-mkdata"; exit 1; }
"$LOADIMG" decode --builtin "$T/boot.ppm" || { echo "FAIL: kvt-loadimg decode --builtin"; exit 1; }
# The fade is done about a second after the activation on an idle machine; 12 s leaves room for a
# busy one.
(cd "$T/data" && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
    "$SHOT" -e '98: shot l.tga' -t '12000: shot c.tga' -t '12500: quit' >"$T/out.txt" 2>"$T/err.txt")
status=$?
if [[ $status != 0 ]]; then
    if grep -q 'no graphics device could be created' "$T/err.txt"; then
        echo "skipped: no offscreen GL context"
        exit 77
    fi
    echo "FAIL: kvt-shot exit $status"; tail -5 "$T/err.txt"; exit 1
fi
fail=0
python3 "$CHECK" "$T/boot.ppm" "$T/data/l.tga" >/dev/null || { echo "FAIL: l.tga is not the loading image"; fail=1; }
grep -qx 'FlowNode "MainMenu" 0x6AD34D62 Activate' "$T/out.txt" || { echo "FAIL: no activation line"; fail=1; }
counts=$(awk '/^FlowNode "MainMenu" 0x6AD34D62 Activate$/ { on = 1; next }
              on && /^VBs: / { d = $NF + 0; if (d > max) max = d; last = d }
              END { print max + 0, last + 0 }' "$T/out.txt")
read -r max last <<<"$counts"
[[ $max == $((last + 1)) ]] || { echo "FAIL: draw counts after the activation: largest $max, last $last"; fail=1; }
# The frame shows the main menu: its background at (20, 20) and each entry's plate left of its
# label, the front end's 512 x 512 units over the whole frame, within 2 of the layer's colours; the
# selected first entry's plate has faded to the highlight.
python3 - "$T/data/c.tga" <<'PY' || fail=1
import sys
d = open(sys.argv[1], 'rb').read()
w, h = d[12] | d[13] << 8, d[14] | d[15] << 8
bpp = d[16] // 8
def px(x, y):
    row = y if d[17] & 0x20 else h - 1 - y
    o = 18 + d[0] + (row * w + x) * bpp
    return d[o + 2], d[o + 1], d[o]
want = [((20, 20), (0.15, 0.2, 0.4))]
for uy, c in ((163, (1.0, 0.9, 0.4)), (211, (0.2, 0.6, 0.3)), (259, (0.3, 0.4, 0.8)), (307, (0.7, 0.2, 0.2))):
    want.append(((160 * w // 512, uy * h // 512), c))
ok = True
for (x, y), c in want:
    got = px(x, y)
    if any(abs(g - round(v * 255)) > 2 for g, v in zip(got, c)):
        print("FAIL: c.tga (%d %d) is %s, not %s" % (x, y, got, [round(v * 255) for v in c]))
        ok = False
sys.exit(0 if ok else 1)
PY
[[ $fail == 0 ]] && echo "start checks passed"
exit $fail
