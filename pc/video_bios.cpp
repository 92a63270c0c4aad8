// Video BIOS (int 10h): the text-mode services.  The VGA device adds the graphics mode,
// palette, fonts and pixel services.
#include "pc/machine_core.h"

namespace pc {
namespace {

uint32_t text_base_for(uint8_t mode) {
    return mode == 7 ? 0xB0000 : 0xB8000;
}

void clear_text(uint8_t mode, int cells) {
    uint32_t base = text_base_for(mode);
    for (int i = 0; i < cells; ++i)
        mem_write16(base + uint32_t(i) * 2, 0x0720);
}

// AH=00h: mode set.  Text modes 3 and 7 clear their screen; the BIOS data area follows.
void svc_set_mode(Regs& r) {
    uint8_t mode = r.al() & 0x7F;
    mem_write8(kBdaVideoMode, mode);
    mem_write16(kBdaColumns, 80);
    mem_write8(kBdaRowsMinusOne, mode == 0x12 ? 29 : 24);
    mem_write16(kBdaCursorPos, 0);
    if (mode == 3 || mode == 7)
        clear_text(mode, 80 * 25);
}

// AH=02h: cursor of page BH to row DH, column DL.
void svc_set_cursor(Regs& r) {
    if (r.bh() > 7)
        return;
    mem_write16(kBdaCursorPos + r.bh() * 2u, uint16_t((r.dh() << 8) | r.dl()));
}

// AH=03h: cursor of page BH into DH, DL; CX the cursor shape.
void svc_get_cursor(Regs& r) {
    uint16_t pos = mem_read16(kBdaCursorPos + (r.bh() & 7) * 2u);
    r.dx = pos;
    r.cx = 0x0607;
}

// AH=0Fh: AL = mode, AH = columns, BH = page.
void svc_get_mode(Regs& r) {
    r.ax = uint16_t((mem_read16(kBdaColumns) << 8) | mem_read8(kBdaVideoMode));
    r.set_bh(0);
}

}  // namespace

void attach_video_bios() {
    set_service(0x10, 0x00, svc_set_mode);
    set_service(0x10, 0x02, svc_set_cursor);
    set_service(0x10, 0x03, svc_get_cursor);
    set_service(0x10, 0x0F, svc_get_mode);
}

}  // namespace pc
