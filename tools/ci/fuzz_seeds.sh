#!/usr/bin/env bash
# Writes the seed files of one fuzz target with this project's own tools: small, valid files of
# the format the target reads, so that fuzzing starts from inputs that reach deep into the reader.
#   tools/ci/fuzz_seeds.sh KIND OUTDIR BINDIR
set -eu
kind=${1:?kind}
out=${2:?seed folder}
bin=${3:?folder of the tools}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/seeds-$kind.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

# Short sounds: a mono and a stereo WAV of a few hundred frames, written by sndtool itself.
wavs() {
    "$bin/sndtool" tone --freq 440 --seconds 0.01 --rate 22050 --channels 1 --out "$tmp/m.wav" > /dev/null
    "$bin/sndtool" tone --freq 660 --seconds 0.01 --rate 22050 --channels 2 --out "$tmp/s.wav" > /dev/null
}

case $kind in
    audio-play)
        # Scripts of audiotool play with every command.
        printf '0 register crowd Banks\\ crowd\n0 register gui Banks\\ gui\n100 play g gui 2\n100 play c crowd 3 flags=1\n# a comment\n120 play p crowd 7 0,0,5 prev=c\n200 list l crowd:4 gui:1\n300 position p 1,2,3 0,0,1\n300 control p 1 70\n400 volume p 0.5\n500 pause p\n600 resume p\n700 stop p\n' > "$out/all.txt"
        printf '0 listener 0 1 0,0,0 0,0,1 0,1,0 0,0,0\n0 suffix\n0 suffix HD\n10 preload pre crowd.map Audio\\Banks\\\n20 unload pre\n' > "$out/setup.txt"
        ;;
    cutscene-script)
        # A script of every section and value form, and one with crowd characters and props.
        printf '< CUTSCENE NAME = Score2 >\r\n{\r\nDURATION_SECS = 2\r\nPLAYBACK_SPEED = 1.5\r\nREORIENT_ANGLES = -90 0 450\r\nPOST_PROCESS_TYPE = eMATCH_START\r\nCAM_SKELETON_ANIM_SET = cam_cutscenes.FAs\r\nIS_INTERUPTABLE\r\n}\r\n< CHARACTER NAME = Cam >\r\nCHARACTER_TYPE = eCAMERA\r\nREPOSITION_OFFSET = 1 2 3\r\n}\r\n< ROLE NAME = CamRole >\r\nCHARACTER = Cam\r\nANIM_NAME4 = "dolly, slow"\r\nANIM_MODE = eRANDOM\r\nOTHER_ROLE_NAME = CamRole\r\n}\r\n' > "$out/score.txt"
        printf '# crowd\n< CHARACTER NAME = S1 >\nCHARACTER_TYPE = eCROWD_SUPPORTER\n}\n< CHARACTER NAME = R >\nCHARACTER_TYPE = eREFEREE\nRELATIVE_CHARACTER = S1\n}\n< CHARACTER NAME = P >\nCHARACTER_TYPE = eGENERAL_PROP_ANIM\nGENERAL_PROP_ANIMSET_FILE = p.FAs\n}\n< ROLE NAME = X >\nNUM_ANIMS = 9\nSPECIFIC_ANIM_NUM = 0\n' > "$out/crowd.txt"
        ;;
    model)
        # The data set's models: the stadium's, the sky's, the hoop's and a rider body.
        "$bin/kvt-mkdata" "$tmp/kd" > /dev/null
        for f in Stadium/Bren_Sum/gfx/stadium.FPM Stadium/Bren_Sum/gfx/sky.FPM Stadium/HoopNorm/gfx/singlehoop.FPM \
                 root/Anims/med_common.FPM; do
            cp "$tmp/kd/$f" "$out/$(basename "$f")"
        done
        ;;
    font)
        # Fonts of both record sizes, an 8-bit page with its palette and 4-bit pages with a ramp.
        "$bin/kvt-font" make "$out/mono.ffn" --codes 32-90
        "$bin/kvt-font" make "$out/ime.ffn" --ttf /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
            --codes 32-126,0xA3 --records 16 --page-bits 4
        "$bin/kvt-font" make "$out/ramp.ffn" --codes 48-57 --page-bits 4 --ramp 1
        ;;
    loadimg)
        # A 29 x 16 picture (first byte 0x10: two macroblocks wide) in column order, and row order
        # with both MPEG-2 options (first byte 0x1E).
        python3 -c "import sys; sys.stdout.buffer.write(b'P6\n29 16\n255\n' + bytes((x * 8 + y * 5) % 256 for y in range(16) for x in range(29) for c in range(3)))" > "$tmp/p.ppm"
        "$bin/kvt-loadimg" encode "$tmp/p.ppm" "$tmp/a.img" --quant-steps
        "$bin/kvt-loadimg" encode "$tmp/p.ppm" "$tmp/b.img" --rows --mpeg2-escape --alt-table
        { printf '\x10'; cat "$tmp/a.img"; } > "$out/columns.bin"
        { printf '\x1e'; cat "$tmp/b.img"; } > "$out/rows.bin"
        ;;
    anim-set)
        printf 'anim Walk 0 30 30\ngroup rotation CEDHAT_3.2 0.25\ntrack 0 0:100,200,-300 3:300,0,100 30:7,8,9\ngroup translation NoCompressFrameSafe3\ntrack 1 0:0,0,0 30:30,0,0\ntrigger - STEP 0.2 0.6\nvisibility 0 5 9\nweight 0 0 0:64 10:192\nroot keys 0:0,0,0 30:1,0,2\n' > "$tmp/a"
        "$bin/animtool" pack "$tmp/a" --out "$out/walk.FAs"
        printf 'node Root\nnode Hip\nanim A 0 10 30\ngroup scale CEDHAT_3 0.5\ntrack 1 0:100,200,-300 10:300,0,100\nflag 0 3 0:1,10:2 4 0:0,10:255\n' > "$tmp/b"
        "$bin/animtool" pack "$tmp/b" --out "$out/named.FAs"
        ;;
    anim-skeleton)
        printf 'word 7\nnode Root - 0 0 0\nnode Hip Root 0 1 0\nnode Knee Hip 1 0 0 0 0 1.57\nnode Head Root 0 2 0\nnode Face Head 0 0.1 0.1 weights=2\n' > "$tmp/s"
        "$bin/animtool" pack-skeleton "$tmp/s" --out "$out/body.SKL"
        printf 'node Root - 0 0 0\n' > "$tmp/t"
        "$bin/animtool" pack-skeleton "$tmp/t" --out "$out/one.SKL"
        ;;
    anim-triggers)
        printf 'entry Walk\nlist - FOOT 0.1 0.5\nlist Knee STOP 0.2 0.4 0.6\nlist - ON_AUDIO_SPEECH_Hi 0.3\nentry Run\nlist - FOOT 0.2 0.9\nlist Foot CS_Cam 1.0\nentry -\nlist - - 0.1\n' > "$tmp/t"
        "$bin/animtool" pack-triggers "$tmp/t" --out "$out/walk.BTF"
        ;;
    sound-bank)
        wavs
        for codec in pcm pcm8 adpcm lpc; do
            "$bin/sndtool" bank pack "$tmp/m.wav" --codec $codec --out "$out/m-$codec.bnk" > /dev/null
        done
        "$bin/sndtool" bank pack "$tmp/s.wav" + "$tmp/m.wav" --codec adpcm --loop 10:100 --out "$out/zones.bnk" > /dev/null
        ;;
    sound-stream)
        wavs
        "$bin/sndtool" mkstream --out "$out/pcm.str" "$tmp/m.wav" > /dev/null
        "$bin/sndtool" mkstream --out "$out/mixed.str" --chunk-frames 64 "$tmp/m.wav:pcm8" "$tmp/s.wav:adpcm" > /dev/null
        "$bin/sndtool" mkstream --out "$out/gstr.str" --gstr "$tmp/s.wav" > /dev/null
        "$bin/sndtool" mkstream --out "$out/stretch.str" --stretch 100 "$tmp/m.wav" > /dev/null
        ;;
    sound-preset)
        "$bin/sndtool" demo "$tmp/demo" > /dev/null
        cp "$tmp/demo/echo.fxp" "$tmp/demo/room.fxp" "$out/"
        ;;
    sound-path)
        "$bin/sndtool" demo "$tmp/demo" > /dev/null
        cp "$tmp/demo/music.mpf" "$out/"
        ;;
    speech)
        # A 16-bit table size, the event table, then the phrase file.
        "$bin/sndtool" demo "$tmp/demo" > /dev/null
        python3 - "$tmp/demo" "$out" << 'PY'
import sys
d, out = sys.argv[1], sys.argv[2]
table = open(f"{d}/speech.evt", "rb").read()
phrases = open(f"{d}/speech.phr", "rb").read()
open(f"{out}/demo", "wb").write(len(table).to_bytes(2, "little") + table + phrases)
PY
        ;;
    rigscope-root)
        # The files of one machine, in the target's order, joined by 0xFF 0xFE.
        python3 - "$out" << 'PY'
import sys
files = [
    b"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Test CPU\ncpu MHz\t\t: 2394.125\n\n"
    b"processor\t: 1\nvendor_id\t: GenuineIntel\ncpu MHz\t\t: 2394.125\n\n",
    b"MemTotal:       16326428 kB\nMemFree:         1234567 kB\nMemAvailable:   12000000 kB\n"
    b"SwapTotal:       8388604 kB\nSwapFree:        8000000 kB\nCommitLimit:    16551816 kB\n"
    b"Committed_AS:    9000000 kB\n",
    b'PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"\nNAME="Debian GNU/Linux"\nID=debian\n',
    b"1002  Advanced Micro Devices, Inc. [AMD/ATI]\n\t73bf  Navi 21\n\t\t1002 0e3a  Radeon RX 6900 XT\n"
    b"8086  Intel Corporation\n\t1234  Test Audio Controller\nC 03  Display controller\n",
    b" 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n                      HDA Intel PCH at 0xf7f10000 irq 32\n",
    b"PCH\n",
    b"0x73bf\n",
    b"0x030000\n",
    b"17163091968\n",
    b"0x04\n",
    b"kernel/drivers/gpu/drm/amd/amdgpu/amdgpu.ko: kernel/drivers/gpu/drm/drm.ko\n",
    b"3.57.0\n",
    b"6.1.0-18-amd64\n",
]
open(f"{sys.argv[1]}/machine", "wb").write(b"\xff\xfe".join(files))
PY
        ;;
    match-matchdesc | match-teamdesc | match-formotions | match-heightmap)
        # Every file of the kind in the default data set.
        "$bin/kvt-mkdata" "$tmp/d" > /dev/null
        case $kind in
            match-matchdesc) pattern=matchdesc.txt ;;
            match-teamdesc) pattern=teamdescription.txt ;;
            match-formotions) pattern=formotionDB.txt ;;
            match-heightmap) pattern=heightmap.csv ;;
        esac
        n=0
        while IFS= read -r -d '' f; do
            n=$((n + 1))
            cp "$f" "$out/$n-$(basename "$f")"
        done < <(find "$tmp/d" -iname "$pattern" -print0)
        ;;
    tune-script)
        # The data set's team and match tuning scripts, and lines of every kind of node.
        "$bin/kvt-mkdata" "$tmp/d" > /dev/null
        n=0
        while IFS= read -r -d '' f; do
            n=$((n + 1))
            cp "$f" "$out/$n-$(basename "$f")"
        done < <(find "$tmp/d" \( -name 'team_*.cli' -o -name 'match.cli' \) -print0)
        printf 'AI.CLITeam 1\r\nPassing.PassAI.ProbThrow 0.5\r\nFormotions.TweakTime DTD 2.0\r\nScore.AddToScore 1 10\r\nKeeper.Mode\r\nHandling.MaxSpeed\r\nAI.Defense.Select zone 0.5\r\nmatch.intro "x"\r\n' > "$out/lines.cli"
        ;;
    anim-stream)
        "$bin/animtool" pack-stream --out "$out/pattern.sfa" --slots 3 --frames 12 > /dev/null
        "$bin/animtool" pack-stream --out "$out/wide.sfa" --slots 2 --frames 5 --record-size 40 > /dev/null
        ;;
    package | decompressor)
        mkdir -p "$tmp/p/Sub"
        printf 'Kernel.Stadium 2\r\n' > "$tmp/p/autoexec.cli"
        python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 8)' > "$tmp/p/Sub/bytes.bin"
        printf 'abcabcabcabcabcabc the same words again and again and again\n' > "$tmp/p/Sub/text.txt"
        if [ "$kind" = package ]; then
            "$bin/ccdtool" pack "$tmp/p" "$out/a.ccd" > /dev/null
            "$bin/ccdtool" pack --literal "$tmp/p" "$out/literal.ccd" > /dev/null
        else
            # The first two bytes choose the chunk and block sizes.
            "$bin/ccdtool" compress "$tmp/p/Sub/bytes.bin" "$tmp/b.z" > /dev/null
            "$bin/ccdtool" compress "$tmp/p/Sub/text.txt" "$tmp/t.z" > /dev/null
            "$bin/ccdtool" compress --literal "$tmp/p/Sub/text.txt" "$tmp/l.z" > /dev/null
            { printf '\x07\x03'; cat "$tmp/b.z"; } > "$out/bytes"
            { printf '\x00\x00'; cat "$tmp/t.z"; } > "$out/text"
            { printf '\x1f\x01'; cat "$tmp/l.z"; } > "$out/literal"
        fi
        ;;
    script-module)
        # The data set's declaration module and a module with data, calls, branches and natives.
        "$bin/vsoasm" "$(dirname "$0")/../datagen/InitialiseDataStore.vsa" -o "$out/initialise.vso"
        cat > "$tmp/mix.vsa" <<'SRC'
.module "mix"
.import FENative_AddDataField
.import FENative_GetDataAddress
.import FENative_HashString
.import self.imp 2
main:
  enter 8, 12
  push.w 5
  arg
  push.w 2
  arg
  push.w 4
  arg
  push.w 0
  arg
  push.ref counter
  arg
  push.ref FENative_AddDataField
  call
  pop
  push.ref text
  arg
  push.ref FENative_HashString
  call
  local 0
  push.w 3
  st.w
top:
  local 0
  local 0
  ld.w
  push.w 1
  sub
  st.w
  push.w 0
  local 0
  ld.w
  blt top
  push.imp self.imp
  call
  retv
leaf:
  enter 0, 0
  param 0
  ld.w
  push.f 1.5
  fmul
  ftoi 4
  retv
.section const
text:
  .asciz "crcLanguage00"
  .ptr main
.section data
counter:
  .space 16
.export func 1 main
.export func 2 leaf
.export data 3 counter
SRC
        "$bin/vsoasm" "$tmp/mix.vsa" -o "$out/mix.vso"
        ;;
    velt-layer)
        # The data set's main menu, and modules of kvt-layer with every kind of object, events,
        # user data, frame programs, tab stops and a table with a font block and a chooser.
        "$bin/kvt-mkdata" "$tmp/d" > /dev/null
        cp "$tmp/d/Frontend/Common/Misc/MainMenu.vso" "$out/mainmenu.vso"
        cat > "$tmp/kinds.lyr" <<'SRC'
layer "Kinds"
resource 1 "C" "tex" texture
resource 2 "C" "font" font font 0 0 60
resource 3 "C" "x" none chooser 0x77 "C" "a" none "C" "b" raw
resource 4 "C" "set" raw
object NULL 1 0x20000
  size 100 50
  udta 9 1 2 3
  ovnt 1 0x77
  ovnt 10 0x77
  object SPRT 2 0x10000 1 0 0 0 0 0 0 5 5 3
    size 20 20
  end
  object ASPT 3 0 1 4 0 0 0 0 0 0 1 0 0
    aspd 3:0 1:1 2:100 9:-1 18:10 21:45 4:0
  end
  object TEXT 4 0 5 2 0 2
    tabstop 100
  end
  object BMNU 5 0x80 5
    bmne 2 0x77
    bmnp 1 1
    object NULL 6 0x90
    end
    object NULL 7 0x90
    end
  end
  object PMNU 8 0x10080 1 500 2 2
    size 50 20
    object NULL 9 0x90
    end
  end
  object SLDR 10 0x80 0.0 10.0 5 5.0
    slde 3 0x77
  end
  object CMRA 11 0 0 0 0 0 0 0 1.0 1.0 0.1 0 0 0 1 12
  end
  object MODL 12 0 2 1
  end
  object PUPT 13 0 2 0 0 0 0
  end
  object PTCL 14 0
  end
  object SKYC 15 0 1 1 3
  end
end
script
f:
  enter 0, 0
  push.w 1
  retv
.export func 0x77 f
endscript
SRC
        "$bin/kvt-layer" build "$tmp/kinds.lyr" -o "$out/kinds.vso"
        printf 'object NULL 1 0\nend\nnofinal\n' > "$tmp/cut.lyr"
        "$bin/kvt-layer" build "$tmp/cut.lyr" -o "$out/cut.vso"
        ;;
    velt-drawlist)
        # A render time, then per list seven counts (sprites, texts, models, light maps, further
        # records, puppets, camera) and the bytes of the records they name: filled with 0x3F
        # (floats near 0.75), full arrays of zeros, and out-of-range counts.
        { printf '\x32\x04\x02\x02\x02\x00\x02\x01'; head -c 6000 /dev/zero | tr '\0' '\077'; } > "$out/filled"
        { printf '\x10\x7f\x7f\x7f\x7f\x7f\x7f\x7f'; head -c 60000 /dev/zero; } > "$out/full"
        printf '\x00\xff\x80\x41\x09\x11\x11\x02' > "$out/counts"
        ;;
    datastore-field)
        # Records {id, type, count, element size, bytes, padding}: a new field, one of another
        # shape for an existing field, and a short one.
        printf '\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x01\x00abc\x00' > "$out/bytes"
        printf '\x91\x38\xb2\x01\x02\x00\x00\x00\x03\x00\x02\x00abcdef\x00\x00' > "$out/shape"
        printf '\x6b\x01\x27\x15\x01\x00\x00\x00\x0f\x00\x02\x00ab' > "$out/short"
        ;;
    command-tree)
        # Mode 1 runs a script; mode 0 completes a console line.
        "$bin/kvt-mkdata" "$tmp/d" > /dev/null
        n=0
        while IFS= read -r -d '' f; do
            n=$((n + 1))
            { printf '\x01\x40\x00'; cat "$f"; } > "$out/script$n"
        done < <(find "$tmp/d" -iname '*.cli' -print0)
        printf '\x01\x40\x00Heaps.LeakStamp\nTest.Int 0x1F\r\nTest.Text "a \\"b\\" c" # note\n' > "$out/lines"
        printf '\x00\x40\x01heaps.le' > "$out/complete"
        ;;
    screen-list)
        # The data set's screen list, and lists of every item kind: loadsets by name and by field,
        # layers of both reload words, a screen of other items, one list without "EOF".
        "$bin/kvt-mkdata" "$tmp/d" > /dev/null
        find "$tmp/d" -iname 'Screens.lst' -exec cp {} "$out/data.lst" \;
        printf '"Menu" { LOADSETS { LS_A @LoadsetField } LAYERS { 1 FE_Common Menu.vso Reload , -2 "FE Misc" "Back.vso" NoReload } }\r\n"Other" { COLOUR 3 LAYERS { } }\r\neof\r\n' > "$out/items.lst"
        printf '"Cut" { LOADSETS { LS_B } LAYERS { 1 FE A.vso Reload } }\r\n' > "$out/noeof.lst"
        ;;
    splines)
        # The default data set's stadium splines: two loops, one with a branching run and lanes.
        "$bin/kvt-mkdata" "$tmp/d" > /dev/null
        cp "$tmp/d/Stadium/Bren_Sum/game/stadium.SSP" "$out/stadium.SSP"
        ;;
    script-file)
        "$bin/kvt-mkdata" "$tmp/d" > /dev/null
        n=0
        while IFS= read -r -d '' f; do
            n=$((n + 1))
            cp "$f" "$out/script$n.cli"
        done < <(find "$tmp/d" -iname '*.cli' -print0)
        printf 'Screen.Width\t1024\r\nScreen.Height\t768\r\nScreen.BitDepth\t32\r\nScreen.GfxDetail\t2\r\nScreen.FxDetail\t1\r\n' \
            > "$out/user.cli"
        printf 'Compat.Vendor 10DE\nCompat.Adapter 0110 0111\nScreen.FullScreen 1\nScreen.Gamma 1.5\nScreen.RenderToTexture 0\rScreen.Adapter 0\n' \
            > "$out/compat.cli"
        ;;
    MovieFuzzChunks | MovieFuzzIntra | MovieFuzzMpeg | MovieFuzzInfo)
        # Two 16 x 16 pictures and three 32 x 32 frames of a fixed pattern.
        python3 - "$tmp" << 'PY'
import sys
d = sys.argv[1]
for name, k in (("a", 7), ("b", 13)):
    with open(f"{d}/{name}.ppm", "wb") as f:
        f.write(b"P6\n16 16\n255\n" + bytes((i * k) & 255 for i in range(768)))
with open(f"{d}/v.y4m", "wb") as f:
    f.write(b"YUV4MPEG2 W32 H32 F25:1 Ip A1:1 C420\n")
    for n in range(3):
        f.write(b"FRAME\n" + bytes((i * (n + 3) + n * 40) & 255 for i in range(1536)))
PY
        "$bin/movtool" encode-intra "$tmp/a.ppm" "$tmp/b.ppm" --out "$tmp/intra.mov" --no-audio > /dev/null
        "$bin/movtool" mpeg2-fields "$tmp/v.y4m" "$tmp/v.m2v" --frame-pictures --b-pictures 1 > /dev/null
        "$bin/movtool" wrap-mpeg "$tmp/v.m2v" "$tmp/mpeg.mov" --no-audio > /dev/null
        case $kind in
            MovieFuzzChunks | MovieFuzzInfo) cp "$tmp/intra.mov" "$tmp/mpeg.mov" "$out/" ;;
            MovieFuzzMpeg) cp "$tmp/v.m2v" "$out/" ;;
            # The payload of the first picture chunk: past its 8-byte chunk header.
            MovieFuzzIntra) tail -c +9 "$tmp/intra.mov" | head -c 60 > "$out/picture" ;;
        esac
        ;;
    pot | pop | gro | trl | lot)
        # Particle templates (the data set's and one with every keyword), locator files (three
        # locators, and a thousand), a groper script with every keyword, or trail and light
        # templates (the data set's and one with every keyword), written by fxtool.
        "$bin/fxtool" write-seeds "$kind" "$out"
        ;;
    *)
        echo "fuzz_seeds.sh: unknown kind $kind" >&2
        exit 2
        ;;
esac
