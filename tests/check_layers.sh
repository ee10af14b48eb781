#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The layer check: every #include "folder/..." of a source file must name a
# folder that the file's own folder may use. Layers point one way:
#
#   shell -> screens -> stats -> defs -> engine -> platform
#            screens -> ui -> console -> platform
#
# with tools/ and make/ as programs beside the shell. The window framework
# (ui, console) knows nothing of golf or of the engine, the engine nothing
# of screens, and the golf model (stats) no screen and no console: the
# screens (screens/) and the oakdb commands (tools/) are above it. Tests inside a folder follow its rule and may also use
# the shared test helpers of tests/; tests/ and bench/ may use everything.
#
# Usage: check_layers.sh [SOURCE_DIR]. Prints every include that breaks the
# rule and exits 1 if there is any; a folder missing from the table below is
# an error too, so that a new folder gets its place in the layers.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

declare -A may_use=(
  [platform]="platform"
  [engine]="engine platform"
  [console]="console platform"
  [ui]="ui console platform"
  [defs]="defs engine platform"
  [stats]="stats defs engine platform"
  [screens]="screens stats ui defs console engine platform"
  [shell]="shell screens stats ui defs console engine platform"
  [make]="make engine platform"
  [tools]="tools stats defs console engine platform"
  [tests]="*"
  [bench]="*"
)

# The sources: those git knows (tracked or new) when this is a work tree,
# otherwise every file outside the build trees.
list_sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h'
  else
    find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||'
  fi
}

allowed() {  # allowed FOLDER TARGET IS_TEST
  local rule=${may_use[$1]}
  [[ $rule == "*" ]] && return 0
  [[ $3 == yes && $2 == tests ]] && return 0
  [[ " $rule " == *" $2 "* ]]
}

failures=0
while IFS= read -r file; do
  [[ -e $file ]] || continue  # deleted but not yet committed
  [[ $file == */* ]] || continue
  folder=${file%%/*}
  if [[ -z ${may_use[$folder]+set} ]]; then
    echo "$file: the folder $folder/ has no place in the layer table of $0"
    failures=$((failures + 1))
    continue
  fi
  name=${file##*/}
  is_test=no
  [[ $name == *_test.cpp || $name == test_* ]] && is_test=yes
  while IFS=: read -r line target; do
    if ! allowed "$folder" "$target" "$is_test"; then
      echo "$file:$line: $folder/ may not include from $target/"
      failures=$((failures + 1))
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$file" |
           sed -E 's/^([0-9]+):[^"]*"([^"/]+)\/.*/\1:\2/')
done < <(list_sources)

if ((failures > 0)); then
  echo "$failures include(s) against the layers"
  exit 1
fi
echo "layers: every include points down"
