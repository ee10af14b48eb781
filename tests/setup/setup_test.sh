#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# setup_test.sh SETUP: runs the set-up script against stand-ins for the
# package tools that record what they are asked and install nothing; checks
# that exactly the missing packages are installed, once, through sudo when
# not root, with one update of the package lists, and nothing on a second run.
set -euo pipefail
setup=$1
stub=$(mktemp -d)
trap 'rm -rf "$stub"' EXIT
mkdir "$stub/bin"

cat >"$stub/bin/dpkg-query" <<'TOOL'
#!/bin/sh
# dpkg-query -W -f=FORMAT PACKAGE
package=$(eval echo \${$#})
grep -qx "$package" "$STUB/installed" && printf 'install ok installed' && exit 0
exit 1
TOOL
cat >"$stub/bin/apt-cache" <<'TOOL'
#!/bin/sh
# apt-cache policy PACKAGE: a candidate only for the offered packages, and
# only once the lists were updated.
echo "$2:"
if [ -e "$STUB/updated" ] && grep -qx "$2" "$STUB/offered"; then echo "  Candidate: 1.0"; else echo "  Candidate: (none)"; fi
TOOL
cat >"$stub/bin/apt-get" <<'TOOL'
#!/bin/sh
echo "apt-get $* as $(id -u)${DEBIAN_FRONTEND:+ $DEBIAN_FRONTEND}" >>"$STUB/log"
case $1 in
  update) touch "$STUB/updated" ;;
  install) for p in "$@"; do case $p in -*|install) ;; *) echo "$p" >>"$STUB/installed" ;; esac; done ;;
esac
TOOL
cat >"$stub/bin/sudo" <<'TOOL'
#!/bin/sh
echo sudo >>"$STUB/log"
STUB_UID=0 exec "$@"
TOOL
cat >"$stub/bin/id" <<'TOOL'
#!/bin/sh
echo "$STUB_UID"
TOOL
chmod +x "$stub/bin/"*

failed=0
expect() {  # expect WHAT EXPECTED ACTUAL
  if [[ $2 != "$3" ]]; then
    printf 'FAILED: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    failed=1
  fi
}

# A machine: what is installed and what the distribution offers.
machine() {
  rm -f "$stub/log" "$stub/updated"
  touch "$stub/log"
  printf '%s\n' $1 >"$stub/installed"
  printf '%s\n' $2 >"$stub/offered"
}

run() {  # run UID ARGS...
  local uid=$1
  shift
  env -u DEBIAN_FRONTEND STUB="$stub" STUB_UID="$uid" PATH="$stub/bin:/usr/bin:/bin" "$setup" "$@" >/dev/null
}

debian="cmake ninja-build g++ libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
        liblmdb-dev tmux groff-base dpkg-dev file strace clang-16 libclang-rt-16-dev clang-17 libclang-rt-17-dev chromium"
ubuntu="cmake ninja-build g++ libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
        liblmdb-dev tmux groff-base dpkg-dev file strace clang-18 libclang-rt-18-dev chromium-browser"

# A fresh Debian machine with git and sudo: the demo's packages through sudo.
machine "git sudo" "$debian"
run 1000
expect "the demo's packages" \
  "sudo|apt-get update -qq as 0|sudo|apt-get install -y -qq --no-install-recommends cmake ninja-build g++ libncurses-dev as 0 noninteractive" \
  "$(paste -sd'|' "$stub/log")"
: >"$stub/log"
run 1000
expect "a second run installs nothing" "" "$(cat "$stub/log")"

# Then the tests' packages: only those still missing, the oldest clang offered.
run 1000 --tests
expect "the tests' packages" \
  "sudo|apt-get update -qq as 0|sudo|apt-get install -y -qq --no-install-recommends libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev liblmdb-dev tmux groff-base dpkg-dev file strace clang-16 libclang-rt-16-dev chromium as 0 noninteractive" \
  "$(paste -sd'|' "$stub/log")"
: >"$stub/log"
run 1000 --tests
expect "a second run with --tests installs nothing" "" "$(cat "$stub/log")"

# Root needs no sudo.
machine "tmux" "$debian"
run 0
expect "as root, without sudo" \
  "apt-get update -qq as 0|apt-get install -y -qq --no-install-recommends cmake ninja-build g++ libncurses-dev as 0 noninteractive" \
  "$(paste -sd'|' "$stub/log")"

# Ubuntu's names: a newer clang, the browser as chromium-browser; an installed
# clang is kept.
machine "" "$ubuntu"
run 0 --tests
expect "Ubuntu's names" "clang-18 libclang-rt-18-dev chromium-browser" \
  "$(grep -o 'clang-18 libclang-rt-18-dev chromium-browser' "$stub/log")"
machine "clang-17 libclang-rt-17-dev" "$debian"
run 0 --tests
expect "an installed clang is kept" "" "$(grep -o 'clang-16' "$stub/log" || true)"

# Listing asks nothing of apt-get.
machine "" "$debian"
expect "the demo's list" "cmake ninja-build g++ libncurses-dev" \
  "$(env -u DEBIAN_FRONTEND STUB="$stub" STUB_UID=1000 PATH="$stub/bin:/usr/bin:/bin" "$setup" --list)"
expect "listing runs no apt-get" "" "$(cat "$stub/log")"

# The README lists the same Debian packages for those who install by hand.
readme=$(dirname "$setup")/README.md
listed=$(grep '^| Debian' "$readme" | sed 's/(Ubuntu:[^)]*)//' | grep -o '`[^`]*`' | tr -d '`' | tr ' ' '\n' | sort)
expect "the README's Debian packages" \
  "$(env -u DEBIAN_FRONTEND STUB="$stub" STUB_UID=1000 PATH="$stub/bin:/usr/bin:/bin" "$setup" --list --tests |
     tr ' ' '\n' | sort | paste -sd' ')" \
  "$(paste -sd' ' <<<"$listed")"

exit $failed
