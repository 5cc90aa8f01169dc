#!/usr/bin/env bash
# Set-up, build and run for KVT and Rigscope on Debian.
#   ./dev.sh test        install what is missing, build and test (default, then asan)
#   ./dev.sh test ARGS   the same for the default preset only, passing ARGS to ctest (-L sound, -R SndLpc)
#   ./dev.sh run [ARGS]  install what is missing, build and run the game
#   ./dev.sh fuzz        install what is missing, build the fuzz preset and run every fuzz target
#   ./dev.sh bench       install what is missing, build the bench preset and print every benchmark's ratios
set -euo pipefail
cd "$(dirname "$0")"

usage() {
    cat <<'TXT'
Usage: ./dev.sh COMMAND [ARGS...]

Commands:
  test          Install missing Debian packages, build the "default" and "asan"
                presets and run every test of both. Exits 0 only if both pass.
  test ARGS     Build the "default" preset only and run ctest there with ARGS
                (./dev.sh test -L sound, ./dev.sh test -R SndLpc). Tests labelled
                "long" stay out unless ARGS name that label.
  run [ARGS]    Install missing Debian packages, build the game and the data set
                builder of the "default" preset and run build/bin/kvt with ARGS on
                the default data set.
  fuzz          Install missing Debian packages, build the "fuzz" preset (clang,
                libFuzzer and the sanitizers) and run every fuzz target for 20 s
                from its seeds, side by side; a crash, leak or time-out fails.
  bench         Install missing Debian packages, build the "bench" preset, run
                every benchmark for a short time (KVT_BENCH_MIN_TIME seconds a
                row, 0.05 by default) and print one table of their ratio lines,
                those short of their marks first. Reports; exits 0 whatever falls
                short.
  --help        Show this text.

The package list is tools/ci/packages.txt. Packages are installed with apt-get
only when one is missing; that needs root.
TXT
}

install_packages() {
    local missing=()
    local pkg
    while read -r pkg; do
        pkg=${pkg%%#*}
        pkg=${pkg//[[:space:]]/}
        [ -n "$pkg" ] || continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done < tools/ci/packages.txt
    [ ${#missing[@]} -eq 0 ] && return 0
    local line="DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Run as root: apt-get update && $line" >&2
        exit 1
    fi
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# Configures and builds preset $1: every target, or only the targets named after it.
build_preset() {
    local preset=$1
    shift
    cmake --preset "$preset" >/dev/null
    if [ $# -gt 0 ]; then
        cmake --build --preset "$preset" --target "$@"
    else
        cmake --build --preset "$preset"
    fi
}

# Builds preset $1 and runs its tests (build folder suffix $2), with ctest arguments after them.
test_preset() {
    local preset=$1 suffix=$2
    shift 2
    build_preset "$preset"
    # Tests labelled "long" (minutes of real-time output under load) are run by hand: left out unless
    # the arguments name that label.
    local long=(-LE '^long$')
    case " $* " in *long*) long=() ;; esac
    # LeakSanitizer leaves the graphics driver's and ICU's own memory alone (tests/lsan.supp).
    # A test without a time-out of its own is stopped after 10 minutes, so one that hangs fails
    # alone instead of holding the whole run.
    (cd "build${suffix}" && LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
        ctest --output-on-failure --timeout 600 -j"$(nproc)" "${long[@]}" "$@")
}

case "${1:-}" in
    test)
        shift
        install_packages
        if [ $# -gt 0 ]; then
            test_preset default "" "$@"
            exit $?
        fi
        status=0
        test_preset default "" || status=1
        test_preset asan "-asan" || status=1
        exit $status
        ;;
    fuzz)
        # Every fuzz target for KVT_FUZZ_SECONDS (20) from its seeds; a crash, leak or time-out fails.
        install_packages
        build_preset fuzz
        (cd build-fuzz && ctest --output-on-failure -j"$(nproc)" -L '^fuzz$')
        exit $?
        ;;
    bench)
        install_packages
        build_preset bench benchmarks
        logs=build-bench/bench-logs
        rm -rf "$logs" && mkdir -p "$logs"
        if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
            export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
        fi
        for program in build-bench/bench/bench_*; do
            [ -x "$program" ] || continue
            name=$(basename "$program")
            echo "running $name" >&2
            status=0
            timeout 900 "$program" --benchmark_color=false --benchmark_min_time="${KVT_BENCH_MIN_TIME:-0.05}" \
                >"$logs/$name.txt" 2>&1 \
                || status=$?
            echo "exit status: $status" >>"$logs/$name.txt"
        done
        python3 tools/ci/bench_table.py "$logs"
        exit 0
        ;;
    run)
        shift
        install_packages
        # Only what the run needs: the game and the data set builder, not the tests and benchmarks.
        build_preset default kvt kvt-mkdata
        if [ ! -x build/bin/kvt ] || [ ! -x build/bin/kvt-mkdata ]; then
            echo "build/bin/kvt or build/bin/kvt-mkdata is not built yet" >&2
            exit 1
        fi
        build/bin/kvt-mkdata build/data
        if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
            export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
        fi
        cd build/data
        exec ../bin/kvt "$@"
        ;;
    -h|--help|help)
        usage
        ;;
    *)
        usage >&2
        exit 2
        ;;
esac
