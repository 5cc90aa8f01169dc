#!/bin/sh
# fxtool's checks: each writes its files, runs the tool and prints the lines the check is about.
#   checks.sh NAME FXTOOL [PNG_PIXEL] [FSHTOOL]
set -u
X=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
# The environment of a headless GL run.
gl_env() {
    export SDL_VIDEODRIVER=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    mkdir -p "$T/run" && chmod 700 "$T/run" && export XDG_RUNTIME_DIR=$T/run
}
# texture NAME RGB: an 8 x 8 texture of one colour (RGB as printf octal bytes) in $T/tex/NAME.fsh.
texture() {
    mkdir -p "$T/tex"
    { printf 'P6\n8 8\n255\n'; i=0; while [ $i -lt 64 ]; do printf "$2"; i=$((i + 1)); done; } > "$T/$1.ppm"
    "$FSH" pack --format argb32 --out "$T/tex/$1.fsh" "$T/$1.ppm" > /dev/null || exit 1
}
# shot SCRIPT FRAME: runs a script on GL at 320 x 240 and writes that frame to $T/shot.png; skips
# (77) without an offscreen GL context.
shot() {
    if ! "$X" run "$T/$1" --gl --size 320x240 --shot "$2:$T/shot.png" > /dev/null 2> "$T/err"; then
        grep -q 'no device' "$T/err" && { echo "skipped: no offscreen GL context"; exit 77; }
        cat "$T/err"; exit 1
    fi
}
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
    gl_env
    printf '< DESCRIPTOR NAME = FOUNTAIN >\n{\nBEHAVIOUR = RISE\nMATERIAL = GLOW\nLOCATOR = CENTRE\nTRIGGER = ALWAYS_ON\n}\n< BEHAVIOUR NAME = RISE >\n{\nEMISSION_RATE_BASE = 10\nEMISSION_RATE_CLAMP_MAX = 100\nLIFE_BASE = 1\nVEL_BASE = 0 2 0\n}\n< MATERIAL NAME = GLOW >\n{\nBLEND_MODE = SRCALPHA_ADD\n}\n' > "$T/f.POT"
    { echo "load f.POT"; echo "camera pos=0,1,-5 look=0,1,0 up=0,1,0 fovv=60"
      for i in 0 1 2 3 4 5 6 7 8 9 10; do echo "frame $((1000 + i * 100))"; done; } > "$T/s.txt"
    shot s.txt 11
    python3 "$3" "$T/shot.png" 160 120 0 0 319 0 0 239 319 239 |
        awk 'NR == 1 { print ($1 > 40 && $2 > 40 && $3 > 40) ? "centre lit" : "centre " $0; next }
             { print ($1 + $2 + $3 == 0) ? "corner black" : "corner " $0 }'
    ;;
GroperPicture)
    # A quad through a two-stage material, a red map then a blue one added: magenta.
    FSH=$4; gl_env
    texture red '\377\0\0'; texture blue '\0\0\377'
    printf 'two\n{\n{\nMAP red\n}\n{\nMAP blue\nBLENDFUNC ADD\n}\n}\n' > "$T/fx.GRO"
    printf 'mount fx tex\nload fx.GRO\nacquire two 30\ncamera pos=0,0,-1 look=0,0,0 up=0,1,0 fovv=60\ndraw 1 static\nframe 100\n' > "$T/s.txt"
    shot s.txt 1
    python3 "$3" "$T/shot.png" 160 120 0 0 |
        awk 'function d(a, b) { return a > b ? a - b : b - a }
             NR == 1 { print (d($1, 255) <= 8 && $2 <= 8 && d($3, 255) <= 8) ? "centre magenta" : "centre " $0; next }
             { print ($1 + $2 + $3 == 0) ? "corner black" : "corner " $0 }'
    ;;
TrailPicture)
    # A trail of a white texture, standing upright, swept from x = -5 to 5 across the view at y = 0:
    # a lit band along the path (centre, left, right), black above and below it.
    FSH=$4; gl_env
    texture streak '\377\377\377'
    printf '< TRAIL NAME = T >\n{\nMATERIAL = streak\nLOCATOR_PARENT = WORLD\nLOCATOR_NODE = TIP\nTRIGGER_PARENT = GLOBAL\nTRIGGER_NODE = ON\nRATE = 0.01\nLIFE = 5\nWIDTH_START = 0.5\nWIDTH_END = 0.5\nROT_BASE = 0 0 1.5708\n}\n' > "$T/t.TRL"
    { echo "mount fx tex"; echo "load t.TRL"; echo "camera pos=0,0,-5 look=0,0,0 up=0,1,0 fovv=60"; echo "trigger ON 1"
      for i in 0 1 2 3 4 5 6 7 8 9 10; do echo "locator TIP pos=$((i - 5)),0,0"; echo "frame $((100 + i * 100))"; done; } > "$T/s.txt"
    shot s.txt 11
    python3 "$3" "$T/shot.png" 160 120 40 120 280 120 160 40 160 200 |
        awk 'NR <= 3 { print ($1 > 200 && $2 > 200 && $3 > 200) ? "path lit" : "path " $0; next }
             { print ($1 + $2 + $3 == 0) ? "off black" : "off " $0 }'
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
Pop)
    # A three-locator file as written, then four files the reader must refuse.
    "$X" write-seeds pop "$T" || exit 1
    "$X" pop "$T/three.POP"
    hdr='\361\120\013\013\0\0\0\0'
    printf "$hdr"'\350\003\0\0\024\0\0\0\024\0\0\0' > "$T/n1000.POP"
    printf '\360\120\013\013\0\0\0\0\0\0\0\0\024\0\0\0\024\0\0\0' > "$T/magic.POP"
    { printf "$hdr"'\001\0\0\0\024\0\0\0\030\0\0\0\377\377\0\0'; head -c 64 /dev/zero; } > "$T/offset.POP"
    { printf "$hdr"'\001\0\0\0\024\0\0\0\030\0\0\0\130\0\0\0'; head -c 64 /dev/zero; printf 'AB'; } > "$T/nonul.POP"
    for f in n1000 magic offset nonul; do
        out=$("$X" pop "$T/$f.POP" 2>&1); echo "$f $? $out" | sed "s|$T/||"
    done
    ;;
Triggers)
    # An effect on a player's BOOST: on with the animation trigger of display id 5, off again.
    printf '< DESCRIPTOR NAME = BOOSTED >\n{\nBEHAVIOUR = B\nLOCATOR = CENTRE\nTRIGGER_PARENT = ACTOR_TEAM1_CHASER_2\nTRIGGER = BOOST\n}\n< BEHAVIOUR NAME = B >\n{\nEMISSION_RATE_BASE = 10\nEMISSION_RATE_CLAMP_MAX = 100\n}\n' > "$T/b.POT"
    printf 'load b.POT\nspawn 5 kind=1 team=1 index=2\nframe 100\nevent anim ACTOR_BOOST 5 1\nframe 200\nframe 300\nevent anim ACTOR_BOOST 5 0\nframe 1500\n' > "$T/s.txt"
    "$X" run "$T/s.txt" | grep '^frame' | sed 's/ emitters.*particles=/ particles=/; s/ records=.*//'
    ;;
Locators)
    # A locator moving 1 unit per 100 ms: 10 units a second from its third update, which a VEL_THRESH
    # of 9 passes and one of 11 never does.
    printf '< DESCRIPTOR NAME = SLOW >\n{\nBEHAVIOUR = B9\nLOCATOR = MOVER\nTRIGGER = ALWAYS_ON\n}\n< DESCRIPTOR NAME = FAST >\n{\nBEHAVIOUR = B11\nLOCATOR = MOVER\nTRIGGER = ALWAYS_ON\n}\n' > "$T/v.POT"
    for t in 9 11; do printf '< BEHAVIOUR NAME = B%s >\n{\nEMISSION_RATE_BASE = 10\nEMISSION_RATE_CLAMP_MAX = 100\nVEL_THRESH = %s\n}\n' $t $t >> "$T/v.POT"; done
    { echo "load v.POT"; echo "spawn 3 kind=4 index=0"; echo "spawn 7 kind=5"; echo "spawn 40 kind=1"
      for i in 1 2 3 4 5; do echo "frame $((i * 100))"; echo "locator MOVER pos=$i,0,0"; done; echo "frame 600"; } > "$T/s.txt"
    "$X" run "$T/s.txt" > "$T/out.txt" || exit 1
    grep '^frame' "$T/out.txt" | sed 's/ emitters.*particles=/ particles=/; s/ records=.*//'
    echo "emitting: $(grep '^particle' "$T/out.txt" | sed 's/.*desc=\([^ ]*\).*/\1/' | sort -u | wc -l)"
    ;;
Gro)
    # The grammar's example, a duplicate, and the evaluation of its animated, scrolled stage and of
    # a wave-coloured one.
    printf 'glow\n{\n{\nMAP fx_spark\nALPHAFUNC GEQUAL 255\n}\n{\nANIMMAP 10 a b c d\nPINGPONG\nBLENDFUNC ADD\nTCMOD SCROLL 0.5 0 0.25 0\n}\n}\nwave\n{\n{\nRGBGEN WAVE SIN 0.5 0.5 0 1\n}\n}\nglow\n{\n}\n' > "$T/fx.GRO"
    "$X" gro "$T/fx.GRO" | grep -E '^material|^stage' | sed 's/ layer=.*atest=/ atest=/; s/ zwrite=.* wrap=/ wrap=/; s/ bound=.* blend=/ blend=/; s/ mask=.* mods=/ mods=/'
    "$X" gro-eval "$T/fx.GRO" fx.glow 0 100 200 300 400 500 600 700 3000 | grep 'stage=1' | sed 's/ colour=.*tex=/ tex=/'
    "$X" gro-eval "$T/fx.GRO" fx.wave 0
    out=$("$X" gro-eval "$T/fx.GRO" fx.none 0 2>&1); echo "$? $out" | sed "s|$T/||"
    out=$("$X" gro-eval "$T/fx.GRO" fx.glow 2>&1); echo "$? $out"
    ;;
Trails)
    # A WORLD trail on TIP at RATE 0.01, the locator moved every 100 ms: one point, then eight filled
    # in and the current state; a stop and restart leaves a gap of one quad.
    printf '< TRAIL NAME = T >\n{\nLOCATOR_PARENT = WORLD\nLOCATOR_NODE = TIP\nTRIGGER_PARENT = GLOBAL\nTRIGGER_NODE = ON\nRATE = 0.01\nLIFE = 2\n}\n' > "$T/t.TRL"
    { echo "load t.TRL"; echo "trigger ON 1"
      for i in 1 2 3 4 5; do
          [ $i = 3 ] && echo "trigger ON 0"; [ $i = 4 ] && echo "trigger ON 1"
          echo "locator TIP pos=$i,0,0"; echo "frame $((i * 100))"
      done; } > "$T/s.txt"
    "$X" run "$T/s.txt" | grep '^trail' | sed 's/.*bucket=/bucket=/'
    ;;
Lights)
    # A burst fired at 1000 ms: its middle at 1500, out at 3000; a held light of COLOUR_START 1 1 1 1;
    # the debug view's spheres in layer 30.
    printf '< LIGHT NAME = BURST >\n{\nLOCATOR_PARENT = WORLD\nLOCATOR_NODE = L\nTRIGGER_PARENT = GLOBAL\nTRIGGER_NODE = G\nDO_BURST = 1\nCOLOUR_START = 1 0 0 0\nCOLOUR_MID = 0 1 0.5 0\nCOLOUR_END = 0 0 0 0\nRADIUS_START = 1\nRADIUS_MID = 5\nRADIUS_END = 2\nTIME_LIFE = 2\nTIME_MID = 0.5\n}\n< LIGHT NAME = HELD >\n{\nLOCATOR_PARENT = WORLD\nLOCATOR_NODE = L\nTRIGGER_PARENT = GLOBAL\nTRIGGER_NODE = G\nCOLOUR_START = 1 1 1 1\nRADIUS_START = 3\nPOS = 0 1 0\n}\n' > "$T/l.LOT"
    printf 'load l.LOT\nlocator L pos=5,0,0\nframe 1000\ntrigger G 1\nframe 1500\ncmd FXLights.DebugEnable 1\nframe 2000\ntrigger G 0\nframe 3000\n' > "$T/s.txt"
    "$X" run "$T/s.txt" --dump | grep -E '^(light|rec)' | sed 's/ key=[^ ]*//; s/ region=.*//'
    ;;
Handles)
    # A handle acquired before its script draws one plain pass, the script's two passes once it is
    # loaded and one plain pass again after it goes.
    printf 'glow\n{\n{\nMAP fx_spark\n}\n{\nMAP fx_ring\nBLENDFUNC ADD\nTCMOD SCROLL 1 0\n}\n}\n' > "$T/fx.GRO"
    printf 'acquire glow 30\nacquire glow 30\nacquire glow 31\ndraw 1 static\nframe 100\nload fx.GRO\ndraw 1 static\ndraw 1 skinned\nframe 200\nunload fx.GRO\ndraw 1 coloured colour=0x80FF0000\nframe 300\n' > "$T/s.txt"
    "$X" run "$T/s.txt" | grep -E '^(handle|groper|frame=)' | sed 's/ emitters=.*//; s/ material=[0-9]*//'
    ;;
Templates)
    # The trail and light files of the seeds as fxtool prints them, and files it refuses.
    "$X" write-seeds trl "$T" && "$X" write-seeds lot "$T" || exit 1
    echo "boost trails: $("$X" trl "$T/every_keyword.TRL" | grep -c 'groper=2 ')"
    "$X" trl "$T/every_keyword.TRL" | grep 'life=2 ' | sed 's/ key=.*groper=[0-9]*//'
    # The later GOAL block overwrites the values of the six hoops' entry.
    echo "goal lights: $("$X" lot "$T/every_keyword.LOT" | grep -c 'burst=1 colours=0x00000000,0x00000000,0x00000000 radii=0,0,0 life=1 mid=1')"
    out=$(cd "$T" && "$X" trl missing.TRL 2>&1); echo "$? $out"
    out=$(cd "$T" && "$X" lot every_keyword.TRL 2>&1); echo "$? $out"
    ;;
WrongUse)
    printf 'frame 1\nframe 2\nbogus 3\n' > "$T/s.txt"
    out=$("$X" run "$T/s.txt" 2>&1); echo "$? $out"
    out=$("$X" run 2>&1); echo "$? $out"
    out=$(cd "$T" && "$X" pot missing.POT 2>&1 > /dev/null); echo "$? $out"
    printf 'mount fx nothere\nframe 1\n' > "$T/m.txt"
    out=$("$X" run "$T/m.txt" 2>&1); echo "$? $out" | sed "s|$T/||"
    ;;
esac
