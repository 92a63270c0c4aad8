// The machine's test options: the values each variable takes, the refused ones with their
// message, and both programs refusing one before anything starts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/core/machine_options.h"
#include "tests/support/run_binary.h"

namespace {

// The environment a case gives: one variable set to one value.
const char* g_name = "";
const char* g_value = nullptr;

const char* lookup(const char* name) {
    return std::strcmp(name, g_name) == 0 ? g_value : nullptr;
}

TEST(MachineOptions, AcceptedValuesReachTheMachine) {
    struct Case {
        const char* name;
        const char* value;
        bool sound_card;
        int noise;
    } cases[] = {
        {"OSTREVAN_PC_NO_CARD", nullptr, true, 0}, {"OSTREVAN_PC_NO_CARD", "", true, 0},
        {"OSTREVAN_PC_NO_CARD", "0", true, 0},     {"OSTREVAN_PC_NO_CARD", "1", false, 0},
        {"OSTREVAN_PC_DSP_NOISE", "", true, 0},    {"OSTREVAN_PC_DSP_NOISE", "0", true, 0},
        {"OSTREVAN_PC_DSP_NOISE", "99", true, 99}, {"OSTREVAN_PC_DSP_NOISE", "255", true, 255},
        {"OSTREVAN_PC_DSP_NOISE", "007", true, 7},
    };
    for (const Case& c : cases) {
        g_name = c.name;
        g_value = c.value;
        pc::MachineConfig config;
        std::string error;
        ASSERT_TRUE(machine_config_from(lookup, "vantori", &config, &error))
            << c.name << "=" << (c.value != nullptr ? c.value : "(unset)") << ": " << error;
        EXPECT_EQ(config.sound_card, c.sound_card) << c.name << "=" << c.value;
        EXPECT_EQ(config.dsp_bytes_before_ready, c.noise) << c.name << "=" << c.value;
    }
}

TEST(MachineOptions, ValuesOutsideTheRangeAreRefusedByName) {
    struct Case {
        const char* name;
        const char* value;
        const char* range;
    } cases[] = {
        {"OSTREVAN_PC_NO_CARD", "2", "0 to 1"},
        {"OSTREVAN_PC_NO_CARD", "yes", "0 to 1"},
        {"OSTREVAN_PC_NO_CARD", "-1", "0 to 1"},
        {"OSTREVAN_PC_DSP_NOISE", "256", "0 to 255"},
        {"OSTREVAN_PC_DSP_NOISE", "99999999999999999999", "0 to 255"},
        {"OSTREVAN_PC_DSP_NOISE", "-1", "0 to 255"},
        {"OSTREVAN_PC_DSP_NOISE", "+5", "0 to 255"},
        {"OSTREVAN_PC_DSP_NOISE", " 5", "0 to 255"},
        {"OSTREVAN_PC_DSP_NOISE", "5x", "0 to 255"},
        {"OSTREVAN_PC_DSP_NOISE", "abc", "0 to 255"},
    };
    for (const Case& c : cases) {
        g_name = c.name;
        g_value = c.value;
        pc::MachineConfig config;
        config.dsp_bytes_before_ready = 3;
        std::string error;
        EXPECT_FALSE(machine_config_from(lookup, "kelmid", &config, &error))
            << c.name << "=" << c.value;
        EXPECT_EQ(error, std::string("kelmid: the test option ") + c.name +
                             " must be a whole number from " + c.range + ", not \"" + c.value +
                             "\"");
        EXPECT_TRUE(config.sound_card) << "a refused value leaves the configuration";
        EXPECT_EQ(config.dsp_bytes_before_ready, 3);
    }
}

// Without a display or a terminal the programs would end for that reason (status 1 and 2
// with another message): the option is refused before either is looked for.
TEST(MachineOptions, BothProgramsEndWithStatus2BeforeTheMachineStarts) {
    for (const char* program : {"vantori", "kelmid"}) {
        for (const char* env : {"OSTREVAN_PC_NO_CARD=on", "OSTREVAN_PC_DSP_NOISE=1000"}) {
            TempDir dir;
            BinaryRun run = run_binary(binary_path(program), dir.path, {}, {env});
            EXPECT_EQ(run.status, 2) << program << " " << env;
            EXPECT_EQ(run.out, "") << program << " " << env;
            std::string name(env, std::strchr(env, '=') - env);
            EXPECT_EQ(run.err.rfind(std::string(program) + ": the test option " + name + " ", 0),
                      0u)
                << program << " " << env << ": " << run.err;
            EXPECT_EQ(run.err.back(), '\n') << program << " " << env;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        }
    }
}

}  // namespace
