#!/usr/bin/env bash
# Builds everything and runs every test: once in a release build (with the benchmarks), once
# more built with clang; checks the names with clang-tidy; runs each fuzz harness for a short
# time; and runs every test again under AddressSanitizer and UndefinedBehaviorSanitizer.
# After the release build the Debian package is built and checked (tests/packaging/deb_test.sh),
# the browser build is made and tested in headless Chromium, and the pictures of docs/images
# are compared with what the programs draw now (scripts/pictures.sh --check).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"
ostrevan_install_missing test
jobs=$(nproc)

echo "== formatting"
files=$(cd "$top" && git ls-files '*.cpp' '*.h' 2>/dev/null || true)
if [ -n "$files" ]; then
    (cd "$top" && clang-format --dry-run --Werror $files)
fi

echo "== release build"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DOSTREVAN_BENCH=ON >/dev/null
cmake --build "$top/build" -j"$jobs"
(cd "$top/build" && ctest --output-on-failure -j"$jobs")

echo "== Debian package"
bash "$top/tests/packaging/deb_test.sh"

echo "== browser build and test"
bash "$top/scripts/web.sh" test

echo "== pictures of docs/images"
bash "$top/scripts/pictures.sh" --check

echo "== benchmarks"
for b in "$top"/build/bin/bench_*; do
    [ -x "$b" ] || continue
    echo "-- $(basename "$b")"
    OSTREVAN_BENCH_QUICK=1 "$b" --benchmark_min_time=0.05 --benchmark_color=false 2>/dev/null ||
        OSTREVAN_BENCH_QUICK=1 "$b"
done

echo "== clang build"
CXX=clang++ CC=clang cmake -S "$top" -B "$top/build-clang" -DCMAKE_BUILD_TYPE=Release \
    -DOSTREVAN_BENCH=ON >/dev/null
cmake --build "$top/build-clang" -j"$jobs"
(cd "$top/build-clang" && ctest --output-on-failure -j"$jobs")

echo "== fuzz harnesses, naming (clang-tidy)"
# The harnesses run (on a few cores) while clang-tidy checks every source through the compile
# commands of the release build, and then the harnesses through those of the fuzz build; any
# finding fails.
bash "$top/scripts/fuzz.sh" 15 >"$top/build/fuzz.log" 2>&1 &
fuzz_pid=$!
tidy() {
    local db=$1 f
    shift
    # Only the sources the build compiles (the desktop benchmark's probe is left out of a
    # build without its X libraries).
    local built=()
    for f in "$@"; do
        grep -qF "\"$top/$f\"" "$top/$db/compile_commands.json" && built+=("$f")
    done
    [ ${#built[@]} -gt 0 ] || return 0
    if ! (cd "$top" && printf '%s\n' "${built[@]}" |
        xargs -P "$jobs" -n 2 clang-tidy -p "$db" --quiet >"$top/$db/clang-tidy.log" 2>&1); then
        grep -A4 -E 'error:|warning:' "$top/$db/clang-tidy.log" | grep -v 'warnings generated' ||
            cat "$top/$db/clang-tidy.log"
        exit 1
    fi
}
sources=$(cd "$top" && git ls-files '*.cpp' 2>/dev/null || true)
# The browser host and its checks build outside the release build's compile commands.
tidy build $(printf '%s\n' $sources | grep -v -e '^tests/fuzz/' -e '^host/browser/' -e '^tests/web/' || true)
fuzz_status=0
wait "$fuzz_pid" || fuzz_status=$?
cat "$top/build/fuzz.log"
[ "$fuzz_status" -eq 0 ] || exit 1
tidy build-fuzz $(printf '%s\n' $sources | grep '^tests/fuzz/' || true)

echo "== sanitizer build"
cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREVAN_SANITIZE=ON >/dev/null
cmake --build "$top/build-asan" -j"$jobs"
# The suppressions name the system libraries that keep blocks to the end (the slow unwinder
# sees through their frames to them); a leak of ours still fails.
(cd "$top/build-asan" && UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:fast_unwind_on_malloc=0:print_suppressions=0" \
    ctest --output-on-failure -j"$jobs")
