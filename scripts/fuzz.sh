#!/usr/bin/env bash
# Fuzzes one target for a while:
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# The build is the one ./test.sh --fuzz makes (build-fuzz/): clang with
# libFuzzer, every library instrumented for coverage and built with the
# address and undefined-behaviour sanitizers, so the fuzzer reaches and checks
# the code under test. The committed corpus fuzz/corpus/TARGET/ is only read:
# new inputs go to a scratch folder, crashes and leaks to
# build-fuzz/findings/TARGET/. A target with a dictionary of its input's
# tokens, fuzz/dict/TARGET.dict, is fuzzed with it. Several runs may share
# the build: building is serialised between them. R7_JOBS=N builds with N
# jobs instead of one per core.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))

corpus=fuzz/corpus/$target
if [ ! -d "$corpus" ]; then
    echo "fuzz.sh: $target is not a fuzz target (no $corpus)" >&2
    exit 2
fi

./scripts/install-deps.sh
export CC=${CC:-clang} CXX=${CXX:-clang++}
mkdir -p build-fuzz
(
    flock 9
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DR7_FUZZ=ON -DR7_SANITIZE=address,undefined
    cmake --build build-fuzz --parallel "${R7_JOBS:-$(nproc)}" --target "$target"
) 9>build-fuzz/.fuzz-build.lock

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
findings=build-fuzz/findings/$target
mkdir -p "$findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Qt's known JSON leak is recognised only with whole allocation stacks.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/cmake/lsan-thirdparty.supp:fast_unwind_on_malloc=0:malloc_context_size=255}
dict=()
if [ -f "fuzz/dict/$target.dict" ]; then
    dict=(-dict="fuzz/dict/$target.dict")
fi
build-fuzz/bin/"$target" -max_total_time="$seconds" -artifact_prefix="$findings/" "${dict[@]}" "$@" "$scratch" "$corpus"
