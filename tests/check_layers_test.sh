#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The layer check on small trees of its own: a tree that keeps the layers
# passes, and each kind of breach fails with the include named.
set -euo pipefail
check=$(cd "$(dirname "$0")" && pwd)/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# put FILE LINE...: writes a source file of the given lines.
put() {
  local file=$work/$1; shift
  mkdir -p "$(dirname "$file")"
  printf '%s\n' "$@" >"$file"
}

put ui/menu.cpp '#include "ui/menu.h"' '#include "console/console.h"' '#include <string>'
put ui/menu_test.cpp '#include "tests/tmux/tmux_session.h"'
put stats/ranking.cpp '#include "defs/definitions.h"' '#include "engine/view.h"'
put screens/ranking_window.cpp '#include "ui/menu.h"' '#include "stats/ranking.h"'
put tests/e2e/e2e_test.cpp '#include "shell/program.h"'
put build/generated.cpp '#include "shell/program.h"'
"$check" "$work" >/dev/null || { echo "a tree that keeps the layers failed"; exit 1; }

expect_breach() {  # expect_breach FILE LINE EXPECTED-MESSAGE
  local file=$1 line=$2 message=$3 out
  put "$file" "$line"
  if out=$("$check" "$work"); then
    echo "not caught: $file with $line"
    exit 1
  fi
  [[ $out == *"$message"* ]] || { echo "wrong report for $file: $out"; exit 1; }
  rm "$work/$file"
}
expect_breach ui/screen_file.cpp '#include "engine/database.h"' "ui/screen_file.cpp:1: ui/ may not include from engine/"
expect_breach ui/item.h '  #  include "defs/definitions.h"' "ui/ may not include from defs/"
expect_breach engine/cache.cpp '#include "console/console.h"' "engine/ may not include from console/"
expect_breach stats/ranking.h '#include "shell/program.h"' "stats/ may not include from shell/"
expect_breach stats/history.cpp '#include "ui/screen.h"' "stats/ may not include from ui/"
expect_breach stats/history.h '#include "screens/history_window.h"' "stats/ may not include from screens/"
expect_breach stats/player_record_test.cpp '#include "console/memory_console.h"' "stats/ may not include from console/"
expect_breach tools/rank_command.cpp '#include "screens/ranking_window.h"' "tools/ may not include from screens/"
expect_breach tools/oakdb.cpp '#include "shell/program.h"' "tools/ may not include from shell/"
expect_breach ui/menu_helper.cpp '#include "tests/tmux/tmux_session.h"' "ui/ may not include from tests/"
expect_breach extras/new.cpp '#include "platform/files.h"' "the folder extras/ has no place"
echo "the layer check catches every breach"
