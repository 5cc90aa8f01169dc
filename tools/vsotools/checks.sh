#!/bin/bash
# vsoasm, vsodump and vsorun from outside: a value comes back, the DataStore through natives,
# refusals of bad modules and runaway scripts, natives' words, and the data set's module.
set -u
B=${BIN:?}
S=${SOURCE_DIR:?}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
# has FILE LINE: FILE holds the line.
has() { grep -qxF -- "$2" "$1" || { bad "$1: no line '$2'"; sed 's/^/  | /' "$1"; }; }
# asm NAME: assembles $T/NAME.vsa into $T/NAME.vso.
asm() { "$B/vsoasm" "$T/$1.vsa" -o "$T/$1.vso" || bad "vsoasm $1"; }
# run EXPECTED-EXIT OUT ARGS...: vsorun with its standard output in OUT.
run() {
    local want=$1 out=$2
    shift 2
    timeout 20 "$B/vsorun" "$@" > "$out" 2> "$out.err"
    local rc=$?
    [ "$rc" = "$want" ] || bad "vsorun $* exited $rc, not $want"
}

cat > "$T/ret7.vsa" <<'SRC'
.module "ret7"
main:
  enter 0, 0
  push.w 7
  retv
.export func 0x00000007 main
SRC
asm ret7
crc=$(python3 -c 'import zlib; print("0x%08X" % (zlib.crc32(b"ret7", 0xFFFFFFFF) ^ 0xFFFFFFFF))')
run 0 "$T/o" "$T/ret7.vso" 0x7
has "$T/o" "link 0x00000000 module=$crc"
has "$T/o" "status 0x00000000 result 0x00000007"
"$B/vsodump" "$T/ret7.vso" > "$T/d" || bad "vsodump ret7"
has "$T/d" "counts exports=1 imports=0 relocs=0"
has "$T/d" "export 0 id=0x00000007 section=0 offset=0x0 flags=0x00000440 func"
"$B/vsodump" "$T/ret7.vso" --link > "$T/dl" || bad "vsodump --link ret7"
grep -q "^header .* state=0x0003$" "$T/dl" || bad "the linked copy has both link bits"

cat > "$T/ds.vsa" <<'SRC'
.module "ds"
.import FENative_AddDataField
.import FENative_SetDataU32
.import FENative_GetDataU32
main:
  enter 0, 20
  push.w 0x12345678
  arg
  push.w 2
  arg
  push.w 3
  arg
  push.w 0
  arg
  push.w 0
  arg
  push.ref FENative_AddDataField
  call
  pop
  push.w 0x12345678
  arg
  push.w 0xCAFE
  arg
  push.w 2
  arg
  push.ref FENative_SetDataU32
  callv
  push.w 0x12345678
  arg
  push.w 2
  arg
  push.ref FENative_GetDataU32
  call
  retv
again:
  enter 0, 20
  push.w 0x12345678
  arg
  push.w 9
  arg
  push.w 9
  arg
  push.w 0
  arg
  push.w 0
  arg
  push.ref FENative_AddDataField
  call
  retv
twice:
  enter 0, 4
  push.w 1
  arg
  push.ref main
  call
  push.imp again.imp
  call
  retv
.import again.imp 3
.export func 1 main
.export func 2 twice
.export func 3 again
SRC
asm ds
run 0 "$T/o" "$T/ds.vso" 1 --datastore
has "$T/o" "status 0x00000000 result 0x0000CAFE"
has "$T/o" "field 0x12345678 type=2 count=3 size=4 bytes=0000000000000000feca0000"
run 0 "$T/o" "$T/ds.vso" 2 --datastore
has "$T/o" "status 0x00000000 result 0x80050005"
has "$T/o" "field 0x12345678 type=2 count=3 size=4 bytes=0000000000000000feca0000"

# Refusals: each prints its status and exits 1.
cp "$T/ret7.vso" "$T/v11.vso"
printf '\001' | dd of="$T/v11.vso" bs=1 seek=6 conv=notrunc 2> /dev/null
run 1 "$T/o" "$T/v11.vso" 0x7
has "$T/o" "link 0x80040005 module=0x00000000"
head -c 60 "$T/ret7.vso" > "$T/cut.vso"
run 1 "$T/o" "$T/cut.vso"
has "$T/o" "link 0x80040025 module=0x00000000"
"$B/vsodump" "$T/cut.vso" > "$T/d" 2> "$T/e"
[ $? = 1 ] || bad "vsodump of a cut file"
grep -q "^refused: 0x80040025 " "$T/d" || bad "vsodump names the refusal"
# A refusal is also the one line on standard error that names the file.
grep -q "^vsodump: $T/cut.vso: refused: ." "$T/e" && [ "$(wc -l < "$T/e")" = 1 ] || bad "vsodump's error line: $(cat "$T/e")"
"$B/vsorun" "$T/cut.vso" > /dev/null 2> "$T/e"
grep -q "^vsorun: $T/cut.vso: refused: not loaded and linked (0x80040025)$" "$T/e" && [ "$(wc -l < "$T/e")" = 1 ] || bad "vsorun's error line: $(cat "$T/e")"
cat > "$T/nope.vsa" <<'SRC'
.import Nope 0x11111111
main:
  enter 0, 0
  push.ref Nope
  callv
  retn
.export func 1 main
SRC
asm nope
run 1 "$T/o" "$T/nope.vso" 1 --natives data
has "$T/o" "link 0x8004000F module=0x00000000"
# Runaway scripts, each with its status.
while IFS='|' read -r name status body; do
    printf 'main:\n  enter 0, 0\n%b\n  retv\n.export func 1 main\n' "$body" > "$T/$name.vsa"
    asm "$name"
    run 1 "$T/o" "$T/$name.vso" 1
    grep -q "^status $status result" "$T/o" || bad "$name: $(cat "$T/o")"
done <<'CASES'
loop|0x80040024|top:\n  push.w 0\n  push.w 0\n  beq top
self|0x80040023|self:\n  push.ref self\n  call
push|0x80040021|top:\n  push.w 1\n  push.w 0\n  push.w 0\n  beq top
div|0x80040022|  push.w 1\n  push.w 0\n  sdiv
wild|0x80040020|  push.w 0x12345678\n  ld.w
CASES

# Natives get exactly their words; callx calls nothing.
for how in call callx; do
    cat > "$T/echo.vsa" <<SRC
.import Test_Echo "Test_Echo"
main:
  enter 0, 12
  push.w 1
  arg
  push.w 2
  arg
  push.w 3
  arg
  push.ref Test_Echo
  $how
  push.w 0
  retv
.export func 1 main
SRC
    asm echo
    run 0 "$T/o" "$T/echo.vso" 1
    n=$(grep -c '^native Test_Echo' "$T/o")
    if [ $how = call ]; then
        has "$T/o" "native Test_Echo 3 0x00000001 0x00000002 0x00000003"
    else
        [ "$n" = 0 ] || bad "callx called the native"
    fi
done

# Nested runs through a native.
cat > "$T/nest.vsa" <<'SRC'
.import Test_Run "Test_Run"
outer:
  enter 0, 8
  push.w 2
  arg
  push.w 20
  arg
  push.ref Test_Run
  call
  push.w 1
  add
  retv
inner:
  enter 0, 0
  param 0
  ld.w
  param 0
  ld.w
  add
  retv
.export func 1 outer
.export func 2 inner
SRC
asm nest
run 0 "$T/o" "$T/nest.vso" 1
has "$T/o" "native Test_Run status 0x00000000"
has "$T/o" "status 0x00000000 result 0x00000029"

# The data set's module.
"$B/kvt-mkdata" "$T/set" > /dev/null || bad "kvt-mkdata"
M="$T/set/DataStr/InitialiseDataStore.vso"
run 0 "$T/o" "$M" 0xB59D9B04 --arg 0x20001000 --datastore
has "$T/o" "status 0x00000000 result 0xB301029B"
[ "$(grep -c '^field 0x[0-9A-F]\{8\} type=2 count=1 size=4 bytes=00000000$' "$T/o")" = 42 ] || bad "42 fields"
"$B/vsoasm" "$S/tools/datagen/InitialiseDataStore.vsa" -o "$T/i.vso" || bad "vsoasm InitialiseDataStore"
cmp -s "$T/i.vso" "$M" || bad "the data set's module differs from vsoasm's"
"$B/kvt-mkdata" --pack "$T/packed" > /dev/null || bad "kvt-mkdata --pack"
[ -f "$T/packed/DataStr.ccd" ] && [ ! -e "$T/packed/DataStr" ] || bad "--pack writes DataStr.ccd"

# Usage errors and assembler errors.
"$B/vsorun" "$T/ret7.vso" 1 --stack 9000 2> "$T/e"; [ $? = 2 ] || bad "--stack 9000"
"$B/vsorun" "$T/ret7.vso" 1 --natives most 2> "$T/e"; [ $? = 2 ] || bad "--natives most"
printf 'main:\n  push.w 1\n  frob\n' > "$T/err.vsa"
"$B/vsoasm" "$T/err.vsa" -o "$T/err.vso" 2> "$T/e"; [ $? = 1 ] || bad "vsoasm error status"
grep -qxF "$T/err.vsa:3: unknown instruction 'frob'" "$T/e" || bad "vsoasm error line: $(cat "$T/e")"
[ ! -e "$T/err.vso" ] || bad "vsoasm wrote a file after an error"

exit $fail
