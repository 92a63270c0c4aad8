// Inner state of the VGA adapter, shared by its sub-units (pc/vga/*.cpp) and the video
// BIOS (video_bios.cpp): the Adapter record the machine owns, the ports, and the register
// indices and bits of the sequencer, graphics controller, attribute controller and CRT
// controller.  Programs use the ports and the memory windows; hosts use pc/vga.h.
#pragma once

#include <cstdint>

#include "pc/vga.h"

namespace pc::vga {

constexpr uint32_t kPlaneBytes = 0x10000;
constexpr int kGraphicsWidth = 640;
constexpr int kGraphicsHeight = 480;
constexpr int kBytesPerRow = 80;
constexpr int kTextColumns = 80;
constexpr int kTextScanLines = 400;
// Border (overscan) drawn around the picture on every side.
constexpr int kBorder = 16;

// The code page 437 fonts (one byte per glyph row, most significant bit leftmost).
extern const uint8_t kFont8x8[256 * 8];
extern const uint8_t kFont8x16[256 * 16];

// ---------------------------------------------------------------------------------------
// Ports.  The CRT controller and input status 1 answer at 3Bxh (monochrome) and 3Dxh
// (colour) alike.

constexpr uint16_t kPortAttribute = 0x3C0;      // index, then data, by the flip-flop
constexpr uint16_t kPortAttributeRead = 0x3C1;  // data of the selected register
constexpr uint16_t kPortMiscWrite = 0x3C2;      // miscellaneous output
constexpr uint16_t kPortSeqIndex = 0x3C4;
constexpr uint16_t kPortSeqData = 0x3C5;
constexpr uint16_t kPortPelMask = 0x3C6;
constexpr uint16_t kPortDacReadIndex = 0x3C7;  // read: the DAC state
constexpr uint16_t kPortDacWriteIndex = 0x3C8;
constexpr uint16_t kPortDacData = 0x3C9;
constexpr uint16_t kPortMiscRead = 0x3CC;
constexpr uint16_t kPortGcIndex = 0x3CE;
constexpr uint16_t kPortGcData = 0x3CF;
constexpr uint16_t kPortCrtcIndexMono = 0x3B4;
constexpr uint16_t kPortCrtcDataMono = 0x3B5;
constexpr uint16_t kPortStatusMono = 0x3BA;  // input status 1
constexpr uint16_t kPortCrtcIndexColour = 0x3D4;
constexpr uint16_t kPortCrtcDataColour = 0x3D5;
constexpr uint16_t kPortStatusColour = 0x3DA;

// ---------------------------------------------------------------------------------------
// Sequencer registers (3C5h, index at 3C4h).

enum SeqRegister : uint8_t {
    kSeqReset = 0x00,
    kSeqClockingMode = 0x01,
    kSeqMapMask = 0x02,  // bits 3-0: the planes a CPU write reaches
    kSeqCharacterMap = 0x03,
    kSeqMemoryMode = 0x04,
};
constexpr int kSeqRegisters = 8;
constexpr uint8_t kClockingScreenOff = 0x20;  // clocking mode bit 5
constexpr uint8_t kMapMaskAllPlanes = 0x0F;

// ---------------------------------------------------------------------------------------
// Graphics controller registers (3CFh, index at 3CEh).

enum GcRegister : uint8_t {
    kGcSetReset = 0x00,        // bits 3-0: the value set/reset writes to each plane
    kGcEnableSetReset = 0x01,  // bits 3-0: the planes set/reset applies to
    kGcColourCompare = 0x02,   // bits 3-0: the colour read mode 1 looks for
    kGcDataRotate = 0x03,      // bits 2-0 rotate count, bits 4-3 logical function
    kGcReadMapSelect = 0x04,   // bits 1-0: the plane read mode 0 returns
    kGcMode = 0x05,            // bits 1-0 write mode, bit 3 read mode, bit 4 odd/even
    kGcMiscellaneous = 0x06,   // bit 0 graphics, bits 3-2 memory map
    kGcColourDontCare = 0x07,  // bits 3-0: the planes colour compare looks at
    kGcBitMask = 0x08,         // the bits of each byte a write changes
};
constexpr int kGcRegisters = 16;
constexpr uint8_t kGcRotateCount = 0x07;
constexpr int kGcFunctionShift = 3;  // data rotate bits 4-3: 0 none, 1 and, 2 or, 3 xor
constexpr uint8_t kGcWriteModeMask = 0x03;
constexpr uint8_t kGcReadModeCompare = 0x08;
constexpr uint8_t kGcModeOddEven = 0x10;
constexpr uint8_t kGcMiscGraphics = 0x01;
constexpr uint8_t kGcReadMapMask = 0x03;

// ---------------------------------------------------------------------------------------
// Attribute controller registers (3C0h): 0-15 the palette, then these.

enum AttrRegister : uint8_t {
    kAttrModeControl = 0x10,
    kAttrOverscan = 0x11,
    kAttrColourPlaneEnable = 0x12,
    kAttrHorizontalPanning = 0x13,
    kAttrColourSelect = 0x14,
};
constexpr int kAttrPaletteEntries = 16;
constexpr int kAttrRegisters = 21;
// The index written at 3C0h: bits 4-0 the register, bit 5 the palette address source
// (set in normal display; registers are reached either way here).
constexpr uint8_t kAttrIndexMask = 0x1F;
constexpr uint8_t kAttrIndexWriteMask = 0x3F;
constexpr uint8_t kAttrPaletteAddressSource = 0x20;
// Mode control bit 3: attribute bit 7 blinks (clear: bright backgrounds).
constexpr uint8_t kAttrModeBlink = 0x08;
// Mode control bit 7: colour select bits 3-0 give DAC bits 7-4 (clear: bits 3-2 give 7-6
// and the palette register bits 5-0).
constexpr uint8_t kAttrModePalette54 = 0x80;

// ---------------------------------------------------------------------------------------
// CRT controller registers (3B5h/3D5h, index at 3B4h/3D4h).

enum CrtcRegister : uint8_t {
    kCrtcMaxScanLine = 0x09,  // bits 4-0: scan lines per character - 1
    kCrtcCursorStart = 0x0A,  // bits 4-0 first cursor line, bit 5 cursor off
    kCrtcCursorEnd = 0x0B,    // bits 4-0 last cursor line
    kCrtcStartHigh = 0x0C,    // start address of the picture, high byte
    kCrtcStartLow = 0x0D,     // and low byte
    kCrtcCursorHigh = 0x0E,   // cursor location, high byte
    kCrtcCursorLow = 0x0F,    // and low byte
    kCrtcUnderline = 0x14,    // bits 4-0: the underline scan line
};
constexpr int kCrtcRegisters = 25;
constexpr uint8_t kCrtcIndexMask = 0x1F;
constexpr uint8_t kCrtcCursorOff = 0x20;
constexpr uint8_t kCrtcLineMask = 0x1F;

// Input status 1: display enable (bit 0) and vertical retrace (bit 3).
constexpr uint8_t kStatusDisplayEnableRetrace = 0x09;

struct Adapter {
    uint8_t planes[4][kPlaneBytes] = {};
    uint8_t latch[4] = {};

    uint8_t misc = 0x63;
    uint8_t seq_index = 0;
    uint8_t seq[kSeqRegisters] = {};
    uint8_t gc_index = 0;
    uint8_t gc[kGcRegisters] = {};
    // The one plane a CPU write replaces as it is (write mode 0, no set/reset, rotation or
    // logical function, full bit mask, one plane in the map mask); -1 for any other setting.
    // Follows every change of those registers (refresh_write_path).
    int8_t plain_plane = -1;
    uint8_t crtc_index = 0;
    uint8_t crtc[32] = {};
    // Attribute controller: the palette and the registers of AttrRegister.
    uint8_t attr_index = kAttrPaletteAddressSource;
    bool attr_data_next = false;
    uint8_t attr[kAttrRegisters] = {};
    // DAC: six-bit components.
    uint8_t dac[256][3] = {};
    uint8_t pel_mask = 0xFF;
    uint8_t dac_write_index = 0;
    uint8_t dac_read_index = 0;
    uint8_t dac_component = 0;
    bool dac_reading = false;
    uint8_t status_reads = 0;

    // What the video BIOS set up: the mode number, the text font and its cell height, and
    // the font that character output uses in graphics mode.
    uint8_t mode = 3;
    const uint8_t* text_font = kFont8x16;
    int text_cell_height = 16;
    const uint8_t* graphics_font = kFont8x16;
    int graphics_cell_height = 16;

    uint64_t changes = 0;
    uint64_t writes = 0;  // every write to video memory, changing or not
    // What was written since each watcher last took the picture (vga_take_changed_lines):
    // all_changed for everything, border included; else the rows of 80 bytes of plane
    // memory (offset / 80) and the scan lines of text memory written.
    struct Changes {
        bool all_changed = true;
        uint8_t changed_plane_rows[kPlaneBytes / kBytesPerRow + 1] = {};
        uint8_t changed_lines[kGraphicsHeight] = {};
    };
    Changes watched[kVgaWatchers];
};

// The machine's adapter.
Adapter& adapter();

bool graphics_mode();
bool screen_on();
// The attribute (0 to 15) of a pixel in mode 12h, from the four planes.
uint8_t pixel_attribute(int x, int y);
// Registers, palette and DAC as a mode set leaves them; planes and memory are untouched.
void load_mode_registers(uint8_t mode);
// Something visible may have changed, anywhere on the picture.
inline void touch(Adapter& a) {
    ++a.changes;
    for (Adapter::Changes& c : a.watched)
        c.all_changed = true;
}
// Plane byte off was written: the scan line that shows it changed.
inline void touch_plane_byte(Adapter& a, uint32_t off) {
    ++a.changes;
    for (Adapter::Changes& c : a.watched)
        c.changed_plane_rows[off / kBytesPerRow] = 1;
}
// Text memory at linear was written: the scan lines of the text row that shows it changed.
void touch_text_byte(Adapter& a, uint32_t linear);
inline void touch() {
    touch(adapter());
}

// The sub-units' ports (pc/vga/*.cpp); the adapter's port handler hands each access to
// the unit that owns the port.
uint8_t sequencer_read(Adapter& a, uint16_t port);
void sequencer_write(Adapter& a, uint16_t port, uint8_t value);
uint8_t graphics_controller_read(Adapter& a, uint16_t port);
void graphics_controller_write(Adapter& a, uint16_t port, uint8_t value);
uint8_t attribute_controller_read(Adapter& a, uint16_t port);
void attribute_controller_write(Adapter& a, uint16_t port, uint8_t value);
uint8_t dac_read(Adapter& a, uint16_t port);
void dac_write(Adapter& a, uint16_t port, uint8_t value);
uint8_t crtc_read(Adapter& a, uint16_t port);
void crtc_write(Adapter& a, uint16_t port, uint8_t value);
// The sequencer's map mask or a graphics controller register changed.
void refresh_write_path(Adapter& a);
// The plane memory window at A0000h (the adapter is the context).
uint8_t plane_read(void* ctx, uint32_t linear);
void plane_write(void* ctx, uint32_t linear, uint8_t value);

// The colour of a DAC entry as 0x00RRGGBB, through the pel mask.
uint32_t dac_rgb(const Adapter& a, uint8_t index);
// The DAC entry an attribute shows: palette register, then the colour select bits.
uint8_t attribute_dac_index(const Adapter& a, uint8_t attribute);

}  // namespace pc::vga

namespace pc {
// Attaches the adapter, its memory windows and ports, and the video BIOS; the machine
// starts in its boot video mode.
void attach_vga(vga::Adapter& adapter);
void attach_video_bios();
// The mode set of the power-on, without a BIOS call.
void video_bios_boot(uint8_t mode);
}  // namespace pc
