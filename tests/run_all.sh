#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every test: builds the project with g++ (with the benchmarks, so that they
# keep compiling), with g++ under AddressSanitizer and UndefinedBehaviorSanitizer,
# and with clang, and runs every test in each (those that inject faults
# with strace in the g++ tree only); builds it as a packager would,
# without the test and benchmark libraries, makes the Debian package of it and
# checks that; then the fuzz run. The tests' temporary files go to a
# directory of this run, which must be empty at the end, and the source tree
# must gain no file. It installs nothing: ./setup.sh --tests does that.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

source tests/find_clang.sh
clang_version=$(find_clang)
missing=()
for tool in cmake ninja g++ tmux groff dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[[ -n $clang_version ]] || missing+=("clang 15 or later with libFuzzer")
if ((${#missing[@]})); then
  echo "run_all.sh: missing ${missing[*]}; ./setup.sh --tests installs what the tests need" >&2
  exit 1
fi

# Untracked files that git does not ignore, when this is a git work tree.
new_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git status --porcelain --untracked-files=all | sed -n 's/^?? //p'
  fi
}
files_before=$(new_files)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/oak_run_all.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch

configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# run_tree DIR CTEST_OPTIONS CMAKE_OPTIONS...
run_tree() {
  local dir=$1 tests=$2
  shift 2
  configure "$dir" "$@"
  # shellcheck disable=SC2086 # the ctest options are words
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 $tests
}

# The faults injected under strace, and the order of the flushes traced the
# same way, test what the programs do, whatever compiled them (in a
# sanitized build the script injects nothing: the sanitizer's own system
# calls would take the faults). They run in the g++ tree only.
one_tree_only="--label-exclude injected_faults"
# The g++ and clang trees are strict: any warning fails the build.
run_tree build "" -DBUILD_TESTING=ON -DOAK_BENCH=ON -DOAK_WERROR=ON
# The sanitized tree, the longest build of the run, is optimized at -O1,
# the level from which AddressSanitizer's documentation promises reasonable
# speed: at -O2 g++ takes half as long again over it. The clang tree, which
# no one debugs, carries no debugging information (a quarter of its build).
run_tree build-asan "$one_tree_only" -DOAK_SANITIZE=ON -DOAK_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG"
run_tree build-clang "$one_tree_only" \
  -DCMAKE_C_COMPILER="clang-$clang_version" -DCMAKE_CXX_COMPILER="clang++-$clang_version" \
  -DOAK_BENCH=OFF -DOAK_WERROR=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
# As a packager: the programs need no test library, even where one is
# installed; the package is made of that release build as the README says.
configure build-package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DOAK_BENCH=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON
rm -f build-package/oakstats_*.deb
(cd build-package && cpack -G DEB >/dev/null)
packaging/check_package.sh build-package/oakstats_*.deb .
tests/fuzz.sh

left=$(find "$scratch" -mindepth 1 -maxdepth 1)
if [[ -n $left ]]; then
  echo "run_all.sh: the tests left temporary files behind:" >&2
  echo "$left" >&2
  exit 1
fi
if [[ $(new_files) != "$files_before" ]]; then
  echo "run_all.sh: the tests left files in the source tree:" >&2
  diff <(echo "$files_before") <(new_files) >&2 || true
  exit 1
fi
echo "all tests passed"
