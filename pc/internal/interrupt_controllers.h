// The two 8259 interrupt controllers as a record the machine owns (lines 0 to 7 on the
// first, 8 to 15 on the second, cascaded through line 2), their ports and the bits of
// their initialisation and operation command words.  Lines are edge-triggered: a rising
// level requests service.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {

constexpr uint16_t kPicMasterCommand = 0x20;  // ICW1, OCW2, OCW3; reads IRR or ISR
constexpr uint16_t kPicMasterData = 0x21;     // ICW2-ICW4, then OCW1 (the mask)
constexpr uint16_t kPicSlaveCommand = 0xA0;
constexpr uint16_t kPicSlaveData = 0xA1;

// ICW1 (command port, bit 4 set): bit 0 an ICW4 follows, bit 1 a single controller.
constexpr uint8_t kIcw1 = 0x10;
constexpr uint8_t kIcw1NeedsIcw4 = 0x01;
constexpr uint8_t kIcw1Single = 0x02;
// OCW3 (command port, bits 4-3 = 01): bit 1 selects the register read at the command
// port, bit 0 which one (1 in-service, 0 requests).
constexpr uint8_t kOcw3 = 0x08;
constexpr uint8_t kOcw3ReadRegister = 0x02;
constexpr uint8_t kOcw3InService = 0x01;
// OCW2 (command port, bits 4-3 = 00): bits 7-5 the end-of-interrupt command, bits 2-0
// the line of a specific one.
enum class Ocw2 : uint8_t {
    non_specific_eoi = 1,
    specific_eoi = 3,
    rotate_non_specific_eoi = 5,  // priorities stay fixed here
    rotate_specific_eoi = 7,
};
constexpr uint8_t kOcw2LineMask = 0x07;
// ICW2: the vector of line 0 (the low three bits are the line number).
constexpr uint8_t kIcw2VectorMask = 0xF8;

// The BIOS's vector bases: lines 0-7 at 08h, lines 8-15 at 70h.
constexpr uint8_t kPicMasterVectorBase = 0x08;
constexpr uint8_t kPicSlaveVectorBase = 0x70;
constexpr int kPicCascadeLine = 2;

// The mask the BIOS leaves in the first controller: the timer (0), keyboard (1), cascade
// (2) and floppy (6) lines enabled, lines 3, 4, 5 and 7 masked.
constexpr uint8_t kPicMasterStartMask = 0xB8;
// The second controller: the coprocessor (13) and the first disk (14) enabled.
constexpr uint8_t kPicSlaveStartMask = 0x9F;

// What the next data-port write is: an initialisation word, or the mask once the
// controller is ready.
enum class PicInitStep : uint8_t { ready, icw2, icw3, icw4 };

struct Pic {
    uint8_t requests = 0;  // IRR
    uint8_t in_service = 0;
    uint8_t mask = 0xFF;
    uint8_t levels = 0;  // the lines as the devices drive them
    uint8_t vector_base = kPicMasterVectorBase;
    bool read_in_service = false;
    PicInitStep init_step = PicInitStep::ready;
    bool needs_icw4 = false;
    bool single = false;
};

// The pair as the BIOS leaves it.
struct PicPair {
    Pic master{.mask = kPicMasterStartMask, .vector_base = kPicMasterVectorBase};
    Pic slave{.mask = kPicSlaveStartMask, .vector_base = kPicSlaveVectorBase};
};

void attach_interrupt_controllers(PicPair& pics, const MachineConfig& config);
// A device drives line (0 to 15) of the machine's pair, or of the pair it was wired to.
void pic_set_line(int line, bool level);
void pic_set_line(PicPair& pics, int line, bool level);
// In-service and request registers of a controller (0 first, 1 second), for tests.
uint8_t pic_in_service(int controller);
uint8_t pic_requests(int controller);

}  // namespace pc
