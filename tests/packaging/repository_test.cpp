// The repository and its suite: nothing a build or an interpreter makes is committed, and
// scripts/test.sh's steps add up to its last line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/run_binary.h"

namespace {

const std::string kSource = OSTREVAN_SOURCE_DIR;

TEST(Repository, HoldsNoCompiledFiles) {
    if (std::system(("git -C " + shell_quoted(kSource) + " rev-parse >/dev/null 2>&1").c_str()) !=
        0)
        GTEST_SKIP() << "not a git checkout";
    std::string compiled = run_command("git -C " + shell_quoted(kSource) +
                                       " ls-files | grep -E '__pycache__/|\\.py[co]$|\\.o$'");
    EXPECT_EQ(compiled, "");
}

// Steps with their own counts (ctest's line, "N passed, N failed" lines), steps that count
// nothing, failed ones among them; a failed step does not stop the suite, a failed step
// whose product is needed does, and the last line is the sum either way.  Numbers in other
// lines (the output of failed tests that ctest shows before its summary, a check's words)
// are not counted.
TEST(SuiteSteps, TheLastLineSumsEveryStep) {
    TempDir dir;
    const std::string steps = shell_quoted(kSource + "/scripts/test-steps.sh");
    const std::string common =
        "set -euo pipefail\n. " + steps +
        "\n"
        "ctest_like() { echo '99% tests passed, 1 tests failed out of 120'; return 8; }\n"
        "checks() { echo 'packaging: 10 passed, 2 failed'; echo 'web: 5 passed, 0 failed'; }\n"
        "crashed() { echo '100% tests passed, 0 tests failed out of 7'; return 3; }\n"
        "broken() { false; echo 'went on after a failure'; }\n"
        "ctest_noisy() { printf '%s\\n' 'output of a failed test:' "
        "'packaging: 150 passed, 7 failed' '2 passed, 1 failed' "
        "'50% tests passed, 5 tests failed out of 10' "
        "'99% tests passed, 1 tests failed out of 300'; return 8; }\n"
        "checks_noisy() { printf '%s\\n' 'web host checks: 4 passed, 0 failed' "
        "'saw 9 passed, 9 failed before' '  3 passed, 3 failed' '6 passed, 1 failed'; "
        "return 1; }\n";
    dir.write("all.sh", common +
                            "step plain true\nstep broken broken\nstep ctest ctest_like\n"
                            "step checks checks\nstep crashed crashed\nfinish\n");
    dir.write("needed.sh", common +
                               "step checks checks\nstep build false\nneeded\n"
                               "step after echo never\nfinish\n");
    dir.write("clean.sh", common +
                              "step plain true\nstep checks2 echo '3 passed, 0 failed'\n"
                              "finish\n");
    dir.write("noisy.sh", common + "step ctest ctest_noisy\nstep checks checks_noisy\nfinish\n");
    struct Case {
        const char* script;
        const char* last_line;
        int status;
    } cases[] = {
        {"all.sh", "142 passed, 5 failed", 1},
        {"needed.sh", "15 passed, 3 failed", 1},
        {"clean.sh", "4 passed, 0 failed", 0},
        {"noisy.sh", "309 passed, 2 failed", 1},
    };
    for (const Case& c : cases) {
        std::string out = run_command("cd " + shell_quoted(dir.path) + " && bash " + c.script +
                                      "; echo \"[status=$?]\"");
        SCOPED_TRACE(c.script + std::string("\n") + out);
        EXPECT_NE(out.find(std::string("\n") + c.last_line +
                           "\n[status=" + std::to_string(c.status) + "]"),
                  std::string::npos);
        EXPECT_EQ(out.find("went on"), std::string::npos);
        EXPECT_EQ(out.find("never"), std::string::npos);
    }
}

}  // namespace
