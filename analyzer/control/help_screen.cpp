// The help page: the 80 x 50 text image loaded at start-up, shown until Esc, then the
// analyzer screen rebuilt with every readout of the current state.
#include "analyzer/control/help_screen.h"

#include "analyzer/acquisition/mixer.h"
#include "analyzer/control/keyboard.h"
#include "analyzer/display/layout.h"
#include "analyzer/display/readouts.h"
#include "analyzer/display/video.h"
#include "pc/pc.h"

void show_help(AnalyzerState& s, int16_t bar_mode) {
    set_video_mode(s, kVideoModeText80x25);
    set_video_mode(s, kVideoLoadTextFont8x8);
    pc::con_clrscr();
    pc::delay_ms(100);
    for (int i = 0; i < kHelpPageBytes; ++i)
        pc::pokeb(pc::FarPtr{kTextMemorySegment, uint16_t(i)}, s.help_page[i]);
    while (analyzer::read_key() != kKeyEsc) {
    }

    enter_graphics_screen(s);
    draw_static_screen(s);
    show_rate_readouts(s, bar_mode);
    // The view is back at offset 0; the cursor keeps its bin where that bin is on screen
    // and its readout names it.  The marker shows again with the next cursor key.
    keep_cursor_in_window(s);
    show_cursor_frequency(s, uint16_t(s.cursor_bin));
    show_input_readout(s);
    show_scale_mode(s.scale_mode);
}
