// What the acquisition tests share: a machine on the virtual clock with the card at 220h,
// an analyzer state configured like the setup program's defaults, and port-log helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "analyzer/analyzer_state.h"
#include "host/scripted/scripted_host.h"
#include "pc/pc.h"
#include "pc/sound_card.h"

struct Access {
    char direction;
    uint16_t port;
    uint8_t value;
    bool operator==(const Access& o) const {
        return direction == o.direction && port == o.port && value == o.value;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Access& a) {
    return os << a.direction << ' ' << std::hex << a.port << '=' << unsigned(a.value) << std::dec;
}

inline Access in(uint16_t port, uint8_t value) {
    return Access{'I', port, value};
}
inline Access out(uint16_t port, uint8_t value) {
    return Access{'O', port, value};
}

// The logged accesses, optionally only those of ports first..last.
inline std::vector<Access> logged(uint16_t first = 0, uint16_t last = 0xFFFF) {
    uint32_t n = 0;
    const pc::PortLogEntry* e = pc::port_log(&n);
    std::vector<Access> v;
    for (uint32_t i = 0; i < n; ++i) {
        if (e[i].port >= first && e[i].port <= last)
            v.push_back(Access{e[i].direction, e[i].port, e[i].value});
    }
    return v;
}

// The same without the reads (the busy and status polls, whose number is the card's).
inline std::vector<Access> written(uint16_t first = 0, uint16_t last = 0xFFFF) {
    std::vector<Access> v;
    for (const Access& a : logged(first, last)) {
        if (a.direction == 'O')
            v.push_back(a);
    }
    return v;
}

inline void clear_card_inputs() {
    for (pc::CardInput i : {pc::kCardMicrophone, pc::kCardCd, pc::kCardLine}) {
        pc::sb_set_test_samples(i, nullptr, 0, false);
        pc::sb_set_input_device(i, false);
    }
    pc::sb_set_input_hold(false);
}

struct AcquisitionTest : ::testing::Test {
    ScriptedHost host;
    std::unique_ptr<AnalyzerState> state = std::make_unique<AnalyzerState>();
    AnalyzerState& s = *state;

    void SetUp() override { power_on(); }
    void TearDown() override { clear_card_inputs(); }

    void power_on() {
        scripted_reset(host);
        s = AnalyzerState{};
        s.io_base = 0x220;
        s.dma_channel = 1;
        s.irq_line = 5;
        s.time_constant = 223;
        s.sample_rate = 30303;
        s.language = 0;
    }

    // Runs a procedure that may end the program; the status, or -1 when it returned.
    template <typename F>
    int status_of(F f) {
        try {
            f();
        } catch (const pc::ProgramExit& e) {
            return e.status;
        }
        return -1;
    }
};
