// What the host tells the native platform stand-ins, and only the host: where
// the flight's persistent state lives, and how much simulated time has passed.
// Gauges never include this header.
#pragma once

#include <cstdint>

#if !defined(_WIN32)
extern "C" {
// The directory of everything a flight keeps for the next one (the registry
// store, for one). Defaults to the current directory.
void platform_set_state_directory(const char* path);
const char* platform_state_directory();

// Simulated time: the host moves it on by each cycle's length. Stand-ins that
// act over time (a sound that plays for its length) read it.
void platform_advance_time(double seconds);
double platform_time_seconds();
}
#endif
