#!/usr/bin/env bash
# Installs what is missing, builds a Debug build with AddressSanitizer and UBSan (the benchmarks
# too, so that they keep compiling), runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORLA_SANITIZE=ON -DORLA_BUILD_BENCH=ON >/dev/null
cmake --build build/test -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build/test --output-on-failure -j"$(nproc)"
# Fuzzing, where clang and libFuzzer are installed: every harness of fuzz/ for a short run
# (ORLA_FUZZ_SECONDS each, 0 skips).
if [ "${ORLA_FUZZ_SECONDS:-15}" != 0 ] && ./scripts/fuzz --available; then
  ./scripts/fuzz all "${ORLA_FUZZ_SECONDS:-15}"
fi
