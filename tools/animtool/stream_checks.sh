#!/usr/bin/env bash
# Outside checks of animtool pack-stream and stream: the window the stream reads for the pattern
# file, a file cut inside a record, and a header the reader refuses.
set -u
A=${ANIMTOOL:?animtool}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
expect() { # expect FILE LINE
    grep -qxF -- "$2" "$1" || { echo "missing: $2"; fail=1; }
}
"$A" pack-stream --out "$T/s.sfa" > "$T/pack" || fail=1
expect "$T/pack" "stream slots=5 frames=100 start=28 record=60 bytes=6028"
[ "$(stat -c %s "$T/s.sfa")" = 6028 ] || { echo "size"; fail=1; }
"$A" stream "$T/s.sfa" --times 0,3.7,1,99.5 --slots 1,5 > "$T/out" || fail=1
for line in "time 0 ok=1 first=1 next=3 reads=3 seeks=0" "slot 1 frame 0 record 0 1 0 1000" \
    "slot 1 frame 1 record 0 1 0 1000" "time 3.7 ok=1 first=2 next=4 reads=4 seeks=0" \
    "slot 5 frame 3 record 2 5 2 5002" "slot 5 frame 4 record 3 5 3 5003" \
    "time 1 ok=1 first=2 next=4 reads=4 seeks=0" "slot 1 frame 1 record 1 1 1 1001" \
    "time 99.5 ok=1 first=98 next=100 reads=7 seeks=1" "slot 1 frame 100 record 99 1 99 1099"; do
    expect "$T/out" "$line"
done
head -c 3058 "$T/s.sfa" > "$T/cut.sfa"
"$A" stream "$T/cut.sfa" --times 60,49.5 --slots 1 > "$T/cut" || fail=1
for line in "time 60 ok=0 first=57 next=59 reads=0 seeks=1" "slot 1 frame 60 none" "slot 1 frame 61 none" \
    "time 49.5 ok=1 first=48 next=50 reads=2 seeks=2" "slot 1 frame 50 record 49 1 49 1049"; do
    expect "$T/cut" "$line"
done
head -c 20 "$T/s.sfa" > "$T/bad.sfa"
"$A" stream "$T/bad.sfa" --times 1 > "$T/bad" 2> "$T/bad.err"
status=$?
[ $status = 1 ] || { echo "bad.sfa: status $status"; fail=1; }
[ ! -s "$T/bad" ] || { echo "bad.sfa: printed a time line"; fail=1; }
grep -q "^animtool: .*bad.sfa: refused" "$T/bad.err" || { echo "bad.sfa: no refusal"; fail=1; }
"$A" stream "$T/s.sfa" --times -1 2> /dev/null
[ $? = 2 ] || { echo "a negative time is not wrong use"; fail=1; }
# Memory: no error and no definite leak under valgrind, when it is installed (a sanitized build
# checks itself).
if command -v valgrind > /dev/null && ! ldd "$A" 2> /dev/null | grep -qE 'lib(a|t)san'; then
    valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
        "$A" stream "$T/s.sfa" --times 0,3.7,1,99.5 --slots 1,5 > /dev/null 2> "$T/vg" ||
        { echo "valgrind: stream"; cat "$T/vg"; fail=1; }
fi
exit $fail
