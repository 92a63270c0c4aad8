// The card's interrupt line: hooking the vector, unhooking it, and the handler that only
// acknowledges the card and both interrupt controllers.
#include "analyzer/acquisition/interrupt.h"

#include "pc/pc.h"

namespace {
void mask_line(AnalyzerState& s, bool masked) {
    uint8_t bit = uint8_t(1u << (s.irq_line & 7));
    uint8_t mask = pc::inportb(s.irq_mask_port);
    pc::outportb(s.irq_mask_port, masked ? uint8_t(mask | bit) : uint8_t(mask & ~bit));
}
}  // namespace

void sound_interrupt_handler(void* ctx) {
    const AnalyzerState& s = *static_cast<const AnalyzerState*>(ctx);
    pc::inportb(uint16_t(s.io_base + 0x0E));
    pc::inportb(uint16_t(s.io_base + 0x0F));
    pc::outportb(0xA0, 0x20);
    pc::outportb(0x20, 0x20);
}

void install_interrupt_handler(AnalyzerState& s) {
    pc::disable();
    mask_line(s, true);
    s.saved_vector = pc::get_vector(uint8_t(s.irq_vector));
    pc::set_vector(uint8_t(s.irq_vector), pc::register_handler(sound_interrupt_handler, &s));
    mask_line(s, false);
    pc::enable();
}

void remove_interrupt_handler(AnalyzerState& s) {
    pc::disable();
    mask_line(s, true);
    pc::set_vector(uint8_t(s.irq_vector), s.saved_vector);
    pc::enable();
}
