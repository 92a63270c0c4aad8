#!/usr/bin/env bash
# Builds the Debian package of the programs (debian/) with dpkg-buildpackage, on a clean copy
# of the tree in build-package/ (the files git knows, and new ones it does not ignore): the
# source package (.dsc, .tar.xz) and the binary one, and prints the path of the .deb.
# Install it with: sudo apt-get install ./build-package/ostrevan_*.deb
# The packaging tools and the build dependencies come from Debian (scripts/deps.sh, lists
# "build" and "package"); the build log is build-package/build.log.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"
ostrevan_install_missing package
out="$top/build-package"
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
src="$out/ostrevan-$version"
rm -rf "$out"
mkdir -p "$src"
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$top" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
        tar --null -T - -cf -) | tar -xf - -C "$src"
else
    tar -C "$top" --exclude='./build*' --exclude=./run -cf - . | tar -xf - -C "$src"
fi
if ! (cd "$src" && dpkg-buildpackage -us -uc -jauto) >"$out/build.log" 2>&1; then
    tail -n 40 "$out/build.log" >&2
    echo "package.sh: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
    exit 1
fi
ls "$out"/ostrevan_"$version"_*.deb
