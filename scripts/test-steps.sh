# The steps of scripts/test.sh and their sum, sourced by it (and by the test of the sum,
# tests/packaging/repository_test.cpp).
#
# Every step runs through `step NAME COMMAND...`: its output shows as it comes and is read
# for the tests it counts.  A step that runs ctest counts its summary ("N% tests passed, N
# tests failed out of M", the last one: the output of failed tests comes before it and may
# hold any numbers); any other step sums the lines of the checks' own form, a whole line
# "NAME: N passed, N failed" or "N passed, N failed".  A step that counts nothing is one
# test, passed when its command succeeded, and a failed command that counts no failure adds
# one.  A failed step does not stop the suite,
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
        /^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$/ {
            split($0, w, " "); cp = w[9] - w[4]; cf = w[4]; c = 1 }
        /^([^:]*: )?[0-9]+ passed, [0-9]+ failed$/ {
            match($0, /[0-9]+ passed, [0-9]+ failed$/)
            split(substr($0, RSTART, RLENGTH), w, " "); p += w[1]; f += w[3]; n = 1 }
        END { if (c) print 1, cp, cf; else print n + 0, p + 0, f + 0 }' "$log")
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
