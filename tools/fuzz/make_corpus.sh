#!/usr/bin/env bash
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
