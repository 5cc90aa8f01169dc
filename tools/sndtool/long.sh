#!/usr/bin/env bash
# Five minutes of real-time output on a loaded machine: no late refill, and the tick counters'
# reset at 30 000 ticks leaves neither a gap nor a double tick. SNDTOOL names the binary.
set -u
B=${SNDTOOL:?}
T=$(mktemp -d)
trap 'kill $load 2>/dev/null; rm -rf "$T"' EXIT
stress-ng --cpu 0 --timeout 340s >/dev/null 2>&1 &
load=$!
out=$("$B" tone --backend null --clock real --freq 1000 --amplitude 0.01 --voices 64 --pan 0x4000 \
      --seconds 320 --out "$T/long.wav" --stats 2>/dev/null) || { echo "FAIL: tone"; exit 1; }
echo "$out"
fail=0
echo "$out" | grep -qx 'late_refills=0' || { echo "FAIL: late refills"; fail=1; }
ticks=$(echo "$out" | sed -n 's/^ticks=//p')
[ "${ticks:-0}" -gt 30000 ] || { echo "FAIL: ticks=$ticks"; fail=1; }
a=$(sox "$T/long.wav" -n trim 10 2 stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
b=$(sox "$T/long.wav" -n trim 299 2 stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
[ "$a" = "$b" ] || { echo "FAIL: RMS $a then $b"; fail=1; }
da=$(sox "$T/long.wav" -n remix 2 trim 10 2 stat 2>&1 | awk '/Maximum delta/ { print $3 }')
db=$(sox "$T/long.wav" -n remix 2 trim 299 2 stat 2>&1 | awk '/Maximum delta/ { print $3 }')
awk -v a="$da" -v b="$db" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= 0.001) }' ||
    { echo "FAIL: delta $da then $db"; fail=1; }
exit $fail
