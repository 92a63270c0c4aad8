// A test that runs in a fresh temporary folder of its own: the folder is the working
// directory while the test runs (the emulated DOS opens files by bare name there) and the
// working directory is the old one again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_binary.h"

// The working directory is folder while the guard lives, and the old one again after it
// (also when a failed assertion ends the test early): for a test whose fixture is another.
class InFolder {
  public:
    explicit InFolder(const std::string& folder);
    ~InFolder();
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

  private:
    std::string old_cwd;
};

struct InTempFolder : ::testing::Test {
    TempDir dir;
    void SetUp() override;
    void TearDown() override;

  private:
    std::string old_cwd;
};
