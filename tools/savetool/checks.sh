#!/bin/bash
# savetool from outside: a round trip through the save file, a fresh image, damaged files and
# another layout, write failures (the file untouched, the sync before the rename), a cancelled
# load, kills during a run of saves, no save folder, and valgrind over the main runs.
set -u
B=${BIN:?}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
# has FILE LINE: FILE holds the line.
has() { grep -qxF -- "$2" "$1" || { bad "$1: no line '$2'"; sed 's/^/  | /' "$1"; }; }
# fresh: a copy of the folder the round trip left, in $T/c.
fresh() { rm -rf "$T/c"; cp -a "$T/s" "$T/c"; }
S=$T/s
export HOME=$T/home XDG_DATA_HOME=$T/xdg
# A sanitizer build cannot run under valgrind, and its leak check cannot run under ptrace.
sanitized=0
grep -aq __asan_init "$B/savetool" && sanitized=1

# 2. A round trip.
"$B/savetool" --folder "$S" set 0xA20DAF5D=42 set 0x1527016B:3=0x0108 write 2 save > "$T/w" || bad "round trip: save"
has "$T/w" "write slot=2 ok"
has "$T/w" "dialog op=6 message=19 buttons=-1,-1,-1,-1 default=-1 count=0"
has "$T/w" "report op=6 result=0"
[ "$(stat -c %s "$S/KVT")" = 8436 ] || bad "the save file is not 8436 bytes"
"$B/savetool" --folder "$S" load read 2 dump summary > "$T/r" || bad "round trip: load"
has "$T/r" "report op=5 result=0"
has "$T/r" "read slot=2 result=0"
has "$T/r" "field 0xA20DAF5D type=2 count=1 size=4 bytes=2a000000"
grep -q '^field 0x1527016B type=1 count=15 size=2 bytes=000000000000080100' "$T/r" || bad "0x1527016B element 3"
has "$T/r" "summary 03 SCards=42 House=0 HousePosition=0x9592364E HouseCup=0 Exhibition=0 ExhibitionPosition=0x7640623E Counter=1"
has "$T/r" "current 2"
"$B/savetool" --folder "$T/z" set 0xE88F0701=4 write 2 save > /dev/null || bad "zeroth: save"
"$B/savetool" --folder "$T/z" load summary > "$T/z.out"
grep -q '^summary 03 .* HousePosition=0x7640623E ' "$T/z.out" || bad "a house position of 4 is Zeroth"
# The checksum is the CRC-32 from the seed 0x4B565431 over bytes 4 onward.
python3 - "$S/KVT" <<'PY' || bad "the checksum differs from zlib's"
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
seed = 0x4B565431
assert struct.unpack('<I', d[:4])[0] == zlib.crc32(d[4:], seed ^ 0xFFFFFFFF) ^ 0xFFFFFFFF
PY

# 3. A fresh image.
"$B/savetool" --folder "$T/e" read 1 read 3 > "$T/f"
has "$T/f" "read slot=1 result=1"
has "$T/f" "read slot=3 result=1"

# 4. A damaged file.
fresh
printf '\x01' | dd of="$T/c/KVT" bs=1 seek=100 conv=notrunc 2> /dev/null
"$B/savetool" --folder "$T/c" --answer 7=1 load > "$T/d"
has "$T/d" "dialog op=5 message=7 buttons=1,17,-1,-1 default=0 count=2"
has "$T/d" "answer 1"
has "$T/d" "report op=5 result=14"
[ -f "$T/c/KVT" ] || bad "load removed the damaged file"
"$B/savetool" --folder "$T/c" --answer 7=1 load-delete > "$T/d2"
has "$T/d2" "report op=4 result=14"
[ -e "$T/c/KVT" ] && bad "load-delete kept the damaged file"

# 5. Another layout.
fresh
"$B/savetool" fields > "$T/fields" || bad "fields"
sed -i 's/^0xA20DAF5D 2 /0xA20DAF5D 6 /' "$T/fields"
grep -q '^0xA20DAF5D 6 1 4$' "$T/fields" || bad "fields: no line for 0xA20DAF5D"
"$B/savetool" --folder "$T/c" --fields "$T/fields" --answer 7=1 load > "$T/l"
has "$T/l" "report op=5 result=14"
"$B/savetool" --folder "$T/c" read 7 write 4 > "$T/o"
has "$T/o" "read slot=7 result=1"
has "$T/o" "write slot=4 refused"
echo "0x12 2 70000 4" > "$T/huge"
"$B/savetool" --fields "$T/huge" fields > "$T/h" 2>&1
[ $? = 1 ] || bad "a refused declaration does not exit 1"
has "$T/h" "savetool: $T/huge:1: refused: 0x00000012"

# 6. Write failures.
fresh
cp "$T/c/KVT" "$T/before"
"$B/savetool" --folder "$T/c" --fail rename --answer 9=0,1 save > "$T/x"
[ "$(grep -c '^dialog op=6 message=9 ' "$T/x")" = 2 ] || bad "two write-failure dialogs"
has "$T/x" "report op=6 result=1"
cmp -s "$T/before" "$T/c/KVT" || bad "a failed rename changed the file"
[ "$(ls "$T/c")" = KVT ] || bad "a failed save left files: $(ls "$T/c")"
"$B/savetool" --folder "$T/c" --fail create --answer 8=1 save > "$T/x2"
has "$T/x2" "dialog op=6 message=8 buttons=1,2,-1,-1 default=0 count=2"
has "$T/x2" "report op=6 result=1"
if command -v strace > /dev/null; then
    ASAN_OPTIONS=detect_leaks=0 strace -f -o "$T/trace" -e trace=fsync,fdatasync,rename,renameat,renameat2 "$B/savetool" --folder "$T/c" save > /dev/null
    python3 - "$T/trace" <<'PY' || bad "no fsync before the rename onto KVT"
import re, sys
lines = open(sys.argv[1]).read().splitlines()
rename = next(i for i, l in enumerate(lines) if re.search(r'rename.*KVT\.tmp.*/KVT"', l))
assert any('fsync(' in l for l in lines[:rename])
assert any('fsync(' in l for l in lines[rename + 1:]), 'the folder sync'
PY
fi

# 7. Cancelling.
fresh
printf '\x01' | dd of="$T/c/KVT" bs=1 seek=100 conv=notrunc 2> /dev/null
"$B/savetool" --folder "$T/c" --answer 7=- load cancel memory > "$T/k"
has "$T/k" "waiting op=5 message=7"
has "$T/k" "idle"
has "$T/k" "memory blocks=1 bytes=8563"

# 8. Kills during 1,000 saves.
fresh
for i in $(seq 10); do
    before=$("$B/savetool" --folder "$T/c" load read 1 dump | sed -n 's/^field 0xA20DAF5D .* bytes=\(..\)\(..\)\(..\)\(..\)$/\4\3\2\1/p')
    "$B/savetool" --folder "$T/c" write 1 soak 1000 > "$T/log" & p=$!
    sleep 0.$((RANDOM % 9 + 1)); kill -9 $p 2> /dev/null; wait $p 2> /dev/null
    "$B/savetool" --folder "$T/c" load read 1 dump > "$T/after"
    grep -qxF "report op=5 result=0" "$T/after" || { bad "kill $i: the file does not load"; continue; }
    got=$((16#$(sed -n 's/^field 0xA20DAF5D .* bytes=\(..\)\(..\)\(..\)\(..\)$/\4\3\2\1/p' "$T/after")))
    last=$(sed -n 's/^saved //p' "$T/log" | tail -1)
    if [ -z "$last" ]; then
        # Before the first save of the run: what the file held, or the run's first save.
        [ "$got" = $((16#$before)) ] || [ "$got" = 1 ] || bad "kill $i: 0x$before before the run, $got after"
    else
        [ "$got" = "$last" ] || [ "$got" = $((last + 1)) ] || bad "kill $i: saved $last, the file holds $got"
    fi
done
start=$(date +%s)
"$B/savetool" --folder "$T/c" write 1 soak 1000 > "$T/log" || bad "soak 1000"
echo "soak 1000: $(($(date +%s) - start)) s"
has "$T/log" "saved 1000"
[ "$(ls "$T/c")" = KVT ] || bad "temporaries left: $(ls "$T/c")"

# 9. No save folder.
env -u HOME XDG_DATA_HOME=relative "$B/savetool" --answer 8=1 save > "$T/n" 2> "$T/n.err"
grep -q '^InitSavePaths: no documents folder' "$T/n.err" || bad "no InitSavePaths line"
has "$T/n" "dialog op=6 message=8 buttons=1,2,-1,-1 default=0 count=2"
has "$T/n" "report op=6 result=1"
env -u HOME XDG_DATA_HOME=relative "$B/savetool" load > "$T/n2" 2> /dev/null
has "$T/n2" "report op=5 result=10"
# The game's rule: the folder below XDG_DATA_HOME named after the title.
"$B/savetool" --title Cup save > /dev/null || bad "a save under the game's rule"
[ -f "$XDG_DATA_HOME/Corvane Games Saves/Cup/Cup" ] || bad "no file under the game's rule"

# Wrong use.
for args in "bogus" "write" "write x" "set 0x1=" "--fail nothing save" "--answer 7 load"; do
    "$B/savetool" $args > /dev/null 2> "$T/u"
    [ $? = 2 ] || bad "'$args' does not exit 2"
    grep -q '^savetool: .* (see --help)$' "$T/u" || bad "'$args': $(cat "$T/u")"
done

# 10. Memory.
if [ $sanitized = 0 ] && command -v valgrind > /dev/null; then
    fresh
    V="valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite"
    $V "$B/savetool" --folder "$T/c" set 0xA20DAF5D=42 write 2 save load read 2 dump summary > /dev/null ||
        bad "valgrind: round trip"
    printf '\x01' | dd of="$T/c/KVT" bs=1 seek=100 conv=notrunc 2> /dev/null
    $V "$B/savetool" --folder "$T/c" --answer 7=1 load > /dev/null || bad "valgrind: damaged"
    $V "$B/savetool" --folder "$T/c" --answer 7=- load cancel memory > /dev/null || bad "valgrind: cancel"
fi

[ $fail = 0 ] && echo "savetool checks passed"
exit $fail
