// The two 8259 interrupt controllers of the PC: request, mask and in-service registers,
// fully nested priorities (line 0 highest), end of interrupt for the highest line in
// service or for a named line, the initialisation words and the register read select.
// The second controller sits on line 2 of the first.  The pair is a record of the
// machine; its ports and the CPU's acknowledge reach it through their context pointer.
#include "pc/internal/interrupt_controllers.h"

#include "pc/cpu.h"
#include "pc/internal/machine.h"
#include "pc/ports.h"

namespace pc {
namespace {

constexpr uint8_t kCascadeBit = uint8_t(1u << kPicCascadeLine);

// The line this controller would deliver next, or -1: the highest-priority unmasked
// request that no line of the same or higher priority in service holds back.
int next_line(const Pic& p, bool slave_requesting) {
    for (int i = 0; i < 8; ++i) {
        uint8_t bit = uint8_t(1u << i);
        if (p.in_service & bit)
            return -1;
        bool requested = (p.requests & bit) != 0 || (slave_requesting && i == kPicCascadeLine);
        if (requested && !(p.mask & bit))
            return i;
    }
    return -1;
}

void end_of_interrupt(Pic& p) {
    for (int i = 0; i < 8; ++i) {
        if (p.in_service & (1u << i)) {
            p.in_service = uint8_t(p.in_service & ~(1u << i));
            return;
        }
    }
}

int acknowledge(void* ctx) {
    PicPair& pics = *static_cast<PicPair*>(ctx);
    Pic& master = pics.master;
    Pic& slave = pics.slave;
    int slave_line = next_line(slave, false);
    int line = next_line(master, slave_line >= 0);
    if (line < 0)
        return -1;
    master.in_service = uint8_t(master.in_service | (1u << line));
    if (line == kPicCascadeLine && slave_line >= 0 && !(master.requests & kCascadeBit)) {
        slave.requests = uint8_t(slave.requests & ~(1u << slave_line));
        slave.in_service = uint8_t(slave.in_service | (1u << slave_line));
        return slave.vector_base + slave_line;
    }
    master.requests = uint8_t(master.requests & ~(1u << line));
    return master.vector_base + line;
}

// The BIOS's routine for a line nobody hooked ends the interrupt on the controllers
// that delivered it.
void default_eoi(void* ctx, int vector) {
    PicPair& pics = *static_cast<PicPair*>(ctx);
    if (vector >= pics.slave.vector_base && vector < pics.slave.vector_base + 8)
        end_of_interrupt(pics.slave);
    end_of_interrupt(pics.master);
}

void command_write(Pic& p, uint8_t value) {
    if (value & kIcw1) {
        p.init_step = PicInitStep::icw2;
        p.needs_icw4 = (value & kIcw1NeedsIcw4) != 0;
        p.single = (value & kIcw1Single) != 0;
        p.mask = 0;
        p.in_service = 0;
        p.requests = 0;
        p.read_in_service = false;
        return;
    }
    if (value & kOcw3) {
        if (value & kOcw3ReadRegister)
            p.read_in_service = (value & kOcw3InService) != 0;
        return;
    }
    switch (Ocw2(value >> 5)) {
        case Ocw2::non_specific_eoi:
        case Ocw2::rotate_non_specific_eoi:
            end_of_interrupt(p);
            break;
        case Ocw2::specific_eoi:
        case Ocw2::rotate_specific_eoi:
            p.in_service = uint8_t(p.in_service & ~(1u << (value & kOcw2LineMask)));
            break;
        default:
            break;
    }
}

PicInitStep after_icw3(const Pic& p) {
    return p.needs_icw4 ? PicInitStep::icw4 : PicInitStep::ready;
}

void data_write(Pic& p, uint8_t value) {
    switch (p.init_step) {
        case PicInitStep::icw2:
            p.vector_base = uint8_t(value & kIcw2VectorMask);
            p.init_step = p.single ? after_icw3(p) : PicInitStep::icw3;
            return;
        case PicInitStep::icw3:
            p.init_step = after_icw3(p);
            return;
        case PicInitStep::icw4:
            p.init_step = PicInitStep::ready;
            return;
        case PicInitStep::ready:
            p.mask = value;  // OCW1
            return;
    }
}

Pic& pic_of_port(PicPair& pics, uint16_t port) {
    return port >= kPicSlaveCommand ? pics.slave : pics.master;
}

uint8_t port_in(void* ctx, uint16_t port) {
    Pic& p = pic_of_port(*static_cast<PicPair*>(ctx), port);
    if (port & 1)
        return p.mask;
    return p.read_in_service ? p.in_service : p.requests;
}

void port_out(void* ctx, uint16_t port, uint8_t value) {
    Pic& p = pic_of_port(*static_cast<PicPair*>(ctx), port);
    if (port & 1)
        data_write(p, value);
    else
        command_write(p, value);
}

Pic& pic_of(int controller) {
    PicPair& pics = core::machine().pics;
    return (controller & 1) ? pics.slave : pics.master;
}

}  // namespace

void attach_interrupt_controllers(PicPair& pics, const MachineConfig&) {
    pics = PicPair{};
    claim_ports(kPicMasterCommand, kPicMasterData, port_in, port_out, &pics);
    claim_ports(kPicSlaveCommand, kPicSlaveData, port_in, port_out, &pics);
    set_interrupt_controller(acknowledge, &pics);
    set_default_eoi(default_eoi, &pics);
}

void pic_set_line(int line, bool level) {
    pic_set_line(core::machine().pics, line, level);
}

void pic_set_line(PicPair& pics, int line, bool level) {
    if (line < 0 || line > 15)
        return;
    Pic& p = (line >> 3) ? pics.slave : pics.master;
    uint8_t bit = uint8_t(1u << (line & 7));
    bool was = (p.levels & bit) != 0;
    if (level && !was) {
        p.levels = uint8_t(p.levels | bit);
        p.requests = uint8_t(p.requests | bit);
    } else if (!level && was) {
        // A request withdrawn before it was taken is forgotten.
        p.levels = uint8_t(p.levels & ~bit);
        p.requests = uint8_t(p.requests & ~bit);
    }
}

uint8_t pic_in_service(int controller) {
    return pic_of(controller).in_service;
}

uint8_t pic_requests(int controller) {
    return pic_of(controller).requests;
}

}  // namespace pc
