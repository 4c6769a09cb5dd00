// The hour meter's data file, "KALVODER.DAT" in the current directory: five
// little-endian signed 32-bit integers, 20 bytes, no header, in the order
// thousands, hundreds, tens, units, tenths-drum ticks.
//
// Every file step goes through a table of routines: the gauge uses the C
// library's buffered files and the system's temporary names and file move; a
// test can put steps of its own in between to stop a save at any point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/win32.h"

inline constexpr const char* kHourMeterFileName = "KALVODER.DAT";
// A save writes the new reading to a file of its own first, named by the
// system so that two panels on one directory never share one (KALxxxx.TMP),
// in the same directory, so that the move over the data file is a rename
// within one file system.
inline constexpr const char* kHourMeterTempDirectory = ".";
inline constexpr const char* kHourMeterTempPrefix = "KAL";

inline constexpr int kHourMeterValueCount = 5;
inline constexpr size_t kHourMeterFileBytes = kHourMeterValueCount * 4;

struct HOUR_METER_FILE_STEPS {
    FILE* (*open)(const char* name, const char* mode);
    size_t (*read)(void* buffer, size_t size, size_t count, FILE* file);
    int (*error)(FILE* file);
    size_t (*write)(const void* buffer, size_t size, size_t count, FILE* file);
    int (*close)(FILE* file);
    UINT(WINAPI* temp_name)(LPCSTR directory, LPCSTR prefix, UINT unique, LPSTR name);
    BOOL(WINAPI* move)(LPCSTR existing, LPCSTR replacement, DWORD flags);
    BOOL(WINAPI* remove)(LPCSTR name);
};

// fopen, fread, ferror, fwrite, fclose, GetTempFileNameA, MoveFileExA,
// DeleteFileA.
extern const HOUR_METER_FILE_STEPS kStandardFileSteps;

enum class HourMeterFileState {
    Read,        // the values are the file's
    Missing,     // there is no data file (the values are untouched)
    Unreadable,  // a file is there but could not be opened or read (untouched)
};

// Reads the data file into `values`. A value that cannot be read whole is -1,
// and so is every one after it: the file has ended. `exact` tells whether the
// file held exactly the 20 bytes of the reading, no fewer and no more. Only a
// file the system says does not exist is Missing; any other failure (a read
// error, a file locked by someone else) is Unreadable, so that a passing fault
// is never mistaken for a new installation.
HourMeterFileState read_hour_meter_file(const HOUR_METER_FILE_STEPS& steps, int32_t values[kHourMeterValueCount],
                                        bool* exact);

// True when the data file does not exist (and only then: a file that is there
// but cannot be opened is not missing).
bool hour_meter_file_missing(const HOUR_METER_FILE_STEPS& steps);

// Writes the reading to a new temporary file and moves it over the data file
// in one step, so the data file holds either the old reading or the new one
// whenever the save stops. True when the data file holds the new reading;
// when false the data file is as it was and no temporary file is left.
bool write_hour_meter_file(const HOUR_METER_FILE_STEPS& steps, const int32_t values[kHourMeterValueCount]);
