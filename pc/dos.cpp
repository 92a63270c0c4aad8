// DOS (int 21h) as the machine sets it up: the services of the other DOS files installed
// together, the vector calls (AH=25h, 35h), the power-on of the DOS records, and the
// millisecond wait of the C run-time.  Files are in dos_files.cpp, standard streams and
// exit in dos_streams.cpp, the far heap in far_heap.cpp, the keyboard in bios_keyboard.cpp.
#include "pc/internal/machine.h"

namespace pc {
namespace {

// AH=25h: set vector AL to DS:DX.  AH=35h: get vector AL into ES:BX.
void svc_set_vector(Regs& r) {
    set_vector(r.al(), FarPtr{r.ds, r.dx});
}
void svc_get_vector(Regs& r) {
    FarPtr v = get_vector(r.al());
    r.es = v.segment;
    r.bx = v.offset;
}

}  // namespace

namespace core {

void reset_dos_state() {
    reset_far_heap(machine_config());
}

void install_dos_services() {
    set_service(0x21, 0x25, svc_set_vector);
    set_service(0x21, 0x35, svc_get_vector);
    install_file_services();
    install_stream_services();
}

}  // namespace core

void delay_ms(uint32_t ms) {
    core::charge(machine_config().call_cost_ns);
    platform_sync();
    int64_t deadline = now_ns() + int64_t(ms) * 1000000;
    core::host_poll();
    core::check_break();
    while (now_ns() < deadline) {
        int64_t event = next_device_event();
        core::host_idle(event < deadline ? event : deadline);
        platform_sync();
        core::host_poll();
        core::check_break();
    }
}

}  // namespace pc
