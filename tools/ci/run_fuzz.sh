#!/usr/bin/env bash
# Runs one libFuzzer target for SECONDS from a copy of its seed folder (the seeds stay as written)
# and prints its final figures. Any crash, leak or time-out fails with the fuzzer's report; the
# input that caused it is kept beside the corpus and named in the report.
#   tools/ci/run_fuzz.sh TARGET SEEDS SECONDS
set -u
target=${1:?target}
seeds=${2:?seed folder}
seconds=${3:-20}
work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-$(basename "$target").XXXXXX")
mkdir -p "$work/corpus" "$work/found" "$work/tmp"
cp -r "$seeds"/. "$work/corpus/" 2> /dev/null
# The target's own temporary folder: whatever it leaves there after a clean run is a fault.
TMPDIR="$work/tmp" "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$work/found/" "$work/corpus" > "$work/log" 2>&1
status=$?
grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/log"
if [ $status -ne 0 ]; then
    tail -n 60 "$work/log"
    echo "fuzz: $(basename "$target") failed (status $status); inputs kept in $work/found"
    exit 1
fi
left=$(ls -A "$work/tmp")
if [ -n "$left" ]; then
    echo "fuzz: $(basename "$target") left files in its temporary folder: $left"
    exit 1
fi
rm -rf "$work"
exit 0
