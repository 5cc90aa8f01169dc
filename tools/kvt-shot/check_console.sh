#!/usr/bin/env bash
# The console in the running game, headless: kvt-shot opens it, types TestTrace and Return and
# saves a frame; the output holds the echo and the command's line, and the shot shows both lines
# in the open panel above the empty line being written.
#   check_console.sh KVT_SHOT KVT_MKDATA CHECK_CONSOLE_SHOT.PY     (exit 77 without a GL context)
set -u
SHOT=$(realpath "${1:?kvt-shot}")
MKDATA=$(realpath "${2:?kvt-mkdata}")
CHECK=$(realpath "${3:?check_console_shot.py}")
T=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$T"' EXIT
export XDG_DATA_HOME="$T/docs" XDG_RUNTIME_DIR="$T/run" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE=/dev/null
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
"$MKDATA" "$T/d" > /dev/null || { echo "FAIL: kvt-mkdata"; exit 1; }
cd "$T/d"
# The console draws once the loading screen is down and the view has faded in: well before 6 s
# on an idle machine, 12 s leaves room for a busy one.
"$SHOT" -t '12000: key grave' -t '12100: sleep 300' -t '12500: text TestTrace' -t '12600: key Return' \
    -t '12700: sleep 200' -t '13000: shot c.tga' -t '13100: quit' > out.txt 2> err.txt
status=$?
if grep -q 'could not be made\|no graphics device' err.txt && [ $status = 1 ]; then
    echo "skipped: no OpenGL context"
    exit 77
fi
fail=0
[ $status = 0 ] || { echo "FAIL: kvt-shot exited $status"; fail=1; }
lines=$(grep -nxE 'TestTrace|Hello World 1' out.txt | cut -d: -f2 | tr '\n' ' ')
[ "$lines" = "TestTrace Hello World 1 " ] || { echo "FAIL: out.txt lacks TestTrace then Hello World 1 ($lines)"; fail=1; }
head=$(od -An -tu1 -N18 c.tga 2> /dev/null | tr -s ' \n' ' ')
# Uncompressed true colour, 800 x 600 (32 3 2 and 88 2), 32 bits.
case "$head" in
    *" 2 0 0 0 0 0 0 0 0 0 32 3 88 2 32 "*) ;;
    *) echo "FAIL: c.tga is not an 800 x 600 32-bit TGA ($head)"; fail=1 ;;
esac
python3 "$CHECK" c.tga TestTrace 'Hello World 1' || fail=1
[ $fail = 0 ] || { echo "--- err.txt"; tail -n 20 err.txt; exit 1; }
echo "console shot check passed"
