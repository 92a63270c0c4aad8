#include "analyzer/control/startup.h"

// The card bring-up and hand-over to the main loop.
void card_bring_up(AnalyzerState& s) {
    (void)s;
    pc::dos_exit(0);
}
