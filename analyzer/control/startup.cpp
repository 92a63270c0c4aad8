// The first half of the start-up: the start values, CONFIG.OSC checked and taken over, the
// help page of the language loaded, console text through the BIOS and the derived rate.
#include "analyzer/control/startup.h"

#include <cstring>

#include "analyzer/control/main_loop.h"
#include "common/config_record.h"
#include "pc/pc.h"

namespace {
AnalyzerState g_state;

[[noreturn]] void exit_missing() {
    pc::std_write(pc::kStderr,
                  "   Configuration file missing.  Please run KELMID.EXE and try again.\n\r");
    pc::std_write(pc::kStderr,
                  "   Manca il file di configurazione. Eseguire KELMID.EXE e riprovare.\n\r");
    pc::dos_exit(2);
}

[[noreturn]] void exit_corrupted() {
    pc::std_write(pc::kStderr,
                  "   Configuration file corrupted  !!! Please run KELMID.EXE and retry. \n\r");
    pc::std_write(pc::kStderr,
                  "   File di configurazione errato !!! Eseguire KELMID.EXE e riprovare. \n\r");
    pc::dos_exit(4);
}

void load_help_page(AnalyzerState& s) {
    std::memset(s.help_page, 0, sizeof s.help_page);
    int handle = pc::dos_open(s.language != 0 ? "hlp_ita.dat" : "hlp_eng.dat", 0);
    if (handle < 0) {
        s.help_missing = 1;
        return;
    }
    s.help_missing = 0;
    pc::dos_read(handle, s.help_page, kHelpPageBytes);
    pc::dos_close(handle);
}
}  // namespace

AnalyzerState& analyzer_state() {
    return g_state;
}

int32_t derive_sample_rate(int32_t time_constant) {
    int32_t rate = 1000000 / (256 - time_constant);
    if (rate > 45454)
        rate = 45454;
    if (rate < 8000)
        rate = 8000;
    return rate;
}

void apply_startup_levels(AnalyzerState& s) {
    s.background_level = 10;
    s.grid_level = 224;
    s.help_missing = 0;
}

void startup_configure(AnalyzerState& s) {
    apply_startup_levels(s);

    ConfigRecord record;
    switch (read_config(&record)) {
        case ConfigOutcome::missing:
            exit_missing();
        case ConfigOutcome::corrupted:
            exit_corrupted();
        case ConfigOutcome::valid:
            break;
    }
    // A time constant of 256 or more has no rate (the divisor would be zero or negative);
    // the setup program never writes one, so such a record is treated as corrupted.
    if (record.time_constant >= 256)
        exit_corrupted();

    s.dma_channel = record.dma_channel;
    s.io_base = record.io_base;
    s.time_constant = int32_t(record.time_constant);
    s.language = record.language;
    s.irq_line = record.irq_line;

    pc::con_clrscr();
    load_help_page(s);
    pc::con_set_bios_output(true);
    s.sample_rate = derive_sample_rate(s.time_constant);
}

void vantori_main() {
    AnalyzerState& s = g_state;
    s = AnalyzerState{};
    hook_break(s);
    startup_configure(s);
    card_bring_up(s);
}
