#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the program.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)"

if [ -x build/bin/travek_kel ]; then
    exec build/bin/travek_kel "$@"
fi
echo "Built every library; the program itself (travek_kel) is not part of this build yet."
