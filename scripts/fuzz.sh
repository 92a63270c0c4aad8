#!/usr/bin/env bash
# Builds the fuzz harnesses of tests/fuzz with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 15), all at once, starting
# from the seed corpus of tests/fuzz/corpus/<name>/ (and, for the help page, the real page
# sources).  Fails when a harness crashes, breaks one of its checks or has a sanitizer
# report; the input that did it is kept in build-fuzz/artifacts/.
#
#   bash scripts/fuzz.sh            # the short run of scripts/test.sh
#   bash scripts/fuzz.sh 600        # ten minutes each
#   bash scripts/fuzz.sh 60 key_decoder
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-15}
shift || true
names=${*:-"config_reader help_page key_decoder"}
build="$top/build-fuzz"

CXX=clang++ CC=clang cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOSTREVAN_FUZZ=ON -DOSTREVAN_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzzers >/dev/null

mkdir -p "$build/artifacts"
pids=()
for name in $names; do
    corpus="$build/corpus/$name"  # grows over runs; the seeds in the repo stay as they are
    mkdir -p "$corpus"
    cp "$top/tests/fuzz/corpus/$name/"* "$corpus/"
    [ "$name" = help_page ] && cp "$top"/data/help_*.txt "$corpus/"
    "$build/bin/fuzz_$name" "$corpus" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
        >"$build/$name.log" 2>&1 &
    pids+=($!)
done
failed=0
i=0
for name in $names; do
    if wait "${pids[$i]}"; then
        echo "-- $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/$name.log" |
            grep -o '[0-9]*$') runs, no fault"
    else
        echo "-- $name: FAILED (log: build-fuzz/$name.log)"
        grep -A30 -m1 -E '^==[0-9]+==|ERROR|deadly signal' "$build/$name.log" || tail -30 "$build/$name.log"
        failed=1
    fi
    i=$((i + 1))
done
exit $failed
