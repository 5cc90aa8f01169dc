#!/bin/sh
# kvt-hud's checks from outside: the tree, visibility, the canvas, the top bar, the kinds, the
# seeker bar, the fonts by language, refusals and the picture.
#   checks.sh KVT_HUD KVT_MKDATA
set -u
H=$1
MK=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
PIC=$(dirname "$0")/check_picture.py
fail() { echo "FAILED: $*"; exit 1; }
has() { grep -q -- "$2" "$1" || fail "$3"; }

# The tree.
"$H" tree > "$T/tree.txt" || fail "tree"
has "$T/tree.txt" '^element 0 HudRoot mask=0x7E pos=0.00,0.00' "the root"
has "$T/tree.txt" 'HudTopBar mask=0x02 pos=72.00,70.00' "the top bar"
has "$T/tree.txt" 'HudClockText mask=0x02 pos=352.00,131.00' "the clock"
has "$T/tree.txt" 'HudCountdownText mask=0x02 pos=352.00,250.00' "the countdown"
has "$T/tree.txt" 'HudText mask=0x7E pos=352.00,448.00' "the caption"
has "$T/tree.txt" 'HudElementSeekerBar mask=0x02 pos=-13.50,-171.50 abs=79.50,116.50' "seeker bar 0"
has "$T/tree.txt" 'HudElementSeekerBar mask=0x02 pos=-13.50,-171.50 abs=597.50,116.50' "seeker bar 1"
"$H" tree --challenge 4 | grep HudChallengeButton | sed -n 1,10p | awk '{print $5}' | tr '\n' ' ' > "$T/b.txt"
has "$T/b.txt" '^pos=102.00,448.00 pos=152.00,448.00 .* pos=552.00,448.00 $' "ten buttons"

# Visibility.
printf 'render 0\n' > "$T/v0.txt"
[ -z "$("$H" run "$T/v0.txt" --quads)" ] || fail "a hidden HUD queued quads"
printf 'HudCueEvent 0\nMatchStartEvent 0\nHudPromptEvent 1\nframe\nrender 0\nPauseEvent 1\nPauseEvent 0\nMatchEndEvent\nPauseEvent 0\n' > "$T/v.txt"
"$H" run "$T/v.txt" --quads --state > "$T/v.out"
has "$T/v.out" 'material="topbar"' "the top bar's quads"
grep '^state' "$T/v.out" | awk '{print $2}' | tr '\n' ' ' > "$T/vis.txt"
has "$T/vis.txt" '^visible=0 visible=0 visible=1 visible=1 visible=1 visible=0 visible=1 visible=0 visible=0 $' "pause and show"

# The canvas: a 704 x 576 quad covers the region; in two views view 1's x scale doubles.
printf 'HudCueEvent 0\nMatchStartEvent 0\nHudPromptEvent 1\nBarChangeEvent 0 0 0 0 0\nframe\nrender 0\n' > "$T/c.txt"
"$H" run "$T/c.txt" --quads | grep -q 'material="topbar".* y=48.333,101.667' || fail "canvas scale"

# The top bar: fade-in, a move of 0.5 and its sound, the small-ball game's top-up.
{ printf 'HudCueEvent 0\nMatchStartEvent 0\nHudPromptEvent 1\nCutSceneFlagEvent\nframe\nrender 0\n'
  i=0; while [ $i -lt 23 ]; do echo frame; i=$((i+1)); done; echo "render 0"
  i=0; while [ $i -lt 16 ]; do echo frame; i=$((i+1)); done
  echo "BarFillEvent 0.5 0"
  i=0; while [ $i -lt 49 ]; do echo frame; i=$((i+1)); done; echo "render 0"; } > "$T/t.txt"
"$H" run "$T/t.txt" --quads --sounds > "$T/t.out"
grep 'material="topbar"' "$T/t.out" | sed -n 1p | grep -q 'colour=0x0A7F7F7F' || fail "alpha 10 after one frame"
grep 'material="topbar"' "$T/t.out" | sed -n 3p | grep -q 'colour=0xFF7F7F7F' || fail "alpha 255 after 24 frames"
grep 'material="topbar"' "$T/t.out" | tail -n 2 | head -n 1 | grep -q 'x=65.455,65.455,310.836,310.836' || fail "bar width 269.92"
[ "$(grep -c 'sound id=6 arg=-1' "$T/t.out")" = 1 ] || fail "sound 6 once"

# Kinds: the countdown, the clock, a challenge button.
printf 'HudCueEvent 0\nMatchStartEvent 1\nChallengeStartEvent 1\nHudPromptEvent 1\nChallengeCountdownEvent 3\nframe\nrender 0\nChallengeCountdownEvent 1\nframe\nframe\nrender 0\nChallengeCountdownEvent 0\nrender 0\nChallengeTimerEvent 65432 0\nrender 0\nChallengeProgressEvent 2 2 0 0\nframe\nframe\nframe\nframe\nframe\nframe\nframe\nframe\n' > "$T/k.txt"
"$H" run "$T/k.txt" --texts --sounds --quads > "$T/k.out"
has "$T/k.out" '^string view=0 font="" .* "3"$' "countdown 3"
has "$T/k.out" '"1:05.4"$' "the clock"
[ "$(grep -c 'sound id=7 arg=2' "$T/k.out")" = 1 ] || fail "button sound once"
grep -q 'material="shockwave' "$T/k.out" || fail "the shock wave of 1"

# The seeker bar: after a reset and the duel's start with no power the column's top ends at 320.
{ printf 'HudCueEvent 0\nMatchStartEvent 0\nHudPromptEvent 1\nTeamControlEvent 1\nBarChangeEvent 0 0 0 0 1\nframe\nrender 0\n'
  i=0; while [ $i -lt 70 ]; do echo frame; echo "render 0"; i=$((i+1)); done; } > "$T/s.txt"
"$H" run "$T/s.txt" --quads --region 704x576 | grep 'material="seeker_power_indicator" .* x=79.500' | tail -n 2 > "$T/s.out"
has "$T/s.out" 'x=79.500,79.500,111.500,111.500 y=436.500,447.500' "the column's top at 320"

# Fonts by language, on the default data set.
"$MK" "$T/d" > /dev/null || fail "kvt-mkdata"
printf 'HudCueEvent 1\nMatchStartEvent 0\nHudPromptEvent 1\nHudCueEvent 1\nframe\nrender 0\n' > "$T/f.txt"
"$H" run "$T/f.txt" --data "$T/d" --language US --texts --state > "$T/f.out"
has "$T/f.out" 'font="LatinFonts/TiepoloBlkITCTT30i_ds"' "US"
has "$T/f.out" '^fonts loaded=1$' "one load a match"
"$H" run "$T/f.txt" --data "$T/d" --language Polish --texts | grep -q 'font="PolCzechFonts/SabonCEMT30i_ds"' || fail "Polish"
"$H" run "$T/f.txt" --data "$T/d" --language Klingon --texts | grep -q 'font="" ' || fail "unknown language"

# Refusals.
printf 'HudCueEvent 0\nMatchStartEvent 1\nPassComboEvent 2 3\nTeamAIControlEvent 4294967295 1\nChallengeStartEvent 7\nChallengeProgressEvent 10 3 10 0\nframe\nrender 0\n' > "$T/r.txt"
"$H" run "$T/r.txt" > /dev/null || fail "bad indices"
printf 'frame\nBarFillEvent nan\n' > "$T/n.txt"
"$H" run "$T/n.txt" 2> "$T/n.err"; [ $? = 1 ] || fail "nan status"
has "$T/n.err" 'n.txt:2: refused: bad number' "nan message"

# The picture: the left bar's pixels are the texture's colour times the quad's.
{ printf 'HudCueEvent 0\nMatchStartEvent 0\nHudPromptEvent 1\nCutSceneFlagEvent\n'
  i=0; while [ $i -lt 40 ]; do echo frame; i=$((i+1)); done; echo "BarFillEvent 0.9 0"
  i=0; while [ $i -lt 200 ]; do echo frame; i=$((i+1)); done; echo "render 0"; } > "$T/match.txt"
"$H" run "$T/match.txt" --data "$T/d" --quads --png "$T/h.png" > "$T/p.out" 2> "$T/p.err"
status=$?
if [ $status = 3 ]; then
    echo "picture skipped: no offscreen device"
else
    [ $status = 0 ] || fail "picture run"
    python3 "$PIC" "$T/h.png" "$T/p.out" topbar 0.6 0.56 2060E0 || fail "picture"
fi
# Memory: the visibility, top-bar and seeker-bar runs, and a run that loads the fonts, under
# valgrind (not in a sanitizer build, which valgrind cannot run).
if ! grep -aq __asan_init "$H" && command -v valgrind > /dev/null; then
    V="valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite"
    for f in v t s; do
        $V "$H" run "$T/$f.txt" --quads --sounds --state > /dev/null 2>&1 || fail "valgrind: $f.txt"
    done
    $V "$H" run "$T/f.txt" --data "$T/d" --language US --texts > /dev/null 2>&1 || fail "valgrind: fonts"
fi
echo "hud checks passed"
