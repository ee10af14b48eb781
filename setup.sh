#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian or Ubuntu packages that the build needs, only those
# that are missing, quietly, through sudo when not run as root. Run again, it
# installs nothing.
#
#   ./setup.sh           what the four programs and the demo need
#   ./setup.sh --tests   that, and what the tests and the benchmarks need
#   ./setup.sh --list [--tests]   print the package names, install nothing
#
# Elsewhere (Fedora, macOS) it only points to the README's lists.
set -euo pipefail

usage() {
  echo "usage: ./setup.sh [--tests] [--list]"
  echo "  installs the Debian and Ubuntu packages that the build (--tests: and the tests) needs"
}

tests=0
list=0
for argument in "$@"; do
  case $argument in
    --tests) tests=1 ;;
    --list) list=1 ;;
    --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

# The programs and the demo: a compiler, CMake, Ninja and wide-character curses.
build_packages=(cmake ninja-build g++ libncurses-dev)
# The tests and benchmarks: GoogleTest, Google Benchmark, SQLite and LMDB (the
# engine's peers in the benchmarks), tmux (the real programs in a terminal),
# clang with libFuzzer (the clang tree and the fuzz run), groff (the manual
# pages), dpkg-dev and file (the Debian package's Depends line, which CPack
# computes with dpkg-shlibdeps), strace (kills and errors injected into the
# real programs), Chromium (the HTML report in a browser).
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev liblmdb-dev tmux groff-base dpkg-dev file strace)

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "setup.sh: not a Debian or Ubuntu system; install the prerequisites the README lists by hand" >&2
  exit 0
fi

installed() {
  [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == "install ok installed" ]]
}

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

lists_updated=0
update_lists() {
  if ((!lists_updated)); then
    as_root apt-get update -qq
    lists_updated=1
  fi
}

# Whether the distribution offers a package. A fresh machine has no package
# lists yet: they are fetched first, except when only listing.
offered() {
  ((list)) || update_lists
  [[ -n $(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: *//p' | grep -v '(none)') ]]
}

# Adds clang 16 or later with its libFuzzer runtime: one already installed,
# else the oldest such version that the distribution offers.
add_clang() {
  local v
  for v in 16 17 18 19; do
    if installed "clang-$v" && installed "libclang-rt-$v-dev"; then
      packages+=("clang-$v" "libclang-rt-$v-dev")
      return
    fi
  done
  for v in 16 17 18 19; do
    if offered "clang-$v" && offered "libclang-rt-$v-dev"; then
      packages+=("clang-$v" "libclang-rt-$v-dev")
      return
    fi
  done
  packages+=(clang-16 libclang-rt-16-dev)
}

# Adds the browser: Debian's package is "chromium", Ubuntu's "chromium-browser".
add_chromium() {
  if ! installed chromium && { installed chromium-browser || { ! offered chromium && offered chromium-browser; }; }; then
    packages+=(chromium-browser)
  else
    packages+=(chromium)
  fi
}

packages=("${build_packages[@]}")
if ((tests)); then
  packages+=("${test_packages[@]}")
  add_clang
  add_chromium
fi

if ((list)); then
  echo "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
((${#missing[@]})) || exit 0

echo "setup.sh: installing ${missing[*]}"
update_lists
as_root env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
