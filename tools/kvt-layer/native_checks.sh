#!/bin/bash
# kvt-layer run's view of the scripts' natives: a fade started by an object's init script, watched
# each frame with its track's start and end; natives called by name with their events and
# refusals.
set -u
B=${BIN:?}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
has() { grep -qxF -- "$2" "$1" || { bad "$1: no line '$2'"; sed 's/^/  | /' "$1"; }; }
crc() { python3 -c 'import sys, zlib; print("0x%08X" % (zlib.crc32(sys.argv[1].encode(), 0xFFFFFFFF) ^ 0xFFFFFFFF))' "$1"; }

D=$T/d
"$B/kvt-mkdata" "$D" > /dev/null || bad "kvt-mkdata"
M=Frontend/Common/Misc

# The init script fades F from 1 to 0 over 1001 ms: 24 ticks, the end script named.
cat > "$T/fade.lyr" <<'SRC'
layer "FadeCheck"
object NULL "F" 0
  col 4 1 1 1 1
  ovnt 1 "init"
end
object SPRT "S" 0 "none" 0 0 0 0 0 0 0 0 0
end
object PUPT "P" 0 0 0 0 0 0
end
script
.import FENative_FadeAlpha
init:
  enter 0, 20
  param 0
  ld.w
  arg
  push.w 1
  arg
  push.f 0.0
  arg.f
  push.w 1001
  arg
  push.w "done"
  arg
  push.ref FENative_FadeAlpha
  callv
  push.w 0
  retv
done:
  enter 0, 0
  push.w 0
  retv
.export func "init" init
.export func "done" done
endscript
SRC
"$B/kvt-layer" build "$T/fade.lyr" -o "$D/$M/FadeCheck.vso" || bad "build the fade"
F=$(crc F)
timeout 60 "$B/kvt-layer" run "$D" "$M/FadeCheck.vso" --frames 25 --events --watch '"F":col' > "$T/fade" 2>&1 ||
    bad "run the fade"
has "$T/fade" "track start id=1 kind=alpha object=$F length=24"
sed -n '/^frame 11$/,/^frame 12$/p' "$T/fade" | grep -qxF "watch id=$F col=1.000000,1.000000,1.000000,0.500000" ||
    bad "the alpha is not 0.5 after 12 updates"
sed -n '/^frame 23$/,/^frame 24$/p' > "$T/end" < "$T/fade"
has "$T/end" "track end id=1 object=$F script=$(crc done)"
has "$T/end" "watch id=$F col=1.000000,1.000000,1.000000,0.000000"

# Natives by name: hashes, the random sequence, events, and refusals of bad handles and indices.
timeout 60 "$B/kvt-layer" run "$D" "$M/FadeCheck.vso" --frames 2 --events \
    --call '0:FENative_HashString:""' --call '0:FENative_HashString:"abc"' \
    --call '0:FENative_SetRandomSeed:0' --call '0:FENative_Random' \
    --call '1:FENative_StartMatch' --call '1:FENative_ShowStadium:1' \
    --call '1:FENative_SetText:@"S":7' --call '1:FENative_SetPuppetAnimSlot:@"P":9:0:0:0' \
    --call '1:FENative_LoadLoadset:400' --call '1:FENative_GetKeyBinding:3:1' \
    --call '1:FENative_SetCardAwarded:15:0:1' --call '1:FENative_GetPosX:0xE0001234' > "$T/calls" 2>&1 ||
    bad "run the calls"
has "$T/calls" "call FENative_HashString result=0x00000000 float=0.000000"
has "$T/calls" "call FENative_HashString result=$(crc abc) float=$(python3 -c "import struct; print('%.6f' % struct.unpack('<f', struct.pack('<I', $(crc abc)))[0])")"
has "$T/calls" "call FENative_Random result=0x3A980130 float=0.001160"
has "$T/calls" "event MatchStartEvent mode=1"
[ "$(grep -c '^event HoopEvent ' "$T/calls")" = 6 ] || bad "ShowStadium(1) did not announce six hoops"
has "$T/calls" "event HoopEvent owner=1 index=4 x=97.500000 y=3.750000 z=-7.500000"
has "$T/calls" "native refused #83 object of another kind"
has "$T/calls" "native refused #65 puppet slot past 7"
has "$T/calls" "native refused #140 loadset index past 370"
has "$T/calls" "native refused #189 player past 1"
has "$T/calls" "native refused #204 card group past 14"
has "$T/calls" "native refused #5 stale or unknown object"

# Wrong use: an unknown native or field is one line and exit 2.
"$B/kvt-layer" run "$D" "$M/FadeCheck.vso" --call '0:FENative_Bogus' > /dev/null 2> "$T/bad"
[ $? = 2 ] || bad "an unknown native did not exit 2"
[ "$(wc -l < "$T/bad")" = 1 ] || bad "an unknown native did not give one line"
"$B/kvt-layer" run "$D" "$M/FadeCheck.vso" --watch '"F":colour' > /dev/null 2>&1
[ $? = 2 ] || bad "an unknown field did not exit 2"

[ $fail = 0 ] && echo "kvt-layer native checks passed"
exit $fail
