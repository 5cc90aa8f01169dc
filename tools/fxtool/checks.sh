#!/bin/sh
# fxtool's checks: each writes its files, runs the tool and prints the lines the check is about.
#   checks.sh NAME FXTOOL [PNG_PIXEL]
set -u
X=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
case "$1" in
Scope)
    printf '< DESCRIPTOR NAME = D >\n{\nLOCATOR_PARENT = TEAM1\nLOCATOR = HEAD\nBEHAVIOUR = B\nMATERIAL = M\n}\n< BEHAVIOUR NAME = B >\n{\n}\n' > "$T/t.POT"
    "$X" pot "$T/t.POT" | grep -E '^(descriptor|pools)'
    ;;
Fountain)
    cat > "$T/f.POT" <<'P'
< DESCRIPTOR NAME = FOUNTAIN >
{
BEHAVIOUR = RISE
LOCATOR = CENTRE
TRIGGER = ALWAYS_ON
}
< BEHAVIOUR NAME = RISE >
{
EMISSION_RATE_BASE = 10
EMISSION_RATE_CLAMP_MAX = 100
LIFE_BASE = 1
VEL_BASE = 0 2 0
}
P
    printf 'load f.POT\ncamera pos=0,1,-5 look=0,1,0 up=0,1,0 fovv=60\nframe 1000\nframe 1100\n' > "$T/s.txt"
    "$X" run "$T/s.txt" | grep -v '^VBs: '
    ;;
Picture)
    # The fountain additive and untextured at 320 x 240 on GL: the centre lit, the corners black.
    # Skipped (77) without an offscreen GL context.
    export SDL_VIDEODRIVER=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    mkdir -p "$T/run" && chmod 700 "$T/run" && export XDG_RUNTIME_DIR=$T/run
    printf '< DESCRIPTOR NAME = FOUNTAIN >\n{\nBEHAVIOUR = RISE\nMATERIAL = GLOW\nLOCATOR = CENTRE\nTRIGGER = ALWAYS_ON\n}\n< BEHAVIOUR NAME = RISE >\n{\nEMISSION_RATE_BASE = 10\nEMISSION_RATE_CLAMP_MAX = 100\nLIFE_BASE = 1\nVEL_BASE = 0 2 0\n}\n< MATERIAL NAME = GLOW >\n{\nBLEND_MODE = SRCALPHA_ADD\n}\n' > "$T/f.POT"
    { echo "load f.POT"; echo "camera pos=0,1,-5 look=0,1,0 up=0,1,0 fovv=60"
      for i in 0 1 2 3 4 5 6 7 8 9 10; do echo "frame $((1000 + i * 100))"; done; } > "$T/s.txt"
    if ! "$X" run "$T/s.txt" --gl --size 320x240 --shot "11:$T/f.png" > /dev/null 2> "$T/err"; then
        grep -q 'no device' "$T/err" && { echo "skipped: no offscreen GL context"; exit 77; }
        cat "$T/err"; exit 1
    fi
    python3 "$3" "$T/f.png" 160 120 0 0 319 0 0 239 319 239 |
        awk 'NR == 1 { print ($1 > 40 && $2 > 40 && $3 > 40) ? "centre lit" : "centre " $0; next }
             { print ($1 + $2 + $3 == 0) ? "corner black" : "corner " $0 }'
    ;;
DataSet)
    # The default data set's effects and locators: every descriptor instanced with its emitter.
    "$3" "$T/d" > /dev/null || exit 1
    F=$T/d/Stadium/Bren_Sum/fx
    "$X" pot "$F/stadium.POP" "$F/effects.POT" > "$T/out.txt" || exit 1
    echo "descriptors with an emitter: $(grep -c '^descriptor .*emitters=1$' "$T/out.txt")"
    echo "materials built: $(grep '^material ' "$T/out.txt" | grep -vc 'engine=-1')"
    grep '^pools' "$T/out.txt"
    ;;
WrongUse)
    printf 'frame 1\nframe 2\nbogus 3\n' > "$T/s.txt"
    out=$("$X" run "$T/s.txt" 2>&1); echo "$? $out"
    out=$("$X" run 2>&1); echo "$? $out"
    out=$(cd "$T" && "$X" pot missing.POT 2>&1 > /dev/null); echo "$? $out"
    ;;
esac
