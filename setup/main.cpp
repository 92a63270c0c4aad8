// The setup program: kelmid_main on the host core, shown by the terminal face.
#include "host/host.h"
#include "setup/setup.h"

int main(int argc, char** argv) {
    return host_run("kelmid", kelmid_main, argc, argv);
}
