#!/usr/bin/env bash
# Builds everything and runs every test: once in a release build (with the benchmarks), once
# more built with clang; checks the names with clang-tidy; runs each fuzz harness for a short
# time; and runs every test again under AddressSanitizer and UndefinedBehaviorSanitizer.
# After the release build the Debian package is built and checked (tests/packaging/deb_test.sh),
# the browser build is made and tested in headless Chromium, and the pictures of docs/images
# are compared with what the programs draw now (scripts/pictures.sh --check).  It ends with
# one line that sums every step: "N passed, N failed" (status 1 when any failed).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"
ostrevan_install_missing test
jobs=$(nproc)

. "$top/scripts/test-steps.sh"

formatting() {
    local files
    files=$(cd "$top" && git ls-files '*.cpp' '*.h' 2>/dev/null || true)
    [ -z "$files" ] || (cd "$top" && clang-format --dry-run --Werror $files)
}
step "formatting" formatting

release_build() {
    cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DOSTREVAN_BENCH=ON >/dev/null
    cmake --build "$top/build" -j"$jobs"
}
step "release build" release_build
needed
step "release tests" bash -c "cd '$top/build' && ctest --output-on-failure -j$jobs"

step "Debian package" bash "$top/tests/packaging/deb_test.sh"

step "browser build and test" bash "$top/scripts/web.sh" test

step "pictures of docs/images" bash "$top/scripts/pictures.sh" --check

benchmarks() {
    local b
    for b in "$top"/build/bin/bench_*; do
        [ -x "$b" ] || continue
        echo "-- $(basename "$b")"
        OSTREVAN_BENCH_QUICK=1 "$b" --benchmark_min_time=0.05 --benchmark_color=false 2>/dev/null ||
            OSTREVAN_BENCH_QUICK=1 "$b"
    done
}
step "benchmarks" benchmarks

clang_build() {
    CXX=clang++ CC=clang cmake -S "$top" -B "$top/build-clang" -DCMAKE_BUILD_TYPE=Release \
        -DOSTREVAN_BENCH=ON >/dev/null
    cmake --build "$top/build-clang" -j"$jobs"
}
step "clang build" clang_build
if [ "$step_failed" -eq 0 ]; then
    step "clang tests" bash -c "cd '$top/build-clang' && ctest --output-on-failure -j$jobs"
fi

# The harnesses run (on a few cores) while clang-tidy checks every source through the compile
# commands of the release build, and then the harnesses through those of the fuzz build; any
# finding fails.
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
        return 1
    fi
}
fuzz_and_naming() {
    local sources fuzz_pid fuzz_status=0 tidy_status=0
    bash "$top/scripts/fuzz.sh" 15 >"$top/build/fuzz.log" 2>&1 &
    fuzz_pid=$!
    sources=$(cd "$top" && git ls-files '*.cpp' 2>/dev/null || true)
    # The browser host and its checks build outside the release build's compile commands.
    tidy build $(printf '%s\n' $sources | grep -v -e '^tests/fuzz/' -e '^host/browser/' \
        -e '^tests/web/' || true) || tidy_status=1
    wait "$fuzz_pid" || fuzz_status=$?
    cat "$top/build/fuzz.log"
    [ "$fuzz_status" -eq 0 ] || return 1
    tidy build-fuzz $(printf '%s\n' $sources | grep '^tests/fuzz/' || true) || tidy_status=1
    [ "$tidy_status" -eq 0 ]
}
step "fuzz harnesses, naming (clang-tidy)" fuzz_and_naming

sanitizer_build() {
    cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREVAN_SANITIZE=ON \
        >/dev/null
    cmake --build "$top/build-asan" -j"$jobs"
}
# The suppressions name the system libraries that keep blocks to the end (the slow unwinder
# sees through their frames to them); a leak of ours still fails.
sanitizer_tests() {
    cd "$top/build-asan"
    UBSAN_OPTIONS=print_stacktrace=1 \
        LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:fast_unwind_on_malloc=0:print_suppressions=0" \
        ctest --output-on-failure -j"$jobs"
}
step "sanitizer build" sanitizer_build
if [ "$step_failed" -eq 0 ]; then
    step "sanitizer tests" sanitizer_tests
fi

finish
