// The analyzer program: vantori_main on the host core and its faces.
#include "analyzer/control/startup.h"
#include "host/host.h"

int main(int argc, char** argv) {
    return host_run("vantori", vantori_main, argc, argv);
}
