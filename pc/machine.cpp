// Memory, port bus, clock, CPU interrupt flag and vectors, software interrupt dispatch.
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "pc/internal/machine.h"
#include "pc/internal/trace.h"

namespace pc {

namespace core {
// One entry for each 4 KB page, found by the linear address shifted right by 12. This table and
// the RAM below live outside the Machine record, so rebuilding the record leaves them as they were
// and machine_reset clears both by hand.
MemoryPage g_memory_pages[kMemorySize >> 12];
uint8_t g_ram[kMemorySize];
}  // namespace core

namespace {

// Once a log holds this many entries, later ones are dropped, while the sequence counter still
// advances.
constexpr uint32_t kPortLogCapacity = 1u << 20;
constexpr uint32_t kBiosLogCapacity = 1u << 18;

// The one machine of the process.  Static storage: it lives, and is freed, with the
// process; machine_reset rebuilds it in place.
core::Machine g_machine;

core::Machine& m() {
    return core::machine();
}

// Row of the services table for an interrupt. With -1, set_service stores nothing and int86
// returns after its charge, sync and log entry.
int service_table(uint8_t interrupt) {
    switch (interrupt) {
        case 0x10:
            return 0;
        case 0x16:
            return 1;
        case 0x21:
            return 2;
        default:
            return -1;
    }
}

}  // namespace

// The address wraps at 1 MB and the offset is kept to 0-15, so each address has one form: 12345h
// gives 1234:0005, and 100010h gives 0001:0000.
FarPtr far_from_linear(uint32_t linear) {
    linear &= 0xFFFFF;
    return FarPtr{uint16_t(linear >> 4), uint16_t(linear & 0x0F)};
}

// ---------------------------------------------------------------------------------------
// Memory

void map_memory(uint32_t first, uint32_t last, MemReadFn read, MemWriteFn write, void* ctx) {
    // Mapping works in whole pages: A0000h to AFFFFh fills entries A0h to AFh, and a range that
    // covers only part of a page still takes all of it. Pages past the end of memory are skipped.
    for (uint32_t page = first >> 12; page <= (last >> 12) && page < (kMemorySize >> 12); ++page) {
        core::g_memory_pages[page] = MemoryPage{read, write, ctx};
    }
}

void unmap_memory(uint32_t first, uint32_t last) {
    for (uint32_t page = first >> 12; page <= (last >> 12) && page < (kMemorySize >> 12); ++page) {
        core::g_memory_pages[page] = MemoryPage{};
    }
}

uint16_t mem_read16(uint32_t linear) {
    // Built from two byte reads, so a word that straddles two pages reaches the handler of each.
    return uint16_t(mem_read8(linear) | (mem_read8(linear + 1) << 8));
}

void mem_write16(uint32_t linear, uint16_t value) {
    mem_write8(linear, uint8_t(value));
    mem_write8(linear + 1, uint8_t(value >> 8));
}

uint8_t* ram() {
    return core::g_ram;
}

// ---------------------------------------------------------------------------------------
// Ports

void claim_ports(uint16_t first, uint16_t last, PortInFn in, PortOutFn out, void* ctx) {
    // The counter is wider than a port number; a 16-bit one would wrap after FFFFh and never end
    // the loop when last is FFFFh. A later claim replaces the earlier owner.
    for (uint32_t p = first; p <= last; ++p)
        m().port_owner[p] = core::PortOwner{in, out, ctx};
}

void release_ports(uint16_t first, uint16_t last) {
    for (uint32_t p = first; p <= last; ++p)
        m().port_owner[p] = core::PortOwner{};
}

namespace {
void log_port(char direction, uint16_t port, uint8_t value) {
    core::Machine& mc = m();
    // Drawn even when the log is off or full, so switching logging on doesn't shift the numbers.
    // int86 draws from the same counter, which lets the two logs be merged in order.
    uint32_t seq = core::next_sequence();
    if (mc.port_log_on && mc.port_log.size() < kPortLogCapacity) {
        mc.port_log.push_back(PortLogEntry{seq, direction, port, value, now_ns()});
    }
}
}  // namespace

uint8_t inportb(uint16_t port) {
    core::Machine& mc = m();
    // The access takes its time first, then the devices catch up to that moment, so the port shows
    // their state as of now. Pending interrupts may run their handlers here, before the port is
    // read.
    core::charge(mc.config.io_cost_ns);
    platform_sync();
    const core::PortOwner& o = mc.port_owner[port];
    uint8_t value = 0xFF;
    if (o.in != nullptr)
        value = o.in(o.ctx, port);
    else if (core::trace_enabled())
        core::trace("read of the unclaimed port %04Xh", port);
    log_port('I', port, value);
    return value;
}

void outportb(uint16_t port, uint8_t value) {
    core::Machine& mc = m();
    core::charge(mc.config.io_cost_ns);
    platform_sync();
    // Logged before the owner acts, so anything the write sets off gets a later sequence number.
    log_port('O', port, value);
    const core::PortOwner& o = mc.port_owner[port];
    if (o.out != nullptr)
        o.out(o.ctx, port, value);
    else if (core::trace_enabled())
        core::trace("write of %02Xh to the unclaimed port %04Xh", value, port);
}

void set_port_log(bool on) {
    m().port_log_on = on;
    m().port_log.clear();
    if (on)
        m().port_log.reserve(4096);
}

// The pointer is good only until the log next grows or is cleared.
const PortLogEntry* port_log(uint32_t* count) {
    *count = uint32_t(m().port_log.size());
    return m().port_log.data();
}

void clear_port_log() {
    m().port_log.clear();
}

// ---------------------------------------------------------------------------------------
// Clock and devices

int64_t now_ns() {
    core::Machine& mc = m();
    if (mc.config.clock == ClockMode::virtual_time)
        return mc.virtual_now;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                mc.wall_start)
        .count();
}

void advance_clock(int64_t ns) {
    // Zero and negative steps are ignored, so this call can't turn the clock back. Devices don't
    // notice the new time until the next platform_sync.
    if (ns > 0)
        m().virtual_now += ns;
}

void add_device(CatchUpFn catch_up, void* ctx, NextEventFn next_event) {
    core::Machine& mc = m();
    if (mc.device_count >= core::kMaxDevices) {
        core::table_full("devices", core::kMaxDevices);
        return;
    }
    // Registration order is also the order in which platform_sync catches the devices up.
    mc.devices[mc.device_count++] = core::Device{catch_up, ctx, next_event};
}

int64_t next_device_event() {
    const core::Machine& mc = m();
    int64_t next = kNoDeadline;
    // Devices without a next_event function are passed over; if no device names a time, the result
    // stays kNoDeadline.
    for (int i = 0; i < mc.device_count; ++i) {
        if (mc.devices[i].next_event == nullptr)
            continue;
        int64_t at = mc.devices[i].next_event(mc.devices[i].ctx);
        if (at < next)
            next = at;
    }
    return next;
}

void platform_sync() {
    core::Machine& mc = m();
    // A device that touches a port while catching up comes back here; the nested call returns at
    // once instead of catching everybody up again.
    if (mc.syncing)
        return;
    mc.syncing = true;
    // Read once, so all devices catch up to the same moment.
    int64_t now = now_ns();
    for (int i = 0; i < mc.device_count; ++i)
        mc.devices[i].catch_up(mc.devices[i].ctx, now);
    // Cleared before delivery, so that port accesses inside a handler still bring the devices up
    // to date.
    mc.syncing = false;
    // Deliver what the controller has pending.  A handler runs with the flag cleared, so
    // its own port accesses deliver nothing further.
    while (mc.interrupt_flag && mc.ack != nullptr) {
        // Acknowledging puts the line in service. Until its end of interrupt, that line and those
        // of lower priority are held back, so a handler that doesn't send one can't make this loop
        // spin on its own line.
        int vector = mc.ack(mc.ack_ctx);
        if (vector < 0)
            break;
        call_vector(uint8_t(vector));
    }
}

// ---------------------------------------------------------------------------------------
// CPU

void disable() {
    // Requests raised meanwhile stay in the controller; enable delivers them through its sync
    // before it returns.
    m().interrupt_flag = false;
}

void enable() {
    m().interrupt_flag = true;
    platform_sync();
}

bool interrupts_enabled() {
    return m().interrupt_flag;
}

FarPtr register_handler(HandlerFn fn, void* ctx) {
    core::Machine& mc = m();
    // The same function and context get the same address again, so registering repeatedly uses up
    // no slots.
    for (int i = 0; i < mc.handler_count; ++i) {
        if (mc.handlers[i].fn == fn && mc.handlers[i].ctx == ctx) {
            return FarPtr{core::kCodeSegment,
                          uint16_t(core::kHandlerBase + i * core::kHandlerStride)};
        }
    }
    if (mc.handler_count >= core::kMaxHandlers) {
        core::table_full("program handlers", core::kMaxHandlers);
        return FarPtr{};
    }
    int i = mc.handler_count++;
    mc.handlers[i] = core::Handler{fn, ctx};
    // The address only encodes the slot: slot 2 is kHandlerBase + 2 * kHandlerStride. call_vector
    // turns it back into the index, so both must use the same formula.
    return FarPtr{core::kCodeSegment, uint16_t(core::kHandlerBase + i * core::kHandlerStride)};
}

FarPtr get_vector(uint8_t number) {
    // Four bytes per vector, offset first and then segment: vector 21h lies at 84h.
    uint32_t at = uint32_t(number) * 4;
    return FarPtr{mem_read16(at + 2), mem_read16(at)};
}

void set_vector(uint8_t number, FarPtr target) {
    uint32_t at = uint32_t(number) * 4;
    mem_write16(at, target.offset);
    mem_write16(at + 2, target.segment);
}

FarPtr bios_default_vector(uint8_t number) {
    // Four bytes apart, so every number has its own address; the last, for FFh, is E3FCh.
    return FarPtr{core::kBiosSegment, uint16_t(0xE000 + number * 4)};
}

void set_interrupt_controller(InterruptAckFn ack, void* ctx) {
    m().ack = ack;
    m().ack_ctx = ctx;
}

void set_default_eoi(DefaultEoiFn eoi, void* ctx) {
    m().default_eoi = eoi;
    m().default_eoi_ctx = ctx;
}

void call_vector(uint8_t number) {
    core::Machine& mc = m();
    FarPtr target = get_vector(number);
    bool saved_flag = mc.interrupt_flag;
    mc.interrupt_flag = false;
    // Accepts only an address that register_handler gave out: right segment, an exact multiple of
    // the stride, and a slot in use. Any other target runs no program handler.
    if (target.segment == core::kCodeSegment && target.offset >= core::kHandlerBase &&
        (target.offset - core::kHandlerBase) % core::kHandlerStride == 0 &&
        (target.offset - core::kHandlerBase) / core::kHandlerStride < mc.handler_count) {
        const core::Handler& h =
            mc.handlers[(target.offset - core::kHandlerBase) / core::kHandlerStride];
        h.fn(h.ctx);
    } else if (mc.default_eoi != nullptr &&
               ((number >= 0x08 && number <= 0x0F) || (number >= 0x70 && number <= 0x77))) {
        // The BIOS's routine for a hardware line nobody hooked: end of interrupt.
        mc.default_eoi(mc.default_eoi_ctx, number);
    }
    // Puts back the caller's flag, whatever the handler did with enable or disable, as a return
    // from interrupt would. platform_sync relies on this to go on with its loop.
    mc.interrupt_flag = saved_flag;
}

// ---------------------------------------------------------------------------------------
// Software interrupts

void set_service(uint8_t interrupt, uint8_t function, ServiceFn fn) {
    int t = service_table(interrupt);
    if (t >= 0)
        m().services[t][function] = fn;
}

void int86(uint8_t interrupt, Regs& r) {
    core::Machine& mc = m();
    core::charge(mc.config.call_cost_ns);
    platform_sync();
    uint32_t seq = core::next_sequence();
    if (mc.bios_log_on && mc.bios_log.size() < kBiosLogCapacity) {
        // Logged before the service runs, so the entry comes ahead of whatever the service itself
        // logs.
        mc.bios_log.push_back(BiosLogEntry{seq, interrupt, r});
    }
    int t = service_table(interrupt);
    if (t < 0)
        return;
    // AH picks the function; one that nobody installed leaves the registers untouched.
    ServiceFn fn = mc.services[t][r.ah()];
    if (fn != nullptr)
        fn(r);
}

void set_bios_log(bool on) {
    m().bios_log_on = on;
    m().bios_log.clear();
}

const BiosLogEntry* bios_log(uint32_t* count) {
    *count = uint32_t(m().bios_log.size());
    return m().bios_log.data();
}

// ---------------------------------------------------------------------------------------
// The machine

void machine_reset(const MachineConfig& new_config, const HostHooks& new_hooks) {
    // Copies first: the arguments may be the machine's own (machine_config()).
    const MachineConfig config = new_config;
    const HostHooks hooks = new_hooks;
    // Taken directly, not through m(): on an unpowered machine m() would call machine_reset again.
    core::Machine& mc = g_machine;
    if (mc.powered)
        core::close_dos_files();
    // Every part of the machine back to its power-on state, then the configuration.
    std::destroy_at(&mc);
    std::construct_at(&mc);
    // Must be set before anything below calls m(), or that call would start another reset without
    // end.
    mc.powered = true;
    mc.config = config;
    mc.hooks = hooks;
    mc.wall_start = std::chrono::steady_clock::now();
    std::memset(core::g_ram, 0, sizeof core::g_ram);
    for (auto& o : core::g_memory_pages)
        o = MemoryPage{};

    // Comes after the RAM is cleared, since the vectors are stored in it.
    for (int v = 0; v < 256; ++v)
        set_vector(uint8_t(v), bios_default_vector(uint8_t(v)));
    // BIOS data area of a colour VGA after boot: mode 3, 80 x 25, cursor at the top left.
    mem_write8(kBdaVideoMode, config.boot_video_mode == kVideoModeMonoText ? kVideoModeMonoText
                                                                           : kVideoModeColourText);
    mem_write16(kBdaColumns, 80);
    mem_write8(kBdaRowsMinusOne, 24);

    core::reset_dos_state();
    core::reset_console_state();
    core::install_dos_services();
    core::install_keyboard_services();
    attach_devices(config);
}

const MachineConfig& machine_config() {
    return m().config;
}
const HostHooks& host_hooks() {
    return m().hooks;
}

// A ProgramExit becomes its status, any other exception passes on to the caller, and a plain
// return gives 0.
int run_program(void (*entry)()) {
    core::begin_program();
    try {
        entry();
    } catch (const ProgramExit& e) {
        return e.status;
    } catch (...) {
        core::end_program();  // a run given up by its host: nothing it wrote is put in place
        throw;
    }
    // A program that returns from its entry ends as DOS would: status 0.
    std_flush();
    core::end_program();
    return 0;
}

namespace core {

Machine& machine() {
    // The first use powers the machine on with the default configuration and no hooks.
    if (!g_machine.powered)
        machine_reset(MachineConfig{}, HostHooks{});
    return g_machine;
}

uint32_t next_sequence() {
    return m().sequence++;
}

void charge(int64_t ns) {
    // On the real clock, time passes by itself and the cost is ignored.
    if (m().config.clock == ClockMode::virtual_time)
        m().virtual_now += ns;
}

void host_poll() {
    const HostHooks& h = m().hooks;
    if (h.poll != nullptr)
        h.poll(h.ctx);
}

void host_keyboard_test() {
    const HostHooks& h = m().hooks;
    if (h.keyboard_test != nullptr)
        h.keyboard_test(h.ctx);
}

void host_idle(int64_t deadline_ns) {
    core::Machine& mc = m();
    const HostHooks& h = mc.hooks;
    if (h.idle != nullptr) {
        // A host with an idle hook takes over the whole wait, including any movement of the clock.
        h.idle(h.ctx, deadline_ns);
        return;
    }
    int64_t now = now_ns();
    if (deadline_ns <= now)
        return;
    // Nothing due and no host that could bring a key: look again in a millisecond.
    if (deadline_ns == kNoDeadline)
        deadline_ns = now + 1000000;
    if (mc.config.clock == ClockMode::virtual_time) {
        // Jumps straight to the deadline: at 5000000 ns with nothing due, the clock moves to
        // 6000000. The devices catch up only at the next sync.
        mc.virtual_now = deadline_ns;
    } else {
        std::this_thread::sleep_for(std::chrono::nanoseconds(deadline_ns - now));
    }
}

}  // namespace core
}  // namespace pc
