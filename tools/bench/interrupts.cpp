// Interrupts end a run in good order: the handler only notes the signal;
// the command's loop sees it between two steps and ends its flight there.
#include <signal.h>

#include <csignal>

#include "bench.h"

namespace bench {

namespace {

volatile std::sig_atomic_t received = 0;

extern "C" void note_interrupt(int signal) { received = signal; }

}  // namespace

void catch_interrupts() {
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    // The first interrupt is noted; a second one, when ending in good order
    // takes too long for the user, ends the process the usual way.
    action.sa_flags = SA_RESETHAND;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int interrupt_signal() { return received; }

const char* signal_name(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

}  // namespace bench
