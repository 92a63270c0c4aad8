// The two 8259 interrupt controllers of the PC: request, mask and in-service registers,
// fully nested priorities (line 0 highest), end of interrupt for the highest line in
// service or for a named line, the initialisation words and the register read select.
// The second controller sits on line 2 of the first.
#include "pc/cpu.h"
#include "pc/internal/chipset.h"
#include "pc/ports.h"

namespace pc {
namespace {

struct Pic {
    uint8_t requests = 0;  // IRR
    uint8_t in_service = 0;
    uint8_t mask = 0xFF;
    uint8_t levels = 0;  // the lines as the devices drive them
    uint8_t vector_base = 0x08;
    bool read_in_service = false;
    int init_step = 0;  // 1..3: the next data-port write is ICW2..ICW4
    bool needs_icw4 = false;
    bool single = false;
};

Pic g_pic[2];

// The line this controller would deliver next, or -1: the highest-priority unmasked
// request that no line of the same or higher priority in service holds back.
int next_line(const Pic& p, bool slave_requesting) {
    for (int i = 0; i < 8; ++i) {
        uint8_t bit = uint8_t(1u << i);
        if (p.in_service & bit)
            return -1;
        bool requested = (p.requests & bit) != 0 || (slave_requesting && i == 2);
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

int acknowledge(void*) {
    Pic& master = g_pic[0];
    Pic& slave = g_pic[1];
    int slave_line = next_line(slave, false);
    int line = next_line(master, slave_line >= 0);
    if (line < 0)
        return -1;
    master.in_service = uint8_t(master.in_service | (1u << line));
    if (line == 2 && slave_line >= 0 && !(master.requests & 0x04)) {
        slave.requests = uint8_t(slave.requests & ~(1u << slave_line));
        slave.in_service = uint8_t(slave.in_service | (1u << slave_line));
        return slave.vector_base + slave_line;
    }
    master.requests = uint8_t(master.requests & ~(1u << line));
    return master.vector_base + line;
}

// The BIOS's routine for a line nobody hooked ends the interrupt on the controllers
// that delivered it.
void default_eoi(void*, int vector) {
    Pic& master = g_pic[0];
    Pic& slave = g_pic[1];
    if (vector >= slave.vector_base && vector < slave.vector_base + 8)
        end_of_interrupt(slave);
    end_of_interrupt(master);
}

void command_write(Pic& p, uint8_t value) {
    if (value & 0x10) {  // ICW1
        p.init_step = 1;
        p.needs_icw4 = (value & 0x01) != 0;
        p.single = (value & 0x02) != 0;
        p.mask = 0;
        p.in_service = 0;
        p.requests = 0;
        p.read_in_service = false;
        return;
    }
    if (value & 0x08) {  // OCW3
        if (value & 0x02)
            p.read_in_service = (value & 0x01) != 0;
        return;
    }
    switch (value >> 5) {  // OCW2
        case 1:            // end of interrupt, highest line in service
        case 5:            // the same with rotation (priorities stay fixed here)
            end_of_interrupt(p);
            break;
        case 3:  // end of interrupt for the line in bits 2-0
        case 7:
            p.in_service = uint8_t(p.in_service & ~(1u << (value & 7)));
            break;
        default:
            break;
    }
}

void data_write(Pic& p, uint8_t value) {
    switch (p.init_step) {
        case 1:
            p.vector_base = uint8_t(value & 0xF8);
            p.init_step = p.single ? (p.needs_icw4 ? 3 : 0) : 2;
            return;
        case 2:
            p.init_step = p.needs_icw4 ? 3 : 0;
            return;
        case 3:
            p.init_step = 0;
            return;
        default:
            p.mask = value;
    }
}

Pic& pic_of_port(uint16_t port) {
    return g_pic[port >= 0xA0 ? 1 : 0];
}

uint8_t port_in(void*, uint16_t port) {
    Pic& p = pic_of_port(port);
    if (port & 1)
        return p.mask;
    return p.read_in_service ? p.in_service : p.requests;
}

void port_out(void*, uint16_t port, uint8_t value) {
    Pic& p = pic_of_port(port);
    if (port & 1)
        data_write(p, value);
    else
        command_write(p, value);
}

}  // namespace

void attach_interrupt_controllers(const MachineConfig&) {
    g_pic[0] = Pic{};
    g_pic[0].mask = kPicMasterStartMask;
    g_pic[0].vector_base = 0x08;
    g_pic[1] = Pic{};
    g_pic[1].mask = kPicSlaveStartMask;
    g_pic[1].vector_base = 0x70;
    claim_ports(0x20, 0x21, port_in, port_out, nullptr);
    claim_ports(0xA0, 0xA1, port_in, port_out, nullptr);
    set_interrupt_controller(acknowledge, nullptr);
    set_default_eoi(default_eoi, nullptr);
}

void pic_set_line(int line, bool level) {
    if (line < 0 || line > 15)
        return;
    Pic& p = g_pic[line >> 3];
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
    return g_pic[controller & 1].in_service;
}

uint8_t pic_requests(int controller) {
    return g_pic[controller & 1].requests;
}

}  // namespace pc
