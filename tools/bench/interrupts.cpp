// Interrupts end a run in good order: the handler only notes the signal;
// the command's loop sees it between two steps and ends its flight there.
#include <signal.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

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

int finish_exit_code(int exit_code) {
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "wexa-bench: the standard output could not be written (" << std::strerror(errno)
                  << "): the transcript is not whole\n";
        if (exit_code == 0) exit_code = kFailedExitCode;
    }
    return exit_code;
}

const char* signal_name(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

}  // namespace bench
