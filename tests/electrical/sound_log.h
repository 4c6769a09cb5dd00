// Reading the simulated sound system's call log in tests.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/dsound_control.h"
#include "platform/native.h"

namespace sound_log {

inline std::vector<SoundCallRecord> calls(SoundCall call) {
    std::vector<SoundCallRecord> out;
    for (const auto& record : platform_sound_calls()) {
        if (record.call == call) out.push_back(record);
    }
    return out;
}

inline std::vector<SoundCallRecord> calls_since(size_t mark) {
    const auto all = platform_sound_calls();
    return std::vector<SoundCallRecord>(all.begin() + std::min(mark, all.size()), all.end());
}

inline size_t mark() { return platform_sound_calls().size(); }

// Plays that started a buffer.
inline int successful_plays() {
    int count = 0;
    for (const auto& record : calls(SoundCall::Play)) count += SUCCEEDED(record.result) ? 1 : 0;
    return count;
}

// Buffers made (created or duplicated), in order.
inline std::vector<int> made_buffers() {
    std::vector<int> out;
    for (const auto& record : platform_sound_calls()) {
        if ((record.call == SoundCall::CreateSoundBuffer || record.call == SoundCall::DuplicateSoundBuffer) &&
            SUCCEEDED(record.result)) {
            out.push_back(record.buffer);
        }
    }
    return out;
}

// Lets every sound that is playing run out (a click lasts about 20 ms).
inline void let_sounds_finish() { platform_advance_time(1.0); }

}  // namespace sound_log
