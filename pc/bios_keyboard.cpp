// The BIOS keyboard (int 16h AH=00h read, AH=01h test) and the DOS keyboard calls on it
// (int 21h AH=07h character input, AH=0Bh status): a buffer of key words the host fills,
// waits that keep the host polled, and the break request the host makes, entered through
// vector 23h at the next keyboard call or wait.  Key buffer and break are a record of
// the machine.
#include "pc/internal/machine.h"

namespace pc {
namespace {

Keyboard& keyboard() {
    return core::machine().keyboard;
}

bool key_available() {
    return keyboard().head != keyboard().tail;
}

uint16_t pop_key() {
    uint16_t w = keyboard().buffer[keyboard().head];
    keyboard().head = (keyboard().head + 1) % kKeyBufferSlots;
    return w;
}

// Wait until the BIOS buffer holds a key; the host gets its poll and idle meanwhile, idle
// until the next device event (none: until a key or whatever else the host waits for).
void wait_for_key() {
    core::host_poll();
    core::check_break();
    keyboard().waiting = true;
    while (!key_available()) {
        core::host_idle(next_device_event());
        platform_sync();
        core::host_poll();
        // A break may end the program here: it no longer waits.
        keyboard().waiting = false;
        core::check_break();
        keyboard().waiting = true;
    }
    keyboard().waiting = false;
}

// int 16h AH=00h: wait for a key, AX = key word.  AH=01h: ZF clear and AX = the word if
// one waits, ZF set if none.
void svc_key_read(Regs& r) {
    wait_for_key();
    r.ax = pop_key();
}

// A keyboard test is where the host may take its time (the wait for the next frame); the
// devices run on meanwhile, so they catch up again before the program goes on: the
// frame that follows reads the samples the card has recorded by then.
void svc_key_test(Regs& r) {
    core::host_keyboard_test();
    platform_sync();
    core::host_poll();
    core::check_break();
    if (key_available()) {
        r.ax = keyboard().buffer[keyboard().head];
        r.flags &= uint16_t(~kZeroFlag);
    } else {
        r.flags |= kZeroFlag;
    }
}

// int 21h AH=0Bh: AL = FFh if a character waits, 00h if not.
void svc_input_status(Regs& r) {
    core::host_keyboard_test();
    platform_sync();  // the devices' time during the host's keyboard test, as above
    core::host_poll();
    core::check_break();
    r.set_al(key_available() ? 0xFF : 0x00);
}

// int 21h AH=07h: wait for a key and return its character code in AL, no echo.  The whole
// key word leaves the buffer, also for keys without a character (code 0), so a key read
// here is consumed completely.
void svc_char_input(Regs& r) {
    wait_for_key();
    r.set_al(uint8_t(pop_key()));
}

}  // namespace

namespace core {

void check_break() {
    Keyboard& k = keyboard();
    if (!k.break_pending)
        return;
    k.break_pending = false;
    if (get_vector(0x23) == bios_default_vector(0x23))
        dos_exit(uint8_t(k.break_status));
    call_vector(0x23);
}

void install_keyboard_services() {
    set_service(0x16, 0x00, svc_key_read);
    set_service(0x16, 0x01, svc_key_test);
    set_service(0x21, 0x07, svc_char_input);
    set_service(0x21, 0x0B, svc_input_status);
}

}  // namespace core

uint16_t bios_read_key() {
    Regs r;
    r.ax = 0x0000;
    int86(0x16, r);
    return r.ax;
}

bool bios_key_waiting() {
    Regs r;
    r.ax = 0x0100;
    int86(0x16, r);
    return !r.zero();
}

bool dos_key_waiting() {
    Regs r;
    r.ax = 0x0B00;
    int86(0x21, r);
    return r.al() != 0;
}

uint8_t dos_read_char() {
    Regs r;
    r.ax = 0x0700;
    int86(0x21, r);
    return r.al();
}

void request_break(int exit_status) {
    keyboard().break_pending = true;
    keyboard().break_status = exit_status;
}

bool break_requested() {
    return keyboard().break_pending;
}

int break_exit_status() {
    return keyboard().break_status;
}

bool key_buffered() {
    return key_available();
}

bool key_buffer_full() {
    return (keyboard().tail + 1) % kKeyBufferSlots == keyboard().head;
}

bool waiting_for_key() {
    return keyboard().waiting;
}

bool push_key(uint16_t key_word) {
    int next = (keyboard().tail + 1) % kKeyBufferSlots;
    if (next == keyboard().head)
        return false;
    keyboard().buffer[keyboard().tail] = key_word;
    keyboard().tail = next;
    return true;
}

}  // namespace pc
