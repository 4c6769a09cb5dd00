// What the native file stand-ins tell the host and its tests: how many files
// they have moved into place. Gauges never include this header.
#pragma once

#include <cstdint>

#if !defined(_WIN32)
extern "C" {
// Successful MoveFileExA calls since the process started: each is one file
// written into place (the hour meter saves this way).
uint64_t platform_file_moves();
}
#endif
