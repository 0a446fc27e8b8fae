#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   ./test.sh          normal build (build/), every test
#   ./test.sh --asan   clang build with address and undefined-behaviour sanitizers (build-asan/), every test
#   ./test.sh --tsan   clang build with thread sanitizer (build-tsan/), only the tests labelled "tsan" and what they need
#   ./test.sh --fuzz   clang build with libFuzzer and sanitizers (build-fuzz/), the corpus replays (label "fuzz")
# Further arguments go to ctest (for example -L tracelog or -R name).
# R7_JOBS=N builds with N jobs instead of one per core and runs N + N/2 tests
# at once (on a shared machine: R7_JOBS=2 nice -n 15 ./test.sh --asan).
# R7_BENCHMARKS=OFF builds no benchmark, so their smoke runs (label "bench")
# are left out too.
set -euo pipefail
cd "$(dirname "$0")"

mode=normal
if [ $# -gt 0 ]; then
    case "$1" in
        --asan) mode=asan; shift ;;
        --tsan) mode=tsan; shift ;;
        --fuzz) mode=fuzz; shift ;;
    esac
fi

./scripts/install-deps.sh

cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DR7_BENCHMARKS=${R7_BENCHMARKS:-ON}")
ctest_args=()
case "$mode" in
    normal) build=build ;;
    # The sanitizer builds use clang: it compiles their instrumented objects
    # about a quarter faster than GCC. The plain build stays on GCC.
    asan)
        build=build-asan
        export CC=${CC:-clang} CXX=${CXX:-clang++}
        cmake_args+=(-DR7_SANITIZE=address,undefined)
        ;;
    tsan)
        build=build-tsan
        export CC=${CC:-clang} CXX=${CXX:-clang++}
        cmake_args+=(-DR7_SANITIZE=thread)
        ctest_args+=(-L tsan)
        ;;
    fuzz)
        build=build-fuzz
        export CC=${CC:-clang} CXX=${CXX:-clang++}
        cmake_args+=(-DR7_FUZZ=ON -DR7_SANITIZE=address,undefined)
        ctest_args+=(-L fuzz)
        ;;
esac

jobs=${R7_JOBS:-$(nproc)}
build_start=$SECONDS
cmake -S . -B "$build" "${cmake_args[@]}"
if [ "$mode" = tsan ]; then
    # Only the programs of the tests this run executes: a whole instrumented
    # build would double the time of a CI run for nothing.
    mapfile -t targets < <(ctest --test-dir "$build" -N -L tsan | sed -n 's/^ *Test *#[0-9]*: *//p')
    cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"
else
    cmake --build "$build" --parallel "$jobs"
fi
echo "test.sh: configure and build of $build took $((SECONDS - build_start)) s"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Every test registered through cmake/R7Helpers.cmake sets its own; this
# covers the few tests that run a program of the build another way.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/cmake/lsan-thirdparty.supp}
# Tests start python3 hundreds of times. Where python3 on PATH is a version
# manager's shim (pyenv's scripts cost one to two seconds of CPU per start),
# the tests run the interpreter the shim chooses directly: the same python,
# without the shim.
python=$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null || true)
if [ -n "$python" ] && [ "$(readlink -f "$python")" != "$(readlink -f "$(command -v python3)")" ]; then
    mkdir -p "$build/tools"
    ln -sfn "$python" "$build/tools/python3"
    export PATH="$PWD/$build/tools:$PATH"
fi
# Some two fifths of the plain suite's time and a sixth of the sanitizer suites' is
# tests waiting on sockets, time-outs and the programs they start. Half as
# many tests again as cores keep the cores busy meanwhile.
test_jobs=$((jobs + (jobs + 1) / 2))
cd "$build"
ctest --output-on-failure -j "$test_jobs" "${ctest_args[@]}" "$@"
