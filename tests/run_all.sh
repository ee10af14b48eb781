#!/usr/bin/env bash
# Every test: builds the project with g++ (with the benchmarks, so that they
# keep compiling), with g++ under AddressSanitizer and UndefinedBehaviorSanitizer,
# and with clang, and runs every test in each; builds it as a packager would,
# without the test and benchmark libraries; then the fuzz run. It installs
# nothing: ./setup.sh --tests does that.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

source tests/find_clang.sh
clang_version=$(find_clang)
missing=()
for tool in cmake ninja g++ tmux groff; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[[ -n $clang_version ]] || missing+=("clang 15 or later with libFuzzer")
if ((${#missing[@]})); then
  echo "run_all.sh: missing ${missing[*]}; ./setup.sh --tests installs what the tests need" >&2
  exit 1
fi

configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_tree() {
  configure "$@"
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 600
}

# The g++ and clang trees are strict: any warning fails the build.
run_tree build -DBUILD_TESTING=ON -DOAK_BENCH=ON -DOAK_WERROR=ON
run_tree build-asan -DOAK_SANITIZE=ON -DOAK_BENCH=OFF
run_tree build-clang -DCMAKE_C_COMPILER="clang-$clang_version" -DCMAKE_CXX_COMPILER="clang++-$clang_version" \
  -DOAK_BENCH=OFF -DOAK_WERROR=ON
# As a packager: the programs need no test library, even where one is installed.
configure build-package -DBUILD_TESTING=OFF -DOAK_BENCH=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON
tests/fuzz.sh
echo "all tests passed"
