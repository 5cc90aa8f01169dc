#!/bin/bash
# animtool from outside: codec ids, pack/decode round trips of every codec and list, the gates,
# and every refusal with its message.
set -u
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
check() { # what, expected text, actual text
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1"
        echo "  want: $2"
        echo "  got:  $3"
        fail=1
    fi
}
has() { # what, pattern, text
    if ! grep -qF -- "$2" <<<"$3"; then
        echo "FAIL: $1: no '$2' in:"
        echo "$3"
        fail=1
    fi
}
pack() { # desc text, output
    printf "$1" >"$T/desc"
    "$ANIMTOOL" pack "$T/desc" --out "$2"
}
rot() { # file, anim, times: the rotation of node 0 at each time
    "$ANIMTOOL" decode "$1" --anim "$2" --times "$3" 2>/dev/null | sed -n 's/^node=0 rotation=\([^ ]*\).*/\1/p' | tr '\n' ' '
}

check "codec registry" "0x6A91F700 0xD90A5400 0x85CB0700 0x86990700 0x37F03F00" \
    "$("$ANIMTOOL" codecs 2>/dev/null | sed 's/.*id=\(0x[0-9A-F]*\).*/\1/' | tr '\n' ' ' | sed 's/ $//')"
check "codec ids of names" "id=0x00068100 name=ab id=0x00067200 name=ba" "$("$ANIMTOOL" codecs ab ba | tr '\n' ' ' | sed 's/ $//')"

pack 'anim A 0 2 30\ngroup rotation NoCompress3\ntrack 0 0:0,0,0 1:4,8,12 2:8,16,24\n' "$T/nc.FAs"
check "NoCompress3" "1,2,3 8,16,24 8,16,24 " "$(rot "$T/nc.FAs" A 0.25,2,7.5)"
pack 'anim A 0 10 30\ngroup rotation NoCompressFrameSafe3\ntrack 0 0:0,0,0 10:10,20,30\n' "$T/fs.FAs"
check "NoCompressFrameSafe3" "5,10,15 10,20,30 " "$(rot "$T/fs.FAs" A 5,10)"
pack 'anim A 0 20 30\ngroup rotation CEDHAT_3 0.5\ntrack 0 0:100,200,-300 10:300,0,100\n' "$T/c3.FAs"
check "CEDHAT_3 looping" "100,50,-50 100,50,-50 " "$(rot "$T/c3.FAs" A 5,15)"
pack 'anim A 0 10 30\ngroup rotation CEDHAT_3 0.5\ntrack 0 0:100,200,-300 10:300,0,100\n' "$T/c3h.FAs"
check "CEDHAT_3 held" "150,0,50 " "$(rot "$T/c3h.FAs" A 15)"
times=$(seq -s, 0 5.3 210)
pack 'anim A 0 250 30\ngroup rotation CEDHAT_3.2 0.25\ntrack 0 0:100,200,-300 3:300,0,100 200:7,8,9\n' "$T/c8.FAs"
pack 'anim A 0 250 30\ngroup rotation CEDHAT_3.2/16 0.25\ntrack 0 0:100,200,-300 3:300,0,100 200:7,8,9\n' "$T/c16.FAs"
check "CEDHAT_3.2 widths decode alike" "$(rot "$T/c8.FAs" A "$times")" "$(rot "$T/c16.FAs" A "$times")"
has "8-bit frames" "frames16=0" "$("$ANIMTOOL" info "$T/c8.FAs" 2>/dev/null)"
has "16-bit frames" "frames16=1" "$("$ANIMTOOL" info "$T/c16.FAs" 2>/dev/null)"
pack 'anim A 0 20 30\nvisibility 0 5 9\nweight 0 0 0:64 10:192\n' "$T/vw.FAs"
out=$("$ANIMTOOL" decode "$T/vw.FAs" --anim '#0' --times 4.9,5,9 2>/dev/null)
check "visibility" "1 0 1 " "$(sed -n 's/^node=0 .*visible=\(.\)/\1/p' <<<"$out" | tr '\n' ' ')"
out=$("$ANIMTOOL" decode "$T/vw.FAs" --anim A --times 0,5,10 2>/dev/null)
check "weights" "0 0.5 1 " "$(sed -n 's/^weight node=0 index=0 value=//p' <<<"$out" | tr '\n' ' ')"
pack 'version 4\nanim A 0 2 30\ngroup rotation NoCompress3\ntrack 0 0:0,0,0 1:4,8,12 2:8,16,24\ngroup translation NoCompress3\ntrack 0 0:0,0,0 1:4,8,12 2:8,16,24\n' "$T/v4.FAs"
out=$("$ANIMTOOL" decode "$T/v4.FAs" --anim A --times 0.25 2>/dev/null)
has "version 4 negates rotations only" "node=0 rotation=-1,-2,-3 translation=1,2,3" "$out"

pack 'version 8\nnode a\nnode b\nnode c\nnode d\nanim A 0 10 30\nweight 2 0 0:0.5\n' "$T/v8.FAs"
has "version 8 flags mask" "mask kind=flags bits=4 nodes=-" "$("$ANIMTOOL" info "$T/v8.FAs" 2>/dev/null)"
pack 'anim A 0 10 30\nbounds 1 1 1 0 0 0\n' "$T/b1.FAs"
has "inverted bounds" "bounds=-1,-1,-1,1,1,1" "$("$ANIMTOOL" info "$T/b1.FAs" 2>/dev/null)"
pack 'anim A 0 10 30\nbounds 0 0 1 1 1 0\n' "$T/b2.FAs"
has "mixed bounds kept" "bounds=0,0,1,1,1,0" "$("$ANIMTOOL" info "$T/b2.FAs" 2>/dev/null)"
pack 'version 7\nanim A 0 10 30\n' "$T/v7.FAs"
has "no set vector below 8" "setvector=3.40282347e+38,3.40282347e+38,3.40282347e+38" "$("$ANIMTOOL" info "$T/v7.FAs" 2>/dev/null)"

# Refusals: one line, "animtool: FILE: refused: " and the reason the reader knows, exit 1.
pack 'anim A 0 10 30\ngroup rotation NoCompress3\ntrack 0 0:1,2,3\n' "$T/good.FAs"
refuse() { # what, file, the reason's start; COMMAND (default info) reads the file
    local err status
    err=$("$ANIMTOOL" "${COMMAND:-info}" "$2" 2>&1 >/dev/null)
    status=$?
    check "$1: exit status" 1 "$status"
    check "$1: one line" 1 "$(grep -c '' <<<"$err")"
    has "$1: the line and its reason" "animtool: $2: refused: $3" "$err"
}
word() { # file, offset, hex bytes (little-endian), output
    cp "$1" "$4"
    printf "$3" | dd of="$4" bs=1 seek="$2" conv=notrunc status=none
}
head -c 27 "$T/good.FAs" >"$T/r1.FAs"
refuse "short header" "$T/r1.FAs" "header needs 28 bytes"
word "$T/good.FAs" 0 '\x01\x02\x03\x04' "$T/r2.FAs"
refuse "wrong magic" "$T/r2.FAs" "wrong magic 0x04030201"
word "$T/good.FAs" 4 '\x40\x04' "$T/r3.FAs"
refuse "type 0x0440" "$T/r3.FAs" "type flags 0x0440"
word "$T/good.FAs" 16 '\x01' "$T/r4.FAs"
refuse "version 5/1" "$T/r4.FAs" "format version 5/1"
word "$T/good.FAs" 24 '\x00\x00\x01\x00' "$T/r5.FAs"
refuse "mapped size" "$T/r5.FAs" "mapped block of 65536 bytes"
word "$T/good.FAs" 20 '\xff\xff\xff\xff' "$T/r6.FAs"
refuse "stream size" "$T/r6.FAs" "stream block of 4294967295 bytes"
pack 'anim A 0 10 0\n' "$T/r7.FAs"
refuse "frame rate 0" "$T/r7.FAs" "model animation 0: frame rate 0 is not a number above 0"
word "$T/good.FAs" 4 '\x40\x10' "$T/ok.FAs"
"$ANIMTOOL" info "$T/ok.FAs" >/dev/null 2>&1
check "type 0x1040 loads" 0 $?

# Skeleton images, one node: header "skl1", count at 4, root offset at 8; the record at 16 with its
# index, parent, child and sibling offsets, the matrix, the name offset at 96 and weights at 100.
printf 'node Root - 0 0 0\n' >"$T/one"
"$ANIMTOOL" pack-skeleton "$T/one" --out "$T/one.SKL" || fail=1
"$ANIMTOOL" skeleton "$T/one.SKL" >/dev/null 2>&1
check "one-node skeleton loads" 0 $?
# Two names in one folder that differ only in case: the tool reads the path it was given, and the
# folder says once which of the two it reads.
mkdir "$T/case"
printf 'node Root - 0 0 0\nnode Kid Root 0 1 0\n' >"$T/two"
"$ANIMTOOL" pack-skeleton "$T/two" --out "$T/case/a.SKL" >/dev/null || fail=1
cp "$T/one.SKL" "$T/case/a.skl"
out=$("$ANIMTOOL" skeleton "$T/case/a.skl" 2>"$T/err")
has "skeleton of a.skl beside a.SKL" "skeleton nodes=1 " "$out"
out=$("$ANIMTOOL" skeleton "$T/case/a.SKL" 2>>"$T/err")
has "skeleton of a.SKL beside a.skl" "skeleton nodes=2 " "$out"
check "the folder's line about the two names" "2" "$(grep -c 'a.SKL and a.skl differ only in case; a.SKL is read' "$T/err")"
head -c 10 "$T/one.SKL" >"$T/s1.SKL"
head -c 100 "$T/one.SKL" >"$T/s2.SKL"
while IFS='|' read -r what offset bytes reason; do
    case $offset in
        cut) f=$bytes ;;
        *) f=$T/s-$offset.SKL && word "$T/one.SKL" "$offset" "$bytes" "$f" ;;
    esac
    COMMAND=skeleton refuse "skeleton: $what" "$f" "$reason"
done <<CASES
shorter than the header|cut|$T/s1.SKL|shorter than its header
a record cut short|cut|$T/s2.SKL|a record lies outside the file
wrong magic|0|skl2|no "skl1" magic
count 0|4|\x00|node count not 1 to 40
count 41|4|\x29|node count not 1 to 40
root past the end|8|\x00\x01|a record lies outside the file
index 1 of 1|16|\x01|a node index is not below the count
a parent where the root has none|20|\x10|a parent offset disagrees with the tree
name past the end|96|\x00\x01|a name lies outside the file
41 weights|100|\x29|more than 40 weights
CASES
# A name without the handler's extension is checked all the same (the folder would hand it over as
# it is), and the body writer refuses the same way.
word "$T/one.SKL" 16 '\xc8' "$T/index.bin"
COMMAND=skeleton refuse "skeleton named .bin" "$T/index.bin" "a node index is not below the count"
"$ANIMTOOL" model "$T/index.bin" --out "$T/index.FPM" 2>"$T/err"
check "model of a bad .bin: status" 1 $?
check "model of a bad .bin: line" "animtool: $T/index.bin: refused: a node index is not below the count" "$(cat "$T/err")"

# Wrong use and unreadable input.
"$ANIMTOOL" info "$T/none.FAs" 2>"$T/err"
check "missing file status" 1 $?
check "missing file line" "animtool: $T/none.FAs: No such file or directory" "$(head -1 "$T/err")"
printf 'anim A 0 10 30\nbogus 1\n' >"$T/bad"
"$ANIMTOOL" pack "$T/bad" --out "$T/x.FAs" 2>"$T/err"
check "desc error status" 2 $?
check "desc error line" "animtool: $T/bad:2: unknown directive 'bogus'" "$(cat "$T/err")"
printf 'version 3\nanim A 0 10 30\nflag 0 1 0:1 2 -\n' >"$T/bad"
"$ANIMTOOL" pack "$T/bad" --out "$T/x.FAs" 2>"$T/err"
check "gated directive" "animtool: $T/bad:3: flag needs version 11 or later" "$(cat "$T/err")"
printf 'anim A 0 300 30\ngroup rotation CEDHAT_3.2\ntrack 0 0:1,2,3 256:1,2,3\n' >"$T/bad"
"$ANIMTOOL" pack "$T/bad" --out "$T/x.FAs" 2>/dev/null
check "8-bit frame above 255" 2 $?
"$ANIMTOOL" decode "$T/good.FAs" --times 1 2>/dev/null
check "decode without --anim" 2 $?
"$ANIMTOOL" decode "$T/good.FAs" --anim Nothing --times 1 2>/dev/null
check "decode of an animation the set lacks" 2 $?
printf 'anim A 0 10 30\nweight 0 0 0:0.5\n' >"$T/bad"
"$ANIMTOOL" pack "$T/bad" --out "$T/x.FAs" 2>"$T/err"
check "weight byte from version 10" "animtool: $T/bad:2: from version 10 a weight value is a byte 0..255" "$(cat "$T/err")"
pack 'anim A 0 10 30\nweight 0 0 0:0.5\nversion 9\n' "$T/v9.FAs"
has "a later version line decides the weight layout" "weight node=0 index=0 value=0.5" \
    "$("$ANIMTOOL" decode "$T/v9.FAs" --anim A --times 0 2>/dev/null)"
exit $fail
