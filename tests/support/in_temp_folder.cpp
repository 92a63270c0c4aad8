#include "tests/support/in_temp_folder.h"

#include <unistd.h>

#include <filesystem>

InFolder::InFolder(const std::string& folder) : old_cwd(std::filesystem::current_path().string()) {
    std::filesystem::current_path(folder);
}

InFolder::~InFolder() {
    std::error_code ignored;
    std::filesystem::current_path(old_cwd, ignored);
}

void InTempFolder::SetUp() {
    old_cwd = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir.path.c_str()), 0) << dir.path;
}

void InTempFolder::TearDown() {
    ASSERT_EQ(chdir(old_cwd.c_str()), 0) << old_cwd;
}
