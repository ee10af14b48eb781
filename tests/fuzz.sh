#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds check_fuzzer with clang (libFuzzer, AddressSanitizer, UBSan) in a
# tree of its own and runs it for a bounded time on a copy of the committed
# seed corpus. A crash, a sanitizer report or a hang fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${OAK_FUZZ_SECONDS:-60}
tree=build-fuzz

source tests/find_clang.sh
version=$(find_clang)
if [[ -z $version ]]; then
  echo "fuzz.sh: needs clang 15 or later with libFuzzer; ./setup.sh --tests installs it" >&2
  exit 1
fi

cmake -S . -B "$tree" -G Ninja -DCMAKE_C_COMPILER="clang-$version" -DCMAKE_CXX_COMPILER="clang++-$version" \
  -DOAK_FUZZ=ON -DOAK_SANITIZE=ON -DOAK_BENCH=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$tree" --target check_fuzzer -j "$(nproc)"

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp tools/fuzz_corpus/* "$corpus"/
"$tree"/bin/check_fuzzer -max_total_time="$seconds" -max_len=16384 -timeout=20 \
  -rss_limit_mb=2048 -artifact_prefix="$root/$tree/" "$corpus"
echo "fuzz run passed"
