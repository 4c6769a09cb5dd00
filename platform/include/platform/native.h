// What the host tells the platform, and only the host: where the flight's
// persistent state lives, and how much simulated time has passed. Gauges
// never include this header. Elsewhere than Windows the platform is our
// stand-ins; on Windows the gauges call the system, and only the state
// directory's settings store needs the host's help (see platform_load_state).
#pragma once

#include <cstdint>

extern "C" {
// The directory of everything a flight keeps for the next one (the registry
// store, for one). Defaults to the current directory.
void platform_set_state_directory(const char* path);
const char* platform_state_directory();

// Simulated time: the host moves it on by each cycle's length. Stand-ins that
// act over time (a sound that plays for its length) read it.
void platform_advance_time(double seconds);
double platform_time_seconds();

// A state file the stand-ins could not read or write (the settings store, the
// hour meter's file). The gauge itself stays silent, as it does on Windows;
// the host reports each fault on the terminal and ends the run with an error.
// `message` names the file and the reason.
void platform_report_state_fault(const char* message);
// Faults reported since the process started, oldest first; the host reads
// them after each cycle from `platform_state_fault(first_unread)` on.
uint64_t platform_state_fault_count();
const char* platform_state_fault(uint64_t index);

// The radios' settings store between the state directory and the registry.
// On Windows the gauges keep their settings in the system's registry; the
// host loads the state directory's registry.reg into a private key of its own
// that stands in for HKEY_CURRENT_USER while it runs (platform_load_state,
// once, after platform_set_state_directory), and writes that key back to
// registry.reg whenever it changed (platform_save_state, after every cycle
// and at the end). The stand-ins elsewhere keep the file themselves at every
// change: there both do nothing.
void platform_load_state(void);
void platform_save_state(void);
}
