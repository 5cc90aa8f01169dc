#!/usr/bin/env bash
# The real keyboard: the game under Xvfb on the default data set, typed at by xdotool. "abc" typed
# while the console is closed does nothing; the key left of 1 opens it, "TestTrace" and Return run
# the command, and its output reaches standard output. SIGTERM then ends the run with status 0.
#   kvt_keyboard.sh KVT KVT_MKDATA        (exit 77, skipped, without xvfb-run or xdotool)
set -u
KVT=$(realpath "${1:?kvt}")
MKDATA=$(realpath "${2:?kvt-mkdata}")
command -v xvfb-run > /dev/null && command -v xdotool > /dev/null || { echo "skipped: no xvfb-run or xdotool"; exit 77; }
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_DATA_HOME="$T/docs" XDG_RUNTIME_DIR="$T/run" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
unset SDL_VIDEODRIVER
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
"$MKDATA" "$T/data" > /dev/null || { echo "FAIL: kvt-mkdata"; exit 1; }
cat > "$T/type.sh" << 'EOS'
cd "$1"
"$2" > out.txt 2> err.txt &
pid=$!
W=
for _ in $(seq 1 150); do
    W=$(xdotool search --name "KVT Skyvolley" 2> /dev/null | head -n 1)
    [ -n "$W" ] && break
    sleep 0.2
done
if [ -z "$W" ]; then echo "FAIL: no window"; kill -TERM $pid; wait $pid; exit 1; fi
# Keys pressed while the start-up loads run are not read: type once the front end is up (at most
# 180 s, for a sanitizer build on a busy machine).
for _ in $(seq 1 1800); do
    grep -q '^FlowNode "MainMenu" .* Activate$' out.txt 2> /dev/null && break
    sleep 0.1
done
sleep 0.5
xdotool windowfocus --sync "$W"
sleep 0.5
xdotool type abc
xdotool key grave
xdotool type --delay 40 TestTrace
xdotool key Return
# The command's output reaches out.txt at the end of a frame: wait for it (at most 60 s).
for _ in $(seq 1 600); do
    grep -qx 'Hello World 1' out.txt 2> /dev/null && break
    sleep 0.1
done
kill -TERM $pid
wait $pid
echo "status=$?"
EOS
result=$(timeout 420 xvfb-run -a -s '-screen 0 1280x1024x24' bash "$T/type.sh" "$T/data" "$KVT")
echo "$result"
fail=0
[ "$(echo "$result" | tail -n 1)" = "status=0" ] || { echo "FAIL: the game did not exit 0"; fail=1; }
out="$T/data/out.txt"
lines=$(grep -nxE 'TestTrace|Hello World 1' "$out" | cut -d: -f2 | tr '\n' ' ')
[ "$lines" = "TestTrace Hello World 1 " ] || { echo "FAIL: out.txt lacks TestTrace then Hello World 1 ($lines)"; fail=1; }
if grep -q abc "$out"; then echo "FAIL: text typed while the console was closed reached it"; fail=1; fi
[ $fail = 0 ] || { echo "--- out.txt, without the frame counters"; grep -v "^VBs: " "$out" | head -n 40; echo "--- err.txt"; tail -n 20 "$T/data/err.txt"; exit 1; }
echo "keyboard check passed"
