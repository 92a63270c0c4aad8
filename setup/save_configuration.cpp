// The confirmation window and the writing of CONFIG.OSC.
#include "common/config_record.h"
#include "pc/pc.h"
#include "setup/setup_state.h"

namespace {

// Where a failed write or close is reported from, as a code address of the program.
constexpr uint16_t kCodeSegment = 0x0600;
constexpr uint16_t kWriteSite = 0x0214;
constexpr uint16_t kCloseSite = 0x0231;

// A write or close that failed ends the program at once: one line on standard output at
// the cursor, and the error number as the exit status.  The screen is left as it is.
[[noreturn]] void run_time_error(uint16_t number, uint16_t site) {
    pc::std_printf(pc::kStdout, "Run-time error %u at %04X:%04X: CONFIG.OSC not written.\n",
                   unsigned(number), unsigned(kCodeSegment), unsigned(site));
    pc::dos_exit(uint8_t(number));
}

constexpr uint16_t kShortWrite = 101;

}  // namespace

void show_write_error() {
    bool italian = setup_state().language != 0;
    draw_double_window(11, 15, 69, 19, 0, 0x4F00);
    fill_rect(12, 16, 68, 18, 0x4000);
    write_text(30, 16, "DISK WRITE ERROR !!!", 0xCF00);
    if (italian) {
        write_text(13, 17, "Impossibile scrivere sul disco. Assicurasrsi che vi sia", 0x4000);
        write_text(13, 18, "spazio sufficiente o che il dischetto non sia protetto.", 0x4000);
        write_text(28, 19, " ENTER per riprovare, ESC per uscire... ", 0x4E00);
    } else {
        write_text(13, 17, "I can' t write to the disk. Please be sure that there", 0x4000);
        write_text(13, 18, "is enough free space or that the disk is not protected.", 0x4000);
        write_text(32, 19, " ENTER to Retry,   ESC to abort... ", 0x4E00);
    }
    for (;;) {
        uint16_t key = setup::read_key();
        if (key == kKeyEsc)
            quit_setup();
        if (key == kKeyEnter)
            return;
    }
}

void save_configuration() {
    SetupState& s = setup_state();
    int handle;
    while ((handle = pc::dos_create(kConfigFileName, 0)) < 0)
        show_write_error();
    ConfigRecord record{s.tag,           0,          s.dma_channel, s.io_base,
                        s.time_constant, s.language, s.irq_line};
    s.checksum = config_checksum(record);
    record.checksum = s.checksum;
    uint8_t image[kConfigFileBytes];
    encode_config_file(record, image);
    // Fourteen records of one word each, low byte first.
    for (int i = 0; i < kConfigFileBytes; i += 2) {
        uint16_t error = 0;
        int written = pc::dos_write(handle, image + i, 2, &error);
        if (written < 0)
            run_time_error(error, kWriteSite);
        if (written < 2)
            run_time_error(kShortWrite, kWriteSite);
    }
    uint16_t error = 0;
    if (!pc::dos_close(handle, &error))
        run_time_error(error, kCloseSite);
}

void confirm_and_save() {
    bool italian = setup_state().language != 0;
    draw_double_window(18, 9, 63, 13, 0, 0x2F00);
    fill_rect(19, 10, 62, 12, 0x2000);
    if (italian) {
        write_text(21, 10, "Setup Completo ! Ora puoi premere  ENTER ", 0x2F00);
        write_text(21, 11, "per confermare o premere ESC per rifare.", 0x2F00);
        write_text(21, 12, "I settaggi saranno salvati in CONFIG.OSC.", 0x2F00);
    } else {
        write_text(21, 10, "Setup Complete ! Now you can press ENTER ", 0x2F00);
        write_text(21, 11, "to accept values or press ESC to restart.", 0x2F00);
        write_text(19, 12, "All values will be saved in CONFIG.OSC file.", 0x2F00);
    }
    for (;;) {
        uint16_t key = setup::read_key();
        if (key == kKeyEsc) {
            restore_screen(setup_state().saved_screen);
            return;
        }
        if (key == kKeyEnter) {
            save_configuration();
            quit_setup();
        }
    }
}
