#!/usr/bin/env bash
# Builds check_fuzzer with clang (libFuzzer, AddressSanitizer, UBSan) in a
# tree of its own and runs it for a bounded time on a copy of the committed
# seed corpus. A crash, a sanitizer report or a hang fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${OAK_FUZZ_SECONDS:-60}
tree=build-fuzz

# The code needs std::source_location, which clang has from version 15 on;
# libFuzzer comes with clang's runtime package.
find_clang() {
  local v
  for v in 19 18 17 16 15; do
    if command -v "clang++-$v" >/dev/null &&
       [[ -e "$("clang++-$v" -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a" ]]; then
      echo "$v"
      return
    fi
  done
}
version=$(find_clang)
if [[ -z $version ]]; then
  if [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang-16 libclang-rt-16-dev >/dev/null
    version=16
  else
    echo "fuzz.sh: needs clang 15 or later with libFuzzer (Debian: clang-16 libclang-rt-16-dev)" >&2
    exit 1
  fi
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
