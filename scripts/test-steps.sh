# The steps of scripts/test.sh and their sum, sourced by it (and by the test of the sum,
# tests/packaging/repository_test.cpp).
#
# Every step runs through `step NAME COMMAND...`: its output shows as it comes and is read
# for the tests it counts, each "N passed, N failed" line and ctest's "N tests failed out of
# M" summed; a step that counts nothing is one test, passed when its command succeeded, and
# a failed command that counts no failure adds one.  A failed step does not stop the suite,
# except where the steps after it need what it makes (`needed`).  The last line sums every
# step: "N passed, N failed".
total_passed=0
total_failed=0
step_failed=0
step() {
    local name=$1 log status counts counted passed failed
    shift
    echo "== $name"
    log=$(mktemp)
    set +e
    (set -e; "$@") 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    set -e
    counts=$(awk '
        match($0, /[0-9]+ passed, [0-9]+ failed/) {
            split(substr($0, RSTART, RLENGTH), w, " "); p += w[1]; f += w[3]; n = 1 }
        match($0, /[0-9]+ tests? failed out of [0-9]+/) {
            split(substr($0, RSTART, RLENGTH), w, " "); p += w[6] - w[1]; f += w[1]; n = 1 }
        END { print n + 0, p + 0, f + 0 }' "$log")
    rm -f "$log"
    read -r counted passed failed <<<"$counts"
    if [ "$counted" -eq 0 ]; then
        passed=0
        failed=0
        [ "$status" -eq 0 ] && passed=1 || failed=1
    elif [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
        failed=1
    fi
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
    step_failed=$((status != 0))
}
finish() {
    echo "$total_passed passed, $total_failed failed"
    [ "$total_failed" -eq 0 ] && exit 0
    exit 1
}
# After a step whose product the next steps need: the suite ends there when it failed.
needed() {
    [ "$step_failed" -eq 0 ] || finish
}
