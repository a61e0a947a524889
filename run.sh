#!/usr/bin/env bash
# Installs what is missing, builds the Release build and starts orla (with FILE, if given).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLA_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target orla
exec build/release/orla "$@"
