#!/bin/sh
# kvt-cutscene's checks from outside: each writes a small script and runs the tool on it.
#   checks.sh NAME KVT-CUTSCENE
set -u
name=$1
tool=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/kvt-cutscene.XXXXXX")
trap 'rm -rf "$dir"' EXIT

case $name in
    DefaultRecord)
        : > "$dir/empty.txt"
        "$tool" parse "$dir/empty.txt"
        ;;
    Angles)
        printf '< CUTSCENE NAME = a >\n{\nREORIENT_ANGLES = -90 0 450\nDEBUG_CAMERA_ANGLE_X = 450\n}\n' > "$dir/a.txt"
        "$tool" parse "$dir/a.txt"
        ;;
    Missing)
        "$tool" parse "$dir/none.txt"
        echo "status=$?"
        ;;
esac
