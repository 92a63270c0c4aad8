// DOS files against what the host's file system can hold instead of a file, and the
// configuration file that is replaced only whole: a full disk, a file-size limit, a program
// that ends without closing, a kill, and two programs saving at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/scripted/scripted_host.h"
#include "pc/pc.h"
#include "tests/support/child_process.h"
#include "tests/support/in_temp_folder.h"
#include "tests/support/special_files.h"

namespace {

constexpr char kConfig[] = "CONFIG.OSC";
const std::string kOld = "the old record, kept whole!\n";
const std::string kNew = std::string(14, 'N') + std::string(14, 'n');

// Writes the bytes in records of two, as the setup program does; the bytes written, or -1.
int write_in_pairs(int handle, const std::string& bytes) {
    int total = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        int n = pc::dos_write(handle, bytes.data() + i, 2);
        if (n < 0)
            return -1;
        total += n;
        if (n < 2)
            break;
    }
    return total;
}

std::string read_file(const char* name) {
    std::ifstream f(name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> temporaries() {
    return names_in(".", ".CONFIG.OSC.");
}

std::string temporary_of(long pid, int handle) {
    return ".CONFIG.OSC." + std::to_string(pid) + "." + std::to_string(handle) + ".tmp";
}

struct DosFileFaults : InTempFolder {
    ScriptedHost host;
    void SetUp() override {
        InTempFolder::SetUp();
        ASSERT_EQ(kOld.size(), 28u);
        scripted_reset(host);
    }
};

TEST_F(DosFileFaults, WhatIsNoRegularFileIsAccessDeniedAndNeverWaitedOn) {
    alarm(20);  // an open that waits on the FIFO ends the test program here
    for (const std::string& kind : special_file_kinds()) {
        for (const char* name : {"SPECIAL.DAT", kConfig}) {
            bool link = false;
            ASSERT_TRUE(make_special_file(kind, name, &link)) << kind;
            uint16_t error = 0;
            for (uint8_t mode : {0, 1, 2}) {
                error = 0;
                EXPECT_EQ(pc::dos_open(name, mode, &error), -1) << kind << ' ' << name << int(mode);
                EXPECT_EQ(error, 5) << kind << ' ' << name << int(mode);
            }
            if (!link || name != std::string(kConfig)) {
                error = 0;
                EXPECT_EQ(pc::dos_create(name, 0, &error), -1) << kind << ' ' << name;
                EXPECT_EQ(error, 5) << kind << ' ' << name;
            }
            auto status = std::filesystem::symlink_status(name);
            EXPECT_FALSE(std::filesystem::is_regular_file(status)) << kind << ' ' << name;
            if (kind == "folder") {
                EXPECT_TRUE(std::filesystem::is_empty(name));
            }
            std::filesystem::remove(name);
        }
    }
    EXPECT_TRUE(temporaries().empty());
    alarm(0);
}

TEST_F(DosFileFaults, ALinkToARegularFileIsThatFile) {
    dir.write("real.dat", "abc");
    ASSERT_EQ(symlink("real.dat", "link.dat"), 0);
    int h = pc::dos_open("link.dat", 0);
    ASSERT_GE(h, 5);
    char back[8] = {};
    EXPECT_EQ(pc::dos_read(h, back, 8), 3);
    EXPECT_EQ(std::string(back), "abc");
    EXPECT_TRUE(pc::dos_close(h));
    // Any file but the configuration is written in place, through the link.
    h = pc::dos_create("link.dat", 0);
    EXPECT_EQ(pc::dos_write(h, "xy", 2), 2);
    EXPECT_TRUE(pc::dos_close(h));
    EXPECT_EQ(dir.read("real.dat"), "xy");
    EXPECT_TRUE(std::filesystem::is_symlink("link.dat"));

    // The configuration takes the place of a link of its name and leaves the link's target
    // alone, also where the link leads nowhere.
    for (const char* target : {"elsewhere.osc", "nowhere.osc"}) {
        if (std::string(target) == "elsewhere.osc")
            dir.write(target, kOld);
        std::filesystem::remove(kConfig);
        ASSERT_EQ(symlink(target, kConfig), 0);
        h = pc::dos_create(kConfig, 0);
        ASSERT_GE(h, 5) << target;
        EXPECT_EQ(write_in_pairs(h, kNew), 28);
        EXPECT_TRUE(pc::dos_close(h));
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(kConfig)));
        EXPECT_EQ(read_file(kConfig), kNew) << target;
    }
    EXPECT_EQ(dir.read("elsewhere.osc"), kOld);
    EXPECT_FALSE(dir.exists("nowhere.osc"));
}

TEST_F(DosFileFaults, TheConfigurationTakesItsNameOnlyAtASuccessfulClose) {
    dir.write(kConfig, kOld);
    ASSERT_EQ(chmod(kConfig, 0640), 0);
    int h = pc::dos_create(kConfig, 0);
    ASSERT_GE(h, 5);
    EXPECT_EQ(read_file(kConfig), kOld);  // not cut to length 0
    EXPECT_EQ(write_in_pairs(h, kNew), 28);
    EXPECT_EQ(read_file(kConfig), kOld);
    EXPECT_EQ(temporaries(), std::vector<std::string>{temporary_of(getpid(), h)});
    EXPECT_TRUE(pc::dos_close(h));
    EXPECT_EQ(read_file(kConfig), kNew);
    EXPECT_TRUE(temporaries().empty());
    struct stat st;
    ASSERT_EQ(stat(kConfig, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the old file's permissions
    // The read-only attribute of the create.
    h = pc::dos_create(kConfig, 1);
    EXPECT_EQ(write_in_pairs(h, kOld), 28);
    EXPECT_TRUE(pc::dos_close(h));
    ASSERT_EQ(stat(kConfig, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(read_file(kConfig), kOld);
}

void save_three_records_and_exit() {
    int h = pc::dos_create(kConfig, 0);
    write_in_pairs(h, kNew.substr(0, 6));
    pc::dos_exit(101);
}
void save_three_records_and_return() {
    int h = pc::dos_create(kConfig, 0);
    write_in_pairs(h, kNew.substr(0, 6));
}

TEST_F(DosFileFaults, AConfigurationNeverClosedLeavesTheOldFile) {
    const struct {
        const char* what;
        void (*entry)();
        int status;
    } cases[] = {{"exit", save_three_records_and_exit, 101},
                 {"return", save_three_records_and_return, 0}};
    for (const auto& c : cases) {
        dir.write(kConfig, kOld);
        EXPECT_EQ(scripted_run(host, c.entry), c.status) << c.what;
        EXPECT_EQ(read_file(kConfig), kOld) << c.what;
        EXPECT_TRUE(temporaries().empty()) << c.what;
    }
    // A machine reset under an open file.
    int h = pc::dos_create(kConfig, 0);
    EXPECT_EQ(write_in_pairs(h, kNew), 28);
    scripted_reset(host);
    EXPECT_EQ(read_file(kConfig), kOld);
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(DosFileFaults, AFileSizeLimitKeepsTheOldConfigurationWhole) {
    // 0: not one byte fits; 11: five records and one byte of the sixth.
    for (unsigned long limit : {0ul, 11ul}) {
        dir.write(kConfig, kOld);
        int result = in_child([&] {
            limit_file_size(limit);
            scripted_reset(host);
            int h = pc::dos_create(kConfig, 0);
            if (h < 0)
                return 1;
            if (write_in_pairs(h, kNew) != int(limit))
                return 2;  // short, with no error: the writer compares the count
            uint16_t error = 0;
            if (pc::dos_close(h, &error) || error != 39)
                return 3;  // disk full
            return 0;
        });
        EXPECT_EQ(result, 0) << limit;
        EXPECT_EQ(read_file(kConfig), kOld) << limit;
        EXPECT_TRUE(temporaries().empty()) << limit;
    }
}

TEST_F(DosFileFaults, AnyOtherFileStoresShortAtTheLimitAndKeepsWhatFit) {
    int result = in_child([&] {
        limit_file_size(3);
        scripted_reset(host);
        int h = pc::dos_create("DATA.BIN", 0);
        uint16_t error = 0;
        if (pc::dos_write(h, "abcd", 4, &error) != 3)
            return 1;
        return pc::dos_close(h) ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dir.read("DATA.BIN"), "abc");
}

TEST_F(DosFileFaults, AFullDiskKeepsTheOldConfigurationWhole) {
    std::string disk = dir.file("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    int result = in_child([&] {
        if (!small_disk_at(disk, 4096))
            return kChildCannot;
        scripted_reset(host);
        {
            std::ofstream f(kConfig, std::ios::binary);
            f << kOld;  // the one page of the disk
        }
        int h = pc::dos_create(kConfig, 0);
        if (h < 0)
            return 1;
        if (write_in_pairs(h, kNew) != 0)
            return 2;
        uint16_t error = 0;
        if (pc::dos_close(h, &error) || error != 39)
            return 3;
        if (read_file(kConfig) != kOld)
            return 4;
        if (!temporaries().empty())
            return 5;
        // Any other file: short, with no error, as DOS reports a full disk.
        h = pc::dos_create("DATA.BIN", 0);
        if (pc::dos_write(h, "abcd", 4) != 0)
            return 6;
        return pc::dos_close(h) ? 0 : 7;
    });
    if (result == kChildCannot)
        GTEST_SKIP() << "no mount namespace here for a small disk";
    EXPECT_EQ(result, 0);
}

TEST_F(DosFileFaults, AKilledSaveLeavesTheOldFileAndTheNextSaveClearsUp) {
    dir.write(kConfig, kOld);
    int result = in_child([&] {
        scripted_reset(host);
        int h = pc::dos_create(kConfig, 0);
        write_in_pairs(h, kNew.substr(0, 6));
        raise(SIGKILL);
        return 1;
    });
    EXPECT_EQ(result, 128 + SIGKILL);
    EXPECT_EQ(read_file(kConfig), kOld);
    std::vector<std::string> left = temporaries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(dir.read(left[0]), kNew.substr(0, 6));

    // The save of a process that still runs is left alone, and so is any other name.
    const std::string busy = temporary_of(getppid(), 5);
    dir.write(busy, "x");
    dir.write(".CONFIG.OSC.mine.tmp", "y");
    int h = pc::dos_create(kConfig, 0);
    EXPECT_EQ(write_in_pairs(h, kNew), 28);
    EXPECT_TRUE(pc::dos_close(h));
    EXPECT_EQ(read_file(kConfig), kNew);
    EXPECT_EQ(temporaries(), (std::vector<std::string>{busy, ".CONFIG.OSC.mine.tmp"}));
}

TEST_F(DosFileFaults, SavesAtOnceLeaveOneWholeRecord) {
    const std::string a(28, 'A'), b(28, 'B');
    // Two handles of one program written in turns: each close puts its whole record there.
    int h1 = pc::dos_create(kConfig, 0);
    int h2 = pc::dos_create(kConfig, 0);
    EXPECT_EQ(write_in_pairs(h1, a.substr(0, 14)), 14);
    EXPECT_EQ(write_in_pairs(h2, b), 28);
    EXPECT_EQ(write_in_pairs(h1, a.substr(14)), 14);
    EXPECT_TRUE(pc::dos_close(h2));
    EXPECT_EQ(read_file(kConfig), b);
    EXPECT_TRUE(pc::dos_close(h1));
    EXPECT_EQ(read_file(kConfig), a);

    // Two programs saving again and again while the file is read: never a mix or a part.
    dir.write(kConfig, kOld);
    auto saver = [&](const std::string& record) {
        return [&, record] {
            scripted_reset(host);
            for (int i = 0; i < 100; ++i) {
                int h = pc::dos_create(kConfig, 0);
                if (h < 0 || write_in_pairs(h, record) != 28 || !pc::dos_close(h))
                    return 1;
            }
            return 0;
        };
    };
    const int pids[2] = {start_child(saver(a)), start_child(saver(b))};
    int statuses[2] = {-1, -1};
    int reads = 0, wrong = 0;
    while (statuses[0] < 0 || statuses[1] < 0) {
        for (int k = 0; k < 2; ++k) {
            int st = 0;
            if (statuses[k] < 0 && waitpid(pids[k], &st, WNOHANG) == pids[k])
                statuses[k] = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        std::string got = read_file(kConfig);
        ++reads;
        if (got != kOld && got != a && got != b && ++wrong < 5)
            ADD_FAILURE() << "read " << got.size() << " bytes: " << got;
    }
    EXPECT_EQ(statuses[0], 0);
    EXPECT_EQ(statuses[1], 0);
    EXPECT_EQ(wrong, 0) << "of " << reads << " reads";
    std::string last = read_file(kConfig);
    EXPECT_TRUE(last == a || last == b) << last;
    EXPECT_TRUE(temporaries().empty());
}

}  // namespace
