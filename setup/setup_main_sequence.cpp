#include "pc/pc.h"
#include "setup/setup.h"

void kelmid_main() {
    pc::dos_exit(1);
}
