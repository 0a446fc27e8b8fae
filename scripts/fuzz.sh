#!/usr/bin/env bash
# Fuzzes one target for a while: scripts/fuzz.sh TARGET SECONDS
# New inputs go to a scratch folder; the committed corpus is only read.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET SECONDS}
seconds=${2:-60}

./scripts/install-deps.sh
export CC=clang CXX=clang++
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DR7_FUZZ=ON -DR7_SANITIZE=address,undefined
cmake --build build-fuzz --parallel "$(nproc)" --target "$target"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
build-fuzz/bin/"$target" -max_total_time="$seconds" "$scratch" "fuzz/corpus/$target"
