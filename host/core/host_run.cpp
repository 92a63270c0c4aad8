// The run sequence of a real run, the same on every face: the host's own options (--help,
// --version, refusals: status 2 before anything starts), the machine's test options from
// the environment (status 2), the sound files (status 2), the ending signals, the choice of
// face and its opening, the recording, the program, and everything given back in the
// reverse order.
//
// The face: the one the options ask for (--window, --terminal, or a face the options ask
// for without naming it); otherwise the first usable one of the executable's list that
// opens, in list order.  A face that cannot open ends the run with its status, or lets the
// program run without a face (status 1 at its first frame) where its status is 0; when no
// face is usable at all, the first of the list is tried for its answer, and where the
// executable can show in a terminal the answer says how.
#include <cstdio>
#include <string>

#include "host/audio/sound_files.h"
#include "host/core/core.h"
#include "host/core/end_signals.h"
#include "host/core/live_video.h"
#include "host/core/machine_options.h"
#include "host/core/recording.h"
#include "host/core/text_screen.h"
#include "host/host.h"

namespace {

const FaceDriver* asked_face(const HostOptions& options) {
    const FaceDriver* asked = nullptr;
    for (int i = 0; i < kHostTable.face_count; ++i) {
        const FaceDriver* f = kHostTable.faces[i];
        if (f->asked != nullptr && f->asked(options))
            return f;
        if (!options.face.empty() && options.face == f->name)
            asked = f;
    }
    return asked;
}

// Opens the face the run shows on; null with open's answer when none opened (*none_usable
// when no face could show here at all).
const FaceDriver* open_face(const HostRun& run, pc::MachineConfig* config, FaceOpen* answer,
                            bool* none_usable) {
    *none_usable = false;
    if (const FaceDriver* asked = asked_face(run.options)) {
        *answer = asked->open(run, config);
        return answer->shown ? asked : nullptr;
    }
    bool tried = false;
    for (int i = 0; i < kHostTable.face_count; ++i) {
        const FaceDriver* f = kHostTable.faces[i];
        if (f->usable == nullptr || !f->usable(run))
            continue;  // a face only the options ask for, or one that cannot show here
        FaceOpen opened = f->open(run, config);
        if (opened.shown) {
            *answer = opened;
            return f;
        }
        if (!tried)
            *answer = opened;  // the first face's answer stands when none opens
        tried = true;
    }
    if (!tried && kHostTable.face_count > 0) {
        *none_usable = true;
        *answer = kHostTable.faces[0]->open(run, config);
    }
    return answer->shown ? kHostTable.faces[0] : nullptr;
}

// Without a display and a terminal: how to run where there is no display.
const char* terminal_hint() {
    for (int i = 0; i < kHostTable.face_count; ++i) {
        if (std::string(kHostTable.faces[i]->name) == "terminal")
            return "to run it without a display, start it from a terminal with --terminal";
    }
    return "";
}

const FaceDriver* g_face = nullptr;

void wake_face() {
    if (g_face != nullptr && g_face->wake != nullptr)
        g_face->wake();
}

void abandon_face() {
    if (g_face != nullptr && g_face->abandon != nullptr)
        g_face->abandon();
}

}  // namespace

int host_run(const char* program_name, void (*entry)(), int argc, char** argv) {
    const HostProgram program{program_name, entry, kHostTable.kind};
    int status = 0;
    if (!host_options_let_run(program.kind, program_name, argc, argv, &status))
        return status;
    pc::MachineConfig config;
    card_wiring_from_config_file(&config);
    if (!machine_config_from_environment(program_name, &config))
        return kBadMachineOptionStatus;
    const HostRun run{program, host_options(argc, argv)};
    const bool records = program.kind == ProgramKind::graphics;
    if (records && run.options.sources.list)
        return recording_list_sources(program_name, run.options.sources);
    if (records && !recording_open_files(program_name, run.options.files, &status))
        return status;
    const bool live_video =
        records && !run.options.video.path.empty() && run.options.files.play.empty();
    if (live_video && !live_video_open(program_name, run.options.video)) {
        recording_close_files();
        return kBadHostOptionStatus;
    }

    end_signals_start(wake_face, abandon_face);
    FaceOpen opened;
    bool none_usable = false;
    const FaceDriver* face = open_face(run, &config, &opened, &none_usable);
    if (face == nullptr && opened.status != 0) {
        end_signals_stop();
        recording_close_files();
        return opened.status;
    }
    g_face = face;
    CoreServices services;
    services.take_signal = end_signals_take;
    const bool real_clock = face != nullptr && face->now_ns != nullptr;
    if (records && real_clock) {
        recording_start(program_name, run.options.sources, face->set_title);
        services.follow_card = recording_follow_card;
        services.set_still = recording_set_still;
        services.step_source = recording_step_source;
    } else if (records) {
        services.follow_card = recording_follow_files;
    }
    if (live_video && real_clock) {
        services.follow_pictures = live_video_follow;
        services.next_picture_ns = live_video_next_ns;
    }
    core_attach(program, face, config, services, opened.reason.c_str(),
                none_usable ? terminal_hint() : "");
    status = core_run_program();

    if (face != nullptr && face->exit_text)
        print_text_screen();
    bool finished = !live_video || live_video_close();
    // A played file that did not read whole (said where it was met) fails the run too.
    finished = !player_faulted() && finished;
    if (services.set_still != nullptr)
        recording_close_all();
    if (face != nullptr && face->close != nullptr)
        finished = face->close() && finished;
    g_face = nullptr;
    end_signals_stop();
    recording_close_files();
    if ((face == nullptr || !finished) && status == 0)
        status = 1;
    return status;
}
