// What the native file stand-ins tell the host and its tests, and how tests
// make the gauges' file calls fail. Gauges never include this header.
//
// Native gauge modules are linked so that their C library file calls (fopen,
// fread, ferror, fwrite, fclose) come here first and then go on to the C
// library: a fault on a state file (one the system could not open, read or
// write) is reported with platform_report_state_fault(), naming the file and
// the reason, while the gauge sees the same failure it would see on Windows.
// A file that does not exist, opened for reading, is no fault: that is how a
// gauge learns that it must make its file.
#pragma once

#include <cstdint>

#if !defined(_WIN32)
extern "C" {
// Successful MoveFileExA calls since the process started: each is one file
// written into place (the hour meter saves this way).
uint64_t platform_file_moves();

// Whether a MoveFileExA with MOVEFILE_WRITE_THROUGH waits until the file and
// its new name are on the disk (on by default). A host flying far faster than
// real time (a recorded flight replayed as fast as possible) turns it off:
// the hour meter then saves hundreds of times a second of wall time, and
// waiting for the disk each time would be most of the run. The files are
// still put in place in one step; platform_sync_state_directory() then puts
// everything on the disk once, at the end.
void platform_set_write_through(int on);
// Writes every file of the state directory, and the directory itself, to the
// disk; returns the number of files written.
unsigned platform_sync_state_directory();

// The gauges' file calls a test can make fail.
enum : uint32_t {
    PLATFORM_FILE_OPEN_READ = 1,
    PLATFORM_FILE_OPEN_WRITE = 2,
    PLATFORM_FILE_READ = 4,
    PLATFORM_FILE_WRITE = 8,
    PLATFORM_FILE_CLOSE = 16,  // a write stream's close, where its buffer reaches the disk
    PLATFORM_FILE_TEMP_NAME = 32,  // GetTempFileNameA making its file
    PLATFORM_FILE_MOVE = 64,       // MoveFileExA, by the name moved over
};
// From now on the calls in `calls` on a file whose name (without its
// directory) matches the shell pattern `pattern` fail with the system error
// `error` (an errno value), until platform_files_reset_faults().
void platform_files_fail(const char* pattern, uint32_t calls, int error);
void platform_files_reset_faults();

// Removes what saves cut short by a crash left in the state directory: the
// system-named temporary files (<prefix><hex>.TMP) and the settings store's
// "registry.reg.tmp-<process>". Only for a host that holds the directory for
// itself, since another host's save in progress looks the same. Returns the
// number of files removed.
unsigned platform_remove_leftover_temporary_files();
}
#endif
