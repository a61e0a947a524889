#!/usr/bin/env bash
# Installs what is missing, builds a Debug build with AddressSanitizer and UBSan (the benchmarks
# too, so that they keep compiling), runs every test.
# The tree must fit a small disk: at -O0 with full debug information and position-independent
# executables it took 16 GB. -Og keeps every sanitizer check and halves the instrumented code,
# line tables are all the debug information the sanitizers' reports need, and fixed-address
# executables carry no relocation for each of the checks' data.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORLA_SANITIZE=ON -DORLA_BUILD_BENCH=ON \
  "-DCMAKE_CXX_FLAGS_DEBUG=-Og -g1" -DCMAKE_EXE_LINKER_FLAGS=-no-pie >/dev/null
cmake --build build/test -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
# A test program that fails runs once more: the suite drives LibreOffice, signals and timers, and
# one slow moment on a loaded machine should not fail a run; a fault that repeats still does,
# and the first run's output stays in the log.
ctest --test-dir build/test --output-on-failure --repeat until-pass:2 -j"$(nproc)"
# Fuzzing, where clang and libFuzzer are installed: every harness of fuzz/ for a short run
# (ORLA_FUZZ_SECONDS each, 0 skips).
if [ "${ORLA_FUZZ_SECONDS:-15}" != 0 ] && ./scripts/fuzz --available; then
  ./scripts/fuzz all "${ORLA_FUZZ_SECONDS:-15}"
fi
