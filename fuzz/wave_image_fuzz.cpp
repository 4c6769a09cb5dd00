// Wave images as the sound library reads them: any bytes, in a buffer of
// exactly their size, so that a read past the image is a finding. What the
// parse hands on (the format DirectSound reads whole, the samples) is read
// here in full.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gauge_sound/buffer_set.h"

namespace {
constexpr size_t kFormatBytesRead = 18;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<BYTE[]> image(new BYTE[size ? size : 1]);
    if (size) std::memcpy(image.get(), data, size);
    LPWAVEFORMATEX format = nullptr;
    LPBYTE samples = nullptr;
    DWORD sample_bytes = 0;
    const BOOL found = ParseWaveImage(image.get(), static_cast<DWORD>(size), &format, &samples, &sample_bytes);
    unsigned sum = 0;
    if (format != nullptr) {
        BYTE copy[kFormatBytesRead];
        std::memcpy(copy, format, sizeof copy);
        sum += copy[0] + copy[17];
    }
    if (samples != nullptr) {
        for (DWORD i = 0; i < sample_bytes; ++i) sum += samples[i];
    }
    if (found && (format == nullptr || samples == nullptr)) abort();
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
