// The card's interrupt line: hooking the vector, unhooking it, and the handler that only
// acknowledges the card and both interrupt controllers.
#include "analyzer/acquisition/interrupt.h"

#include "analyzer/acquisition/card_registers.h"
#include "pc/pc.h"

namespace {

// The command ports of the two interrupt controllers, and the end-of-interrupt byte.
constexpr uint16_t kPic1CommandPort = 0x20;
constexpr uint16_t kPic2CommandPort = 0xA0;
constexpr uint8_t kEndOfInterrupt = 0x20;

void mask_line(AnalyzerState& s, bool masked) {
    uint8_t bit = uint8_t(1u << (s.irq_line & 7));
    uint8_t mask = pc::inportb(s.irq_mask_port);
    pc::outportb(s.irq_mask_port, masked ? uint8_t(mask | bit) : uint8_t(mask & ~bit));
}
}  // namespace

void sound_interrupt_handler(void* ctx) {
    const AnalyzerState& s = *static_cast<const AnalyzerState*>(ctx);
    pc::inportb(uint16_t(s.io_base + kDspReadStatusPort));
    pc::inportb(uint16_t(s.io_base + kDspAck16BitPort));
    pc::outportb(kPic2CommandPort, kEndOfInterrupt);
    pc::outportb(kPic1CommandPort, kEndOfInterrupt);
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
