// Reading and saving the hour meter's data file.
#include "hour_meter_file.h"

#include <cerrno>

const HOUR_METER_FILE_STEPS kStandardFileSteps = {
    .open = fopen,
    .read = fread,
    .error = ferror,
    .write = fwrite,
    .close = fclose,
    .temp_name = GetTempFileNameA,
    .move = MoveFileExA,
    .remove = DeleteFileA,
};

namespace {

int32_t decode(const unsigned char* bytes) {
    const uint32_t word = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                          uint32_t(bytes[3]) << 24;
    return static_cast<int32_t>(word);
}

void encode(int32_t value, unsigned char* bytes) {
    const uint32_t word = static_cast<uint32_t>(value);
    bytes[0] = static_cast<unsigned char>(word);
    bytes[1] = static_cast<unsigned char>(word >> 8);
    bytes[2] = static_cast<unsigned char>(word >> 16);
    bytes[3] = static_cast<unsigned char>(word >> 24);
}

}  // namespace

HourMeterFileState read_hour_meter_file(const HOUR_METER_FILE_STEPS& steps, int32_t values[kHourMeterValueCount],
                                        bool* exact) {
    errno = 0;
    FILE* file = steps.open(kHourMeterFileName, "rb");
    if (file == nullptr) return errno == ENOENT ? HourMeterFileState::Missing : HourMeterFileState::Unreadable;
    int32_t read[kHourMeterValueCount];
    bool whole = true;
    for (int i = 0; i < kHourMeterValueCount; ++i) {
        unsigned char bytes[4];
        // Once one value comes up short the file has ended: the rest are -1.
        whole = whole && steps.read(bytes, 1, 4, file) == 4;
        read[i] = whole ? decode(bytes) : -1;
    }
    unsigned char extra;
    const bool ends_there = whole && steps.read(&extra, 1, 1, file) == 0;
    // A read that failed is not the end of a short file: nothing was read.
    const bool readable = steps.error(file) == 0;
    steps.close(file);
    if (!readable) return HourMeterFileState::Unreadable;
    for (int i = 0; i < kHourMeterValueCount; ++i) values[i] = read[i];
    *exact = ends_there;
    return HourMeterFileState::Read;
}

bool hour_meter_file_missing(const HOUR_METER_FILE_STEPS& steps) {
    errno = 0;
    FILE* file = steps.open(kHourMeterFileName, "rb");
    if (file == nullptr) return errno == ENOENT;
    steps.close(file);
    return false;
}

bool write_hour_meter_file(const HOUR_METER_FILE_STEPS& steps, const int32_t values[kHourMeterValueCount]) {
    unsigned char bytes[kHourMeterFileBytes];
    for (int i = 0; i < kHourMeterValueCount; ++i) encode(values[i], bytes + 4 * i);

    // The system makes the temporary file, empty, under a name no one else
    // holds; from here on it is ours to fill or remove.
    char temporary[MAX_PATH];
    if (steps.temp_name(kHourMeterTempDirectory, kHourMeterTempPrefix, 0, temporary) == 0) return false;
    FILE* file = steps.open(temporary, "wb");
    if (file == nullptr) {
        steps.remove(temporary);
        return false;
    }
    const bool written = steps.write(bytes, 1, sizeof bytes, file) == sizeof bytes;
    // Closing flushes the buffer: a full disk shows up here.
    const bool closed = steps.close(file) == 0;
    if (written && closed && steps.move(temporary, kHourMeterFileName, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    steps.remove(temporary);
    return false;
}
