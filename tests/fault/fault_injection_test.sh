#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Faults injected into the real programs: each scenario is first run under
# strace to count its file-changing system calls, then run again and again
# with one of them turned into a kill (SIGKILL), a full disk (ENOSPC) or an
# I/O error (EIO), at a spread of points among the calls of each kind. After
# every injected run comes the next normal run, as a user would make it, and
# a check that nothing acknowledged was lost or changed: every acknowledged
# change present with its own bytes, every import's history present once,
# `oakdb check` passing on every database, no temporary and no mark left.
#
#   tests/fault/fault_injection_test.sh BIN_DIR SOURCE_DIR [SCENARIO...]
#
# Scenarios: batch, reindex, oakmake, oakstats, import (oakdb import), all
# by default; and flush_order, the order of the flushes in a normal session
# of oakstats.
# OAK_FAULT_POINTS (default 10) is the number of points per system call.
set -uo pipefail
bin=$1
source=$2
shift 2
scenarios=("${@:-batch reindex oakmake oakstats import}")
points=${OAK_FAULT_POINTS:-10}
syscalls='pwrite64|pwritev|write|fallocate|ftruncate|fdatasync|fsync|rename|openat|unlink'
export LC_ALL=C
# LeakSanitizer cannot work under ptrace: in a sanitized build the programs
# under strace would end with its failure instead of their own status.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

if ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null; then
  echo "strace is not installed or cannot trace here: skipped"
  exit 77
fi
work=$(mktemp -d /tmp/oak_fault_XXXXXX)
socket="oak_fault_$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
here="$work/here"
failures=0
declare -A tried lost

# A point that lost or changed anything is counted once, however many
# things it lost.
failed_point=
fail() {
  echo "FAIL $1 ($2): $3"
  if [[ $failed_point != "$1 $2" ]]; then
    failed_point="$1 $2"
    lost[$1]=$((${lost[$1]:-0} + 1))
    failures=$((failures + 1))
  fi
}

# Keys and records in hex, made once: KEY[i] the 16-byte key of player i,
# RECORD[v,i] his 102 application bytes (L - 4) in version v.
declare -A RECORD
declare -a KEY
while read -r i k; do KEY[$i]=$k; done < <(for i in $(seq 1 200); do printf '%d k%015d\n' "$i" "$i"; done |
  while read -r i k; do printf '%d %s\n' "$i" "$(printf '%s' "$k" | xxd -p)"; done)
for v in 1 2 3 9; do
  for i in $(seq 1 200); do
    RECORD[$v,$i]=${KEY[$i]}$(printf "v%-85s" "$v.$i" | tr ' ' '.' | xxd -p -c 200)
  done
done

# A fresh installation of the default files.
fresh() {
  cd "$work" || exit 1
  rm -rf "$here"
  mkdir "$here"
  find "$source/data" -maxdepth 1 -type f ! -name CMakeLists.txt -exec cp {} "$here" \;
  cd "$here" || exit 1
}

# "syscall count" for each file-changing call in the log of a run.
count_calls() {
  sed -E 's/^[0-9]+ +//; s/\(.*//' "$work/log" | grep -Ex "$syscalls" | sort | uniq -c | awk '{ print $2, $1 }'
}

# The points of one system call made `count` times: all, or a spread.
spread() {
  local count=$1 i
  if ((count <= points)); then seq 1 "$count"; return; fi
  for ((i = 0; i < points; i++)); do echo $((1 + i * (count - 1) / (points - 1))); done | uniq
}

fault_of() {
  case $(($1 % 3)) in
    0) echo signal=KILL ;;
    1) echo error=ENOSPC ;;
    *) echo error=EIO ;;
  esac
}

marked() { [[ -e $1 ]] && sed -n 2p "$1" | grep -q writing; }

# Every database checks, nothing is left marked or half written.
common_checks() {
  local what=$1 where=$2 out left index
  for index in oakstats.dbi history.dbi; do
    [[ -e $index ]] || continue
    out=$("$bin/oakdb" --index "$index" check 2>&1) || fail "$what" "$where" "oakdb check $index: $out"
  done
  left=$(find . -maxdepth 1 \( -name '*.tmp[0-9]*' -o -name '*.rebuild*' \) -printf '%f ')
  [[ -z $left ]] || fail "$what" "$where" "temporaries left: $left"
  for lock in *.lock; do
    if marked "$lock"; then fail "$what" "$where" "$lock still marked"; fi
  done
}

# Runs every scenario's injected runs: $1 the name, then the functions that
# prepare the state, run the program (with a prefix for strace) and check.
inject_all() {
  local name=$1 prepare=$2 run=$3 check=$4 syscall count n point=0 fault
  "$prepare"
  local counts
  "$run" strace -f -qq -o "$work/log"
  counts=$(count_calls)
  echo "$name: $(echo "$counts" | tr '\n' ' ')"
  while read -r syscall count; do
    [[ -n $syscall ]] || continue
    for n in $(spread "$count"); do
      point=$((point + 1))
      fault=$(fault_of "$point")
      "$prepare"
      "$run" strace -f -qq -o /dev/null -e trace="$syscall" -e inject="$syscall:$fault:when=$n"
      tried[$name]=$((${tried[$name]:-0} + 1))
      "$check" "$syscall #$n $fault"
    done
  done <<< "$counts"
}

# --- oakdb batch ------------------------------------------------------------
# The player database with 60 players of which 20 were deleted; the batch
# reuses the freed records, adds new ones, changes and deletes others.
batch_prepare() {
  fresh
  "$bin/oakmake" >/dev/null
  { for i in $(seq 1 60); do echo "put ${RECORD[1,$i]}"; done
    for i in $(seq 1 3 60); do echo "del ${KEY[$i]}"; done; } | "$bin/oakdb" batch >/dev/null
  [[ -e $work/in ]] && return
  # The commands, and beside them the player each one is about.
  { for i in $(seq 1 3 60); do echo "$i put ${RECORD[2,$i]}"; done
    for i in $(seq 61 140); do echo "$i put ${RECORD[2,$i]}"; done
    for i in $(seq 2 3 60); do echo "$i del ${KEY[$i]}"; done
    for i in $(seq 3 3 60); do echo "$i put ${RECORD[3,$i]}"; done; } > "$work/commands"
  cut -d' ' -f2- "$work/commands" > "$work/in"
}

# In a subshell of its own, so that bash reports no kill.
batch_run() {
  ("$@" "$bin/oakdb" batch < "$work/in" > "$work/out" 2>"$work/run_err"; echo $? > "$work/run_status") 2>/dev/null
}

# The value of every key after the acknowledged commands, and what the
# commands not acknowledged may have left: the answers are written some
# at a time, each after its change, so any change after the last answer
# written may be in the file. A run that answered fewer lines than it was
# given and was not killed failed and said why (its answers lost: "oakdb:
# standard output: write error: REASON"). The next normal run is Reindex
# when the database is marked, as oakdb's refusal says.
batch_check() {
  local where=$1 acked n=0 op value k i status rest got
  acked=$(grep -c '' "$work/out")
  declare -A want maybe
  for i in $(seq 1 140); do want[$i]=gone; done
  for i in $(seq 2 3 60) $(seq 3 3 60); do want[$i]=${RECORD[1,$i]}; done
  while read -r k op value; do
    n=$((n + 1))
    [[ $op == put ]] || value=gone
    if ((n <= acked)); then want[$k]=$value; else maybe[$k]="${maybe[$k]:-} $value"; fi
  done < "$work/commands"
  status=$(cat "$work/run_status")
  if ((acked < n)); then
    if ((status == 0)); then
      fail batch "$where" "answered $acked of $n lines and ended with success"
    elif ((status != 128 + 9)) && [[ ! -s $work/run_err ]]; then
      fail batch "$where" "answered $acked of $n lines and said nothing of why"
    fi
  fi
  if marked oakstats.lock; then
    "$bin/Reindex" >/dev/null 2>"$work/err" || fail batch "$where" "Reindex: $(cat "$work/err")"
  fi
  for i in $(seq 1 140); do echo "get ${KEY[$i]}"; done | "$bin/oakdb" batch > "$work/got" 2>/dev/null
  i=0
  while read -r status rest; do
    i=$((i + 1))
    if [[ $status == 0 ]]; then got=${rest#* }; else got=gone; fi
    if [[ $got != "${want[$i]}" && " ${maybe[$i]:-} " != *" $got "* ]]; then
      fail batch "$where" "key $i holds ${got:0:36} instead of ${want[$i]:0:36}"
    fi
  done < "$work/got"
  common_checks batch "$where"
  echo "put ${RECORD[9,200]}" | "$bin/oakdb" batch >/dev/null 2>&1 || fail batch "$where" "the next write is refused"
}

# --- Reindex ----------------------------------------------------------------
# A batch killed at its close leaves the database marked with stale headers.
reindex_prepare() {
  batch_prepare
  batch_run strace -f -qq -o /dev/null -e trace=fdatasync -e inject=fdatasync:signal=KILL:when=1
}

reindex_run() {
  ("$@" "$bin/Reindex" >/dev/null 2>&1; true) 2>/dev/null
}

reindex_check() {
  # Every put of the killed batch was acknowledged; the next normal run is
  # Reindex again.
  batch_check "$@"
}

# --- oakmake ----------------------------------------------------------------
oakmake_prepare() { fresh; }

oakmake_run() {
  ("$@" "$bin/oakmake" >/dev/null 2>&1; echo $? > "$work/status") 2>/dev/null
}

# After a failure oakmake has removed what it made and is run again; after a
# kill the database is marked, and oakstats would rebuild it, unless the kill
# came after the database was made (unmarked, it must then be whole).
oakmake_check() {
  local where=$1 keys
  if [[ $(cat "$work/status") != 0 ]]; then
    if [[ ! -e oakstats.dbi && ! -e oakstats.dbd ]]; then
      "$bin/oakmake" >/dev/null 2>"$work/err" || fail oakmake "$where" "oakmake again: $(cat "$work/err")"
    elif marked oakstats.lock; then
      "$bin/Reindex" >/dev/null 2>"$work/err" || fail oakmake "$where" "Reindex: $(cat "$work/err")"
    fi
  fi
  keys=$("$bin/oakdb" dump 2>/dev/null | cut -c1-2 | tr '\n' ' ')
  [[ $keys == "00 ff " ]] || fail oakmake "$where" "the new database holds $keys"
  common_checks oakmake "$where"
}

# --- oakstats ---------------------------------------------------------------
# An installation after one import of 40 players; the import under test
# brings new totals for the first 10 of them.
oakstats_snapshot() {
  fresh
  "$bin/oakmake" >/dev/null
  "$bin/sample_members" >/dev/null
  oakstats_session ""
  xxd -p -c 62 members.lst > "$work/members.v1"
  # Three more rounds (the low byte of member bytes 39 and 40).
  local n=0 line
  while read -r line; do
    n=$((n + 1))
    if ((n <= 10)); then line=${line:0:76}$(printf '%02x' $(((0x${line:76:2} + 3) % 256)))${line:78}; fi
    echo "$line"
  done < "$work/members.v1" > "$work/members.v2"
  xxd -r -p "$work/members.v2" > members.lst
  rm -rf "$work/snapshot"
  cp -a "$here" "$work/snapshot"
  # Each later import gets a time of its own.
  sleep 1
}

oakstats_prepare() {
  cd "$work" || exit 1
  rm -rf "$here"
  cp -a "$work/snapshot" "$here"
  cd "$here" || exit 1
}

# Runs oakstats (after the prefix $1) in a tmux pane: leaves the menu with
# Esc and answers an error report with Enter; the status goes to $work/status.
oakstats_session() {
  local prefix=$1 screen i
  rm -f "$work/status"
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -c "$here" \
    "$prefix '$bin/oakstats'; echo \$? > '$work/status'"
  # A key is sent at most once a second: Esc keys close together would be
  # taken for the start of a key's sequence.
  local sent=-10
  for ((i = 0; i < 300; i++)); do
    [[ -e $work/status ]] && break
    screen=$(tmux -L "$socket" capture-pane -p 2>/dev/null)
    if ((i - sent >= 10)); then
      if [[ $screen == *"Oak Stats Menu"* ]]; then tmux -L "$socket" send-keys Escape; sent=$i; fi
      if [[ $screen == *"Press the [Enter] key"* ]]; then tmux -L "$socket" send-keys Enter; sent=$i; fi
    fi
    sleep 0.1
  done
  sleep 0.1
  tmux -L "$socket" kill-server 2>/dev/null
  [[ -e $work/status ]] || echo timeout > "$work/status"
}

oakstats_run() { oakstats_session "$*"; }

oakstats_check() {
  oakstats_session ""
  installation_checks oakstats "$1"
}

# oakdb import, the same import without a terminal.
import_run() {
  ("$@" "$bin/oakdb" import >/dev/null 2>&1; true) 2>/dev/null
}

import_check() {
  "$bin/oakdb" import >/dev/null 2>"$work/err"
  echo $? > "$work/status"
  installation_checks import "$1"
}

# After the next normal run: every player holds the new list's bytes, the
# changed ones have two periods of history and the others one.
installation_checks() {
  local what=$1 where=$2 i name rows periods want
  [[ $(cat "$work/status") == 0 ]] || fail "$what" "$where" "the next run ended with $(cat "$work/status")"
  [[ $(tr -d '\r' < Normal.fil) == Yes ]] || fail "$what" "$where" "Normal.fil holds $(cat Normal.fil)"
  i=0
  while read -r member; do
    i=$((i + 1))
    name=${member:0:32}
    rows=$(echo "get $name" | "$bin/oakdb" batch 2>/dev/null)
    [[ ${rows#0 * } == "$member"* ]] || fail "$what" "$where" "player $i: ${rows:0:50}"
    periods=$(( $("$bin/oakdb" history "$(printf '%s' "$name" | xxd -r -p | sed 's/ *$//')" --csv 2>/dev/null | grep -c '') - 1 ))
    want=1
    ((i <= 10)) && want=2
    ((periods == want)) || fail "$what" "$where" "player $i has $periods periods, not $want"
  done < "$work/members.v2"
  ((i == 40)) || fail "$what" "$where" "the member list holds $i players"
  common_checks "$what" "$where"
}

# --- the order of the flushes ----------------------------------------------
# A normal session from an strace log: each database file is flushed after
# the start wrote "No" and before "Yes" is renamed into place, the marks
# are cleared between the two, and the directory is flushed after "Yes".
flush_order_check() {
  local log=$work/flushes file at yes
  oakstats_prepare
  oakstats_session "strace -f -qq -y -o '$log' -e trace=fdatasync,fsync,rename,ftruncate"
  [[ $(cat "$work/status") == 0 ]] || fail flush_order session "oakstats ended with $(cat "$work/status")"
  tried[flush_order]=1
  yes=$(grep -n 'rename(".*Normal.fil.tmp[0-9]*", "Normal.fil")' "$log" | tail -1 | cut -d: -f1)
  local no
  no=$(grep -n 'rename(".*Normal.fil.tmp[0-9]*", "Normal.fil")' "$log" | head -1 | cut -d: -f1)
  [[ -n $yes && $yes != "$no" ]] || { fail flush_order log "no renames of Normal.fil"; return; }
  for file in oakstats.dbi oakstats.dbd history.dbi history.dbd; do
    at=$(grep -n "fdatasync([0-9]*<[^>]*/$file>)" "$log" | tail -1 | cut -d: -f1)
    if [[ -z $at ]] || ((at < no || at > yes)); then
      fail flush_order "$file" "flushed at line ${at:-never}, not between lines $no and $yes"
    fi
  done
  for file in oakstats.lock history.lock; do
    at=$(grep -n "ftruncate([0-9]*<[^>]*/$file>" "$log" | tail -1 | cut -d: -f1)
    local flushed
    flushed=$(grep -n "fdatasync([0-9]*<[^>]*/oakstats.dbd>)" "$log" | tail -1 | cut -d: -f1)
    if [[ -z $at ]] || ((at < flushed || at > yes)); then
      fail flush_order "$file" "cleared at line ${at:-never}, not between lines $flushed and $yes"
    fi
  done
  sed -n "$((yes + 1)),\$p" "$log" | grep -q 'fsync([0-9]*<[^>]*>)' ||
    fail flush_order directory "not flushed after \"Yes\""
  [[ $(tr -d '\r' < Normal.fil) == Yes ]] || fail flush_order Normal.fil "holds $(cat Normal.fil)"
}

# A sanitizer's runtime makes system calls of its own (ASan writes to a pipe
# of its own to test memory), and a fault injected into one of those stops
# it before the program starts: the faults are injected into programs built
# without one.
sanitized=0
if ldd "$bin/oakdb" 2>/dev/null | grep -Eq 'lib[a-z]*san'; then sanitized=1; fi

for scenario in ${scenarios[*]}; do
  if ((sanitized)) && [[ $scenario != flush_order ]]; then
    echo "$scenario: skipped in a sanitized build"
    continue
  fi
  case $scenario in
    batch) inject_all batch batch_prepare batch_run batch_check ;;
    reindex) inject_all reindex reindex_prepare reindex_run reindex_check ;;
    oakmake) inject_all oakmake oakmake_prepare oakmake_run oakmake_check ;;
    oakstats)
      command -v tmux >/dev/null || { echo "tmux is not installed: oakstats skipped"; continue; }
      oakstats_snapshot
      inject_all oakstats oakstats_prepare oakstats_run oakstats_check ;;
    import)
      oakstats_snapshot
      inject_all import oakstats_prepare import_run import_check ;;
    flush_order)
      command -v tmux >/dev/null || { echo "tmux is not installed: flush_order skipped"; continue; }
      oakstats_snapshot
      flush_order_check ;;
  esac
done

for name in "${!tried[@]}"; do
  echo "$name: ${tried[$name]} points tried, ${lost[$name]:-0} lost or changed something"
done
[[ -n ${!tried[*]} ]] || exit 77
((failures == 0))
