/*
 * Every call resets the one shared host and state and draws the screen afresh, so references from
 * earlier calls see the new state.
 */
#include "bench/analyzer_screen.h"

#include "analyzer/display/layout.h"
#include "analyzer/display/readouts.h"
#include "analyzer/display/video.h"
#include "host/scripted/scripted_host.h"
#include "tests/support/analyzer_defaults.h"

namespace {

ScriptedHost g_host;
AnalyzerState g_state;

}  // namespace

AnalyzerState& analyzer_screen() {
    scripted_reset(g_host);
    AnalyzerState& s = g_state;
    init_analyzer_state(s);
    pc::con_set_bios_output(true);
    pc::con_textmode(pc::kTextModeC4350);
    set_video_mode(s, 0x12);
    select_graphics_font();
    draw_static_screen(s);
    show_rate_readouts(s, 0);
    show_cursor_frequency(s, 1);
    // draw_trace() writes through the map mask, so plane 0 is selected for it last.
    select_write_plane(0x01);
    return s;
}
