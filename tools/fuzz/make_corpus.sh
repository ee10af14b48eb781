#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the seed corpus of check_fuzzer into tools/fuzz_corpus/: small
# databases made by oakdb, each as a 4-byte index length, the index file and
# the data file. Usage: tools/fuzz/make_corpus.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
oakdb=$(cd "$1" && pwd)/bin/oakdb
out=$root/tools/fuzz_corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"

# header NAME SEED FILE OFFSET VALUE: seed SEED with the 32-bit header field
# at byte OFFSET of its index (FILE i) or data file (FILE d) set to VALUE, so
# that the fuzzer starts from counts and next numbers at the edge of what a
# file can back.
header() {
  python3 - "$out/$2" "$out/$1" "$3" "$4" "$5" <<'PY'
import struct, sys
source, target, which, offset, value = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5], 0)
seed = bytearray(open(source, "rb").read())
index_length = struct.unpack_from("<I", seed, 0)[0]
at = 4 + offset + (index_length if which == "d" else 0)
struct.pack_into("<i", seed, at, value)
open(target, "wb").write(bytes(seed))
PY
}

# seed NAME K L COUNT DELETE_EVERY: COUNT puts of distinct keys, then every
# DELETE_EVERY-th key deleted (0: none).
seed() {
  local name=$1 k=$2 l=$3 count=$4 every=$5
  rm -f s.dbi s.dbd
  "$oakdb" --index s.dbi create "$k" "$l" >/dev/null
  {
    for ((i = 0; i < count; i++)); do
      key=$(printf '%0*x' $((2 * k)) $((i * 2654435761 % (1 << (k < 4 ? 8 * k : 31)))))
      printf 'put %s%0*x\n' "$key" $((2 * (l - 4 - k))) "$i"
    done
    if ((every > 0)); then
      for ((i = 0; i < count; i += every)); do
        printf 'del %0*x\n' $((2 * k)) $((i * 2654435761 % (1 << (k < 4 ? 8 * k : 31))))
      done
    fi
  } | "$oakdb" --index s.dbi batch >/dev/null || true
  python3 - "$out/$name" <<'PY'
import struct, sys
index = open("s.dbi", "rb").read()
data = open("s.dbd", "rb").read()
open(sys.argv[1], "wb").write(struct.pack("<I", len(index)) + index + data)
PY
}

seed empty-k16 16 106 0 0
seed sentinels-k16 16 106 2 0
seed one-leaf-k8 8 20 30 4
seed two-levels-k4 4 16 150 3
seed deep-k128 128 140 25 5
seed key-length-1 1 16 40 2

# Index header: freePage 0, pageCount 4, nextPage 8, keyCount 12, rootPage 16.
# Data header: freeRecord 0, freeRecordLink 4, recordCount 8, nextRecord 12.
header next-page-max two-levels-k4 i 8 0x7fffffff
header page-count-max two-levels-k4 i 4 0x7fffffff
header key-count-max two-levels-k4 i 12 0x7fffffff
header key-count-negative one-leaf-k8 i 12 -1
header free-page-max one-leaf-k8 i 0 0x7fffffff
header next-record-max sentinels-k16 d 12 0x7fffffff
header next-record-past-end one-leaf-k8 d 12 40
header record-count-max one-leaf-k8 d 8 0x7fffffff
header free-record-link-max one-leaf-k8 d 4 0x7fffffff
