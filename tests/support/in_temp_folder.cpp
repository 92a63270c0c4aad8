#include "tests/support/in_temp_folder.h"

#include <unistd.h>

#include <filesystem>

void InTempFolder::SetUp() {
    old_cwd = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir.path.c_str()), 0) << dir.path;
}

void InTempFolder::TearDown() {
    ASSERT_EQ(chdir(old_cwd.c_str()), 0) << old_cwd;
}
