// A libjack.so.0 for the tests, found first on LD_LIBRARY_PATH, in front of the real one:
// every call the analyzer makes goes through to the real library, except that a client
// whose server ended never comes back from jack_client_close.  libjack's own close does
// that now and then: it cancels the client's notification thread, which may hold a lock
// the close then waits for.  Here it happens every time, so that a test shows whether the
// analyzer ever closes such a client.
#include <dlfcn.h>
#include <jack/jack.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

void* real_library() {
    static void* handle = dlopen(OSTREVAN_REAL_LIBJACK, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        std::abort();
    return handle;
}

template <typename Function>
Function real(Function, const char* name) {
    void* symbol = dlsym(real_library(), name);
    if (symbol == nullptr)
        std::abort();
    return reinterpret_cast<Function>(symbol);
}

// The server's end told to the program, for each client that asked.
struct Shutdown {
    std::atomic<jack_client_t*> client{nullptr};
    JackInfoShutdownCallback callback = nullptr;
    void* arg = nullptr;
    std::atomic<bool> ended{false};
};
constexpr int kClients = 64;
Shutdown g_shutdowns[kClients];

void on_shutdown(jack_status_t code, const char* reason, void* arg) {
    auto* s = static_cast<Shutdown*>(arg);
    s->ended.store(true);
    s->callback(code, reason, s->arg);
}

bool server_ended(jack_client_t* client) {
    for (Shutdown& s : g_shutdowns) {
        if (s.client.load() == client && s.ended.load())
            return true;
    }
    return false;
}

}  // namespace

// NOLINTBEGIN(readability-identifier-naming): libjack's own names and types
extern "C" {

jack_client_t* jack_client_open(const char* name, jack_options_t options, jack_status_t* status,
                                ...) {
    return real(&jack_client_open, "jack_client_open")(name, options, status);
}

int jack_client_close(jack_client_t* client) {
    if (server_ended(client)) {
        for (;;)
            pause();
    }
    for (Shutdown& s : g_shutdowns) {
        jack_client_t* mine = client;
        s.client.compare_exchange_strong(mine, nullptr);
    }
    return real(&jack_client_close, "jack_client_close")(client);
}

void jack_on_info_shutdown(jack_client_t* client, JackInfoShutdownCallback callback, void* arg) {
    // A client that asks is a new one, also where an ended client was before.
    for (Shutdown& s : g_shutdowns) {
        jack_client_t* mine = client;
        s.client.compare_exchange_strong(mine, nullptr);
    }
    for (Shutdown& s : g_shutdowns) {
        jack_client_t* none = nullptr;
        if (s.client.compare_exchange_strong(none, client)) {
            s.callback = callback;
            s.arg = arg;
            s.ended.store(false);
            real(&jack_on_info_shutdown, "jack_on_info_shutdown")(client, on_shutdown, &s);
            return;
        }
    }
    std::abort();
}

int jack_activate(jack_client_t* client) {
    return real(&jack_activate, "jack_activate")(client);
}
int jack_deactivate(jack_client_t* client) {
    return real(&jack_deactivate, "jack_deactivate")(client);
}
int jack_connect(jack_client_t* client, const char* source, const char* destination) {
    return real(&jack_connect, "jack_connect")(client, source, destination);
}
void jack_free(void* pointer) {
    real(&jack_free, "jack_free")(pointer);
}
const char** jack_get_ports(jack_client_t* client, const char* name, const char* type,
                            unsigned long flags) {
    return real(&jack_get_ports, "jack_get_ports")(client, name, type, flags);
}
jack_nframes_t jack_get_sample_rate(jack_client_t* client) {
    return real(&jack_get_sample_rate, "jack_get_sample_rate")(client);
}
jack_port_t* jack_port_by_name(jack_client_t* client, const char* name) {
    return real(&jack_port_by_name, "jack_port_by_name")(client, name);
}
int jack_port_disconnect(jack_client_t* client, jack_port_t* port) {
    return real(&jack_port_disconnect, "jack_port_disconnect")(client, port);
}
int jack_port_flags(const jack_port_t* port) {
    return real(&jack_port_flags, "jack_port_flags")(port);
}
const char** jack_port_get_all_connections(const jack_client_t* client, const jack_port_t* port) {
    return real(&jack_port_get_all_connections, "jack_port_get_all_connections")(client, port);
}
void* jack_port_get_buffer(jack_port_t* port, jack_nframes_t frames) {
    return real(&jack_port_get_buffer, "jack_port_get_buffer")(port, frames);
}
const char* jack_port_name(const jack_port_t* port) {
    return real(&jack_port_name, "jack_port_name")(port);
}
jack_port_t* jack_port_register(jack_client_t* client, const char* name, const char* type,
                                unsigned long flags, unsigned long buffer_size) {
    return real(&jack_port_register, "jack_port_register")(client, name, type, flags, buffer_size);
}
void jack_set_error_function(void (*function)(const char*)) {
    real(&jack_set_error_function, "jack_set_error_function")(function);
}
void jack_set_info_function(void (*function)(const char*)) {
    real(&jack_set_info_function, "jack_set_info_function")(function);
}
int jack_set_port_connect_callback(jack_client_t* client, JackPortConnectCallback callback,
                                   void* arg) {
    return real(&jack_set_port_connect_callback, "jack_set_port_connect_callback")(client, callback,
                                                                                   arg);
}
int jack_set_port_registration_callback(jack_client_t* client,
                                        JackPortRegistrationCallback callback, void* arg) {
    return real(&jack_set_port_registration_callback, "jack_set_port_registration_callback")(
        client, callback, arg);
}
int jack_set_process_callback(jack_client_t* client, JackProcessCallback callback, void* arg) {
    return real(&jack_set_process_callback, "jack_set_process_callback")(client, callback, arg);
}
int jack_set_sample_rate_callback(jack_client_t* client, JackSampleRateCallback callback,
                                  void* arg) {
    return real(&jack_set_sample_rate_callback, "jack_set_sample_rate_callback")(client, callback,
                                                                                 arg);
}

}  // extern "C"
// NOLINTEND(readability-identifier-naming)
