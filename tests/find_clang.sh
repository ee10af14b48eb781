# SPDX-License-Identifier: MIT
# Sourced by the test scripts: find_clang prints the version of the newest
# clang (15 or later, for std::source_location) whose libFuzzer runtime is
# installed, or nothing. ./setup.sh --tests installs one.
find_clang() {
  local v resources
  for v in 19 18 17 16 15; do
    command -v "clang++-$v" >/dev/null || continue
    resources=$("clang++-$v" -print-resource-dir 2>/dev/null) || continue
    if [[ -n $(find "$resources/lib" -name 'libclang_rt.fuzzer*.a' -print -quit 2>/dev/null) ]]; then
      echo "$v"
      return
    fi
  done
}
