// The analyzer's keyboard: the main loop and the help screen read key words here, the
// freeze command waits here for the key that ends it.
#include "analyzer/control/keyboard.h"

#include "pc/pc.h"

namespace analyzer {

uint16_t read_key() {
    return pc::bios_read_key();
}

bool key_waiting() {
    return pc::dos_key_waiting();
}

}  // namespace analyzer
