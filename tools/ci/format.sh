#!/usr/bin/env bash
# Formats every C++ source of the project in place.
set -euo pipefail
cd "$(dirname "$0")/../.."
find KVT Rigscope tests bench tools \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 -r clang-format -i
