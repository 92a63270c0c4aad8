#!/usr/bin/env bash
# The Debian package as a distribution and a user get it: debian/ agrees with the lists of
# scripts/deps.sh and with the build's version; scripts/package.sh builds the source and
# binary packages, which lintian accepts with no error and no warning; the .deb unpacked
# into a scratch root (dpkg -x) holds every file where the desktop's menu, man and the
# launcher look for it, and its menu entry and AppStream file pass their validators.
# Run by scripts/test.sh; needs the "test" list of scripts/deps.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/scripts/deps.sh"
passed=0
failed=0
check() {
    local what=$1
    shift
    local log
    if log=$("$@" 2>&1); then
        passed=$((passed + 1))
        echo "ok   $what"
    else
        failed=$((failed + 1))
        echo "FAIL $what"
        [ -z "$log" ] || printf '%s\n' "$log" | sed 's/^/     /'
    fi
}
# Two word lists, compared as sets: prints what only one of them has.
same_words() {
    local a b
    a=$(printf '%s\n' $1 | sort -u)
    b=$(printf '%s\n' $2 | sort -u)
    [ "$a" = "$b" ] && return 0
    echo "only in $3: $(comm -23 <(echo "$a") <(echo "$b") | tr '\n' ' ')"
    echo "only in $4: $(comm -13 <(echo "$a") <(echo "$b") | tr '\n' ' ')"
    return 1
}

# A field of debian/control's first paragraph (the source's), comment lines left out, as
# its entries one a line (version constraints kept).
control_field() {
    grep -v '^#' "$top/debian/control" | awk -v f="$1" '
        /^$/ { exit }
        /^[^ \t]/ { on = (index($0, f ":") == 1); if (on) sub("^[^:]*:", "") }
        on { print }' | tr ',' '\n' | sed 's/^[ \t]*//; s/[ \t]*$//' | grep -v '^$' || true
}
build_depends=$(control_field Build-Depends)
# Build-Depends are deps.sh's build list (less build-essential, which every Debian build
# has), and, marked <!nocheck>, entries of its package list.
check "Build-Depends are the build list of scripts/deps.sh" same_words \
    "$(printf '%s\n' "$build_depends" | grep -v -e '<!nocheck>' -e '^debhelper-compat' |
        sed 's/ .*//')" \
    "$(printf '%s\n' $OSTREVAN_BUILD_PACKAGES | grep -vx build-essential)" \
    debian/control "the build list"
check "Build-Depends <!nocheck> come from the package list of scripts/deps.sh" same_words \
    "$(printf '%s\n' "$build_depends" | grep -e '<!nocheck>' | sed 's/ .*//')" \
    "$(printf '%s\n' $OSTREVAN_PACKAGE_PACKAGES | grep -vx -e debhelper -e dpkg-dev)" \
    debian/control "the package list"
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
cmake_version=$(sed -n 's/^project(ostrevan VERSION \([0-9.]*\) .*/\1/p' "$top/CMakeLists.txt")
check "the changelog's version is the build's ($cmake_version)" test "$version" = "$cmake_version"
maintainer=$(control_field Maintainer)
check "the changelog is signed by the maintainer ($maintainer)" \
    test "$(dpkg-parsechangelog -l "$top/debian/changelog" -S Maintainer)" = "$maintainer"
check "the maintainer's address is a real one" \
    sh -c "! printf '%s' '$maintainer' | grep -qi -e localhost -e example"

package_log=$(mktemp)
if ! deb=$(bash "$top/scripts/package.sh" 2>"$package_log"); then
    cat "$package_log"
    rm -f "$package_log"
    echo "FAIL scripts/package.sh"
    exit 1
fi
rm -f "$package_log"
out=$(dirname "$deb")
echo "ok   scripts/package.sh built $(basename "$deb")"
passed=$((passed + 1))
check "the package build ran the unit tests" grep -q '100% tests passed' "$out/build.log"
# Every tag at warning level or above fails; the info tags left are justified in
# debian/ostrevan.lintian-overrides.
check "lintian accepts the source and binary packages" \
    lintian --fail-on error,warning --display-info \
    "$out/ostrevan_${version}_$(dpkg --print-architecture).changes"

# docs/installing.md tells what scripts/package.sh leaves (each name, with VERSION and ARCH
# for the package's) and every file of debian/.
named_in_installing() {
    local arch name file missing=""
    arch=$(dpkg --print-architecture)
    for file in "$out"/*; do
        name=$(basename "$file")
        [ "$name" = root ] && continue  # this test's own, below
        name=${name//$version/VERSION}
        name=${name//_${arch}./_ARCH.}
        grep -qF "\`$name" "$top/docs/installing.md" || missing="$missing $name"
    done
    for file in $(cd "$top" && find debian -type f | sort); do
        grep -qF "${file#debian/}" "$top/docs/installing.md" || missing="$missing $file"
    done
    [ -z "$missing" ] || { echo "docs/installing.md does not name:$missing"; return 1; }
}
check "docs/installing.md names what scripts/package.sh leaves and the files of debian/" \
    named_in_installing

root="$out/root"
rm -rf "$root"
dpkg -x "$deb" "$root"
app=org.ostrevan.Ostrevan
desktop="$root/usr/share/applications/$app.desktop"
desktop_value() { sed -n "0,/^\[Desktop Action/s/^$1=//p" "$desktop"; }
for program in vantori kelmid ostrevan; do
    check "$program is in /usr/bin and says the package's version" \
        sh -c "\"$root/usr/bin/$program\" --version | grep -qx '$program (Ostrevan) $version'"
    # man finds each page where a system's manual path has it, compressed, and formats it
    # without a warning.
    check "man finds $program(1) in /usr/share/man" \
        test "$(man -M "$root/usr/share/man" -w "$program")" = \
        "$root/usr/share/man/man1/$program.1.gz"
    check "$program(1) formats without a warning" sh -c "test -z \"\$(LC_ALL=C.UTF-8 MANWIDTH=80 \
man --warnings -E UTF-8 -l '$root/usr/share/man/man1/$program.1.gz' 2>&1 >/dev/null)\""
done
check "the menu entry's command is the installed launcher" \
    test -x "$root/usr/bin/$(desktop_value Exec | cut -d' ' -f1)"
check "the menu entry's icon is in the hicolor theme" \
    test -f "$root/usr/share/icons/hicolor/scalable/apps/$(desktop_value Icon).svg"
check "the AppStream file names the menu entry" \
    grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" \
    "$root/usr/share/metainfo/$app.metainfo.xml"
check "the AppStream file names the licence" \
    grep -q "<project_license>MIT</project_license>" "$root/usr/share/metainfo/$app.metainfo.xml"
for page in hlp_eng.dat hlp_ita.dat; do
    check "the help page $page is where the launcher takes it from" \
        test -s "$root/usr/share/ostrevan/$page"
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
check "the video plugin is in the package's library folder" \
    test -f "$root/usr/lib/$multiarch/ostrevan/libostrevan-video.so"
check "the package depends on FFmpeg's libraries (for the plugin)" \
    sh -c "dpkg-deb -f '$deb' Depends | grep -q libavcodec"
check "the copyright file is machine-readable and names the MIT licence" sh -c "
    head -1 '$root/usr/share/doc/ostrevan/copyright' | grep -q copyright-format/1.0 &&
    grep -qx 'License: MIT' '$root/usr/share/doc/ostrevan/copyright'"
check "the changelog is installed compressed" test -s "$root/usr/share/doc/ostrevan/changelog.gz"
check "nothing is left for the build to fill in" \
    sh -c "! grep -rl '@[A-Z_]*@' '$root/usr/share' '$root/usr/bin/ostrevan'"
check "desktop-file-validate accepts the menu entry" desktop-file-validate "$desktop"
# Its one pedantic hint is the capital letter of the id, kept (see the file).
check "appstreamcli validate --pedantic accepts the AppStream file" \
    appstreamcli validate --pedantic --no-net "$root/usr/share/metainfo/$app.metainfo.xml"

echo "packaging: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
