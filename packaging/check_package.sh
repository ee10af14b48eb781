#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check_package.sh DEB SOURCE_DIR: the Debian package holds exactly the four
# programs in usr/bin, their manual pages (compressed), the default installation files of
# SOURCE_DIR/data in usr/share/oakstats and the copyright file; its Depends
# line names the C library and ncursesw, its version is the programs' own;
# unpacked anywhere, `oakmake --defaults` makes an installation from it.
set -euo pipefail
deb=$1
source_dir=$2
failed=0
fail() {
  echo "check_package.sh: $*"
  failed=1
}

expected=(./usr/bin/oakstats ./usr/bin/oakmake ./usr/bin/Reindex ./usr/bin/oakdb
          ./usr/share/doc/oakstats/copyright)
for page in "$source_dir"/man/*.1; do expected+=("./usr/share/man/man1/$(basename "$page").gz"); done
for file in "$source_dir"/data/*; do
  [[ $(basename "$file") == CMakeLists.txt ]] || expected+=("./usr/share/oakstats/$(basename "$file")")
done
# The files (not the folders) that dpkg-deb -c lists, by name.
listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [[ $listed != "$wanted" ]]; then
  fail "the package's files differ from those expected (< in the package, > expected):"
  diff <(echo "$listed") <(echo "$wanted") || true
fi
dpkg-deb -c "$deb" | awk '$6 ~ /^\.\/usr\/bin\/./ && $1 != "-rwxr-xr-x" {print}' | grep . &&
  fail "a program is not executable by everyone"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libncursesw6; do
  [[ $depends == *"$library "* ]] || fail "Depends ($depends) names no $library"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
version=$(dpkg-deb -f "$deb" Version)
for program in oakstats oakmake Reindex oakdb; do
  said=$("$work/root/usr/bin/$program" --version)
  [[ $said == "$program $version" ]] || fail "$program --version says \"$said\", the package's version is $version"
done
for page in "$source_dir"/man/*.1; do
  gzip -dc "$work/root/usr/share/man/man1/$(basename "$page").gz" | cmp -s - "$page" ||
    fail "$(basename "$page").gz is not the page of the source"
done
copyright=$work/root/usr/share/doc/oakstats/copyright
grep -q '^Copyright: the Oak Player Stats authors$' "$copyright" || fail "copyright names no copyright holder"
grep -q '^License: Expat$' "$copyright" || fail "copyright names no licence"

mkdir "$work/golf"
made=$(cd "$work/golf" && "$work/root/usr/bin/oakmake" --defaults)
[[ $made == *"from $work/root/usr/share/oakstats"*"Create Ended" ]] || fail "oakmake --defaults said: $made"
checked=$(cd "$work/golf" && "$work/root/usr/bin/oakdb" check) || fail "oakdb check failed: $checked"
for file in "$source_dir"/data/*; do
  name=$(basename "$file")
  [[ $name == CMakeLists.txt ]] || cmp -s "$file" "$work/golf/$name" || fail "oakmake --defaults did not copy $name"
done
((failed)) || echo "package $(basename "$deb") checked"
exit $failed
