#!/usr/bin/env bash
# Builds the project twice (a normal build and one under AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both; then the fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

run_tree() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

run_tree build
run_tree build-asan -DOAK_SANITIZE=ON -DOAK_BENCH=OFF
if [[ -x tests/fuzz.sh ]]; then tests/fuzz.sh; fi
echo "all tests passed"
