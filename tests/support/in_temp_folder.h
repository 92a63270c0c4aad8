// A test that runs in a fresh temporary folder of its own: the folder is the working
// directory while the test runs (the emulated DOS opens files by bare name there) and the
// working directory is the old one again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_binary.h"

struct InTempFolder : ::testing::Test {
    TempDir dir;
    void SetUp() override;
    void TearDown() override;

  private:
    std::string old_cwd;
};
