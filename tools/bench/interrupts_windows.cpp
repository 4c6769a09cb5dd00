// Interrupts on Windows: Ctrl-C and Ctrl-Break at the console, and closing
// the console window, end a run in good order as SIGINT, SIGTERM and SIGHUP
// do on Linux. The handler only notes the signal; the command's loop sees it.
#include <windows.h>

#include <csignal>
#include <io.h>
#include <fcntl.h>
#include <cstdio>

#include "bench.h"

namespace bench {

namespace {

// Windows has no SIGHUP; closing the console window stands for it.
constexpr int kConsoleClosed = 1;

volatile LONG received = 0;

BOOL WINAPI note_interrupt(DWORD event) {
    const LONG signal = event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGTERM : kConsoleClosed;
    // The first interrupt is noted; a second one ends the process the usual way.
    return InterlockedCompareExchange(&received, signal, 0) == 0;
}

// Before main: the transcript and the records go out byte for byte, with the
// same line ends as on Linux, and a module that cannot be loaded is reported
// on the terminal, never in a dialog box that would hold a headless run.
struct ConsoleSetUp {
    ConsoleSetUp() {
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    }
} console_set_up;

}  // namespace

void catch_interrupts() { SetConsoleCtrlHandler(note_interrupt, TRUE); }

int interrupt_signal() { return static_cast<int>(received); }

const char* signal_name(int signal) {
    switch (signal) {
        case SIGINT: return "Ctrl-C";
        case SIGTERM: return "Ctrl-Break";
        case kConsoleClosed: return "the console's closing";
        default: return "a signal";
    }
}

}  // namespace bench
