// The hour meter's data file, read from any bytes: five values, the ones the
// file does not hold whole -1, and `exact` only for exactly 20 bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hour_meter_file.h"

namespace {

const uint8_t* input;
size_t input_size;

FILE* open_input(const char*, const char*) { return fmemopen(const_cast<uint8_t*>(input), input_size, "rb"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    input = data;
    input_size = size;
    HOUR_METER_FILE_STEPS steps = kStandardFileSteps;
    steps.open = open_input;
    int32_t values[kHourMeterValueCount];
    bool exact = true;
    if (size == 0) return 0;  // fmemopen needs a byte; the empty file has a test of its own
    const size_t held = size;
    if (read_hour_meter_file(steps, values, &exact) != HourMeterFileState::Read) abort();
    for (int i = 0; i < kHourMeterValueCount; ++i) {
        const size_t end = 4 * size_t(i) + 4;
        int32_t expected = -1;
        if (held >= end) {
            uint32_t word = 0;
            for (int b = 3; b >= 0; --b) word = word << 8 | data[end - 4 + b];
            expected = static_cast<int32_t>(word);
        }
        if (values[i] != expected) abort();
    }
    if (exact != (held == kHourMeterFileBytes)) abort();
    return 0;
}
