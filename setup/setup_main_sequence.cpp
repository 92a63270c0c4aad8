// The setup program from start to end: text mode, the title once, then the questions and
// the confirmation until the user confirms.
#include "pc/pc.h"
#include "setup/setup.h"
#include "setup/setup_state.h"

namespace {

// Leaves a text mode as it is; a graphics mode gives way to 80 x 25 colour text.
void ensure_text_mode() {
    pc::Regs r;
    r.ax = kVideoGetMode;
    pc::int86(kVideoInterrupt, r);
    uint8_t mode = r.al() & 0x7F;  // bit 7: the screen was not cleared
    if (mode <= 3 || mode == kMonochromeTextMode)
        return;
    r.ax = kVideoSetMode80x25;
    pc::int86(kVideoInterrupt, r);
}

}  // namespace

void kelmid_main() {
    ensure_text_mode();
    show_title();
    for (;;) {
        show_intro();
        pick_language();
        pick_dma_channel();
        pick_irq_line();
        pick_io_base();
        pick_sample_rate();
        confirm_and_save();
    }
}
