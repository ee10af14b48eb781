#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check_pages.sh OAKDB PAGE...: every page renders without a warning, every
# version a page names is the one `oakdb --version` reports, and the page of
# oakdb has an entry for every command and every exit status that
# `oakdb --help` lists.
# Exit status 77 (skipped) when groff is not installed.
set -euo pipefail
oakdb=$1
shift
command -v groff >/dev/null || { echo "groff is not installed"; exit 77; }

failed=0
for page in "$@"; do
  warnings=$(groff -ww -z -man "$page" 2>&1) || { echo "$page: groff failed"; failed=1; }
  if [[ -n $warnings ]]; then
    echo "$page:"
    echo "$warnings"
    failed=1
  fi
done

# The version in each page's title line and in its text ("oakmake 1.00").
version=$("$oakdb" --version | sed -n 's/^oakdb //p')
for page in "$@"; do
  for named in $(grep -Eo '(oakstats|oakmake|Reindex|oakdb) [0-9]+\.[0-9]+' "$page" | sed 's/.* //'); do
    [[ $named == "$version" ]] || { echo "$page names version $named, the programs are $version"; failed=1; }
  done
done

oakdb_page=
for page in "$@"; do [[ $(basename "$page") == oakdb.1 ]] && oakdb_page=$page; done
[[ -n $oakdb_page ]] || { echo "no oakdb.1 among the pages"; exit 1; }
# The rendered page, one entry per line without indentation marks.
rendered=$(groff -man -Tascii -P-cbou "$oakdb_page" 2>/dev/null)
commands=$("$oakdb" --help | sed -n '/^commands:/,/^exit status/{/^  [a-z]/s/^  \([a-z]*\).*/\1/p}')
[[ -n $commands ]] || { echo "oakdb --help lists no commands"; exit 1; }
for command in $commands; do
  grep -Eq "^ {7}$command( |$)" <<<"$rendered" || { echo "oakdb.1 has no entry for the command $command"; failed=1; }
done
exit_section=$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$rendered")
for status in $("$oakdb" --help | sed -n 's/^exit status: //p' | grep -o '[0-9]\+'); do
  grep -Eq "^ {7}$status( |$)" <<<"$exit_section" || { echo "oakdb.1 has no exit status $status"; failed=1; }
done
exit $failed
