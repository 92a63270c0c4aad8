// The card bring-up: ports, DSP check, sample memory, interrupt hook, the mixer's start
// setting, the rate values the screen needs, the time constant; then the main loop.
#include "analyzer/acquisition/card_registers.h"
#include "analyzer/acquisition/dma.h"
#include "analyzer/acquisition/dsp.h"
#include "analyzer/acquisition/interrupt.h"
#include "analyzer/acquisition/mixer.h"
#include "analyzer/control/main_loop.h"
#include "analyzer/control/startup.h"
#include "pc/pc.h"

namespace {

// Only channels 0 to 3 have ports of their own on the first DMA controller; any other
// value would send page, address and count to one channel and mask and mode to another,
// so the transfer could never run.  Such a record is refused like a corrupted one.
void check_dma_channel(const AnalyzerState& s) {
    if (s.dma_channel <= 3)
        return;
    pc::std_printf(pc::kStderr,
                   "   DMA channel %u is not supported (only 0 to 3).  Please run KELMID.EXE "
                   "again and choose another.\n\r",
                   unsigned(s.dma_channel));
    pc::std_printf(pc::kStderr,
                   "   Canale DMA %u non supportato (solo da 0 a 3). Eseguire di nuovo "
                   "KELMID.EXE e sceglierne un altro.\n\r",
                   unsigned(s.dma_channel));
    pc::dos_exit(4);
}

// The handler is served through the first interrupt controller, lines 0 to 7; a higher
// line would change the mask of another line (irq & 7) and hook a vector no line of it
// raises.  Refused like the DMA channel.
void check_irq_line(const AnalyzerState& s) {
    if (s.irq_line <= 7)
        return;
    pc::std_printf(pc::kStderr,
                   "   IRQ line %u is not supported (only 0 to 7).  Please run KELMID.EXE "
                   "again and choose another.\n\r",
                   unsigned(s.irq_line));
    pc::std_printf(pc::kStderr,
                   "   Linea IRQ %u non supportata (solo da 0 a 7). Eseguire di nuovo "
                   "KELMID.EXE e sceglierne un'altra.\n\r",
                   unsigned(s.irq_line));
    pc::dos_exit(4);
}

}  // namespace

void apply_mixer_start_levels(AnalyzerState& s) {
    s.cd_level = 170;
    s.mic_level = 7;
    s.line_level = 170;
    s.input_source = kInputLine;
}

void apply_rate_values(AnalyzerState& s) {
    s.sample_period_100ns = uint16_t(10000000 / s.sample_rate);
    for (int m = 0; m < 4; ++m) {
        for (int j = 1; j <= 4; ++j)
            s.frequency_label_table[m][j] = uint16_t(j * ((s.sample_rate / 8) >> m));
    }
}

void card_bring_up_steps(AnalyzerState& s) {
    check_dma_channel(s);
    check_irq_line(s);
    configure_ports(s, s.dma_channel);
    dsp_init(s);
    allocate_sample_buffer(s);
    startup_holdings().sample_block = true;
    install_interrupt_handler(s);
    startup_holdings().interrupt_handler = true;

    apply_mixer_start_levels(s);
    mixer_select_input(s, kInputLine);
    mixer_write(s, kMixerLineLevel, s.line_level);

    apply_rate_values(s);

    dsp_set_time_constant(s, uint8_t(s.time_constant & 0xFF));
}

void card_bring_up(AnalyzerState& s) {
    card_bring_up_steps(s);
    run_analyzer(s, s.sample_rate);
}
