#!/usr/bin/env bash
# Builds everything and runs every test: once in a release build (with the benchmarks),
# once more under AddressSanitizer and UndefinedBehaviorSanitizer.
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

echo "== benchmarks"
for b in "$top"/build/bin/bench_*; do
    [ -x "$b" ] || continue
    echo "-- $(basename "$b")"
    OSTREVAN_BENCH_QUICK=1 "$b" --benchmark_min_time=0.05 --benchmark_color=false 2>/dev/null ||
        OSTREVAN_BENCH_QUICK=1 "$b"
done

echo "== sanitizer build"
cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREVAN_SANITIZE=ON >/dev/null
cmake --build "$top/build-asan" -j"$jobs"
(cd "$top/build-asan" && UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j"$jobs")
