// A host without display or keyboard: wall clock, standard streams of the process.
#include "host/host.h"
#include "host/machine_options.h"
#include "pc/pc.h"

int host_run(const char* program_name, void (*entry)(), int argc, char** argv) {
    (void)program_name;
    (void)argc;
    (void)argv;
    pc::machine_reset(machine_config_from_environment(), pc::HostHooks{});
    return pc::run_program(entry);
}
