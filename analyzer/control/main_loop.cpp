// The main loop: set-up, frames, and the exit sequence.
#include "analyzer/control/main_loop.h"

#include "analyzer/acquisition/card_registers.h"
#include "analyzer/acquisition/dma.h"
#include "analyzer/acquisition/dsp.h"
#include "analyzer/acquisition/interrupt.h"
#include "analyzer/analysis/fft.h"
#include "analyzer/analysis/spectrum.h"
#include "analyzer/analysis/trace_capture.h"
#include "analyzer/control/commands.h"
#include "analyzer/control/keyboard.h"
#include "analyzer/display/layout.h"
#include "analyzer/display/readouts.h"
#include "analyzer/display/trace.h"
#include "analyzer/display/video.h"
#include "pc/pc.h"

namespace {

constexpr uint8_t kBreakVector = 0x23;

bool g_main_loop = false;
bool g_exiting = false;
StartupHoldings g_holdings;
pc::FarPtr g_saved_break_vector;

// A break before the main loop: what the start-up took goes back in the order of the exit
// sequence (memory, then the interrupt line), then the break vector.
[[noreturn]] void give_back_start_up(AnalyzerState& s, uint8_t status) {
    g_exiting = true;
    if (g_holdings.sample_block)
        pc::far_free(s.sample_block);
    if (g_holdings.interrupt_handler)
        remove_interrupt_handler(s);
    pc::set_vector(kBreakVector, g_saved_break_vector);
    pc::dos_exit(status);
}

// Ctrl-C, Ctrl-Break, a closed window or a signal, with the status the host asked for:
// during start-up it gives back what is held; from the main loop on it ends through the
// exit sequence, whatever the program is doing (running, frozen, showing help).
void break_handler(void* ctx) {
    if (g_exiting)
        return;
    AnalyzerState& s = *static_cast<AnalyzerState*>(ctx);
    uint8_t status = uint8_t(pc::break_exit_status());
    if (!g_main_loop)
        give_back_start_up(s, status);
    exit_sequence(s, status);
}

}  // namespace

StartupHoldings& startup_holdings() {
    return g_holdings;
}

void hook_break(AnalyzerState& s) {
    g_main_loop = false;
    g_exiting = false;
    g_holdings = StartupHoldings{};
    g_saved_break_vector = pc::get_vector(kBreakVector);
    pc::set_vector(kBreakVector, pc::register_handler(break_handler, &s));
}

void apply_loop_start_values(AnalyzerState& s) {
    s.fft_length = kFftLength;
    s.angle_step = fft_angle_step_of(s.fft_length);
    s.scroll_offset = 0;
    s.bar_mode = kBarMode1px;
    s.cursor_bin = 1;
    s.fft_stage_count = fft_stage_count_of(s.fft_length);
    s.spectrum_on = 1;
    s.trace_on = 1;
    s.scale_mode = kScaleShrinked;
}

void run_analyzer(AnalyzerState& s, int32_t sample_rate) {
    (void)sample_rate;  // the readouts take the rate from the time constant again
    g_main_loop = true;
    apply_loop_start_values(s);

    enter_graphics_screen(s);
    draw_static_screen(s);
    show_rate_readouts(s, 0);
    show_cursor_frequency(s, 1);

    start_transfer(s, uint16_t(s.fft_length));
    s.dc_mean = compute_dc_mean(s.sample_buffer, s.fft_length);

    for (;;) {
        select_write_plane(kPlane0);  // step P
        for (;;) {
            capture_trace(s.sample_buffer, s.fft_length, s.fft_length, -32, s.trace);
            if (s.spectrum_on != 0) {
                fft_transform(s.sample_buffer, s.dc_mean, s.fft_length, s.fft_stage_count,
                              s.angle_step, s.fft);
                update_spectrum(s.fft, s.fft_length, s.fft_stage_count, s.scale_mode,
                                bar_view_of(s));
            }
            if (s.trace_on != 0)
                draw_trace(s.frame_base, s.trace);
            if (!analyzer::key_waiting())
                continue;
            uint16_t key = analyzer::read_key();
            if (key == kKeyEsc)
                exit_sequence(s, 0);
            if (handle_command(s, key) == kSelectPlaneFirst)
                break;
        }
    }
}

void exit_sequence(AnalyzerState& s, uint8_t status) {
    g_exiting = true;
    dsp_reset(s);
    pc::delay_ms(4);
    dsp_write(s, kDspHaltDma);
    pc::delay_ms(3);
    dsp_write(s, kDspEndAutoInit);
    pc::delay_ms(3);
    dsp_write(s, kDspHaltDma);
    pc::delay_ms(50);
    pc::far_free(s.sample_block);
    set_video_mode(s, kVideoModeText80x25);
    pc::con_gotoxy(1, 1);
    pc::con_printf("Ostrevan V1.2");
    pc::con_textcolor(7);
    remove_interrupt_handler(s);
    pc::set_vector(kBreakVector, g_saved_break_vector);
    pc::delay_ms(10);
    pc::dos_exit(status);
}
