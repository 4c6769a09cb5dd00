// Gauge sounds: short wave images from the module's own resources, played
// through DirectSound from static buffers written once at set-up.
//
// Each module that links this library has its own copy of its state: its own
// DirectSound device, its own module handle for resource lookups, its own
// sound list. A switch gauge calls InitGaugeSound from its install routine,
// PlayGaugeSound from its mouse handlers and CloseGaugeSound from its kill
// routine. Every call fails silently: a sound that cannot be made is simply
// not heard, and the gauge works on without it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dsound.h"

struct SOUND_BUFFER_SET;

#pragma pack(push, 4)

// One entry of a gauge's sound list. The entry's address doubles as the
// resource name, so `name` must stay the first field.
struct GAUGE_SOUND {
    char name[32];
    SOUND_BUFFER_SET* object;  // null before set-up, after teardown, or when the sound could not be made
};

#pragma pack(pop)

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
static_assert(sizeof(GAUGE_SOUND) == 36);
static_assert(offsetof(GAUGE_SOUND, object) == 32);
#endif

// `sound_list` is a null-terminated array of entry pointers.
void InitGaugeSound(GAUGE_SOUND** sound_list, HINSTANCE module);
void CloseGaugeSound(GAUGE_SOUND** sound_list);

// 1 when a buffer started playing. Bit 0 of `flags` (DSBPLAY_LOOPING) loops,
// which only a sound with a single buffer may do.
BOOL PlayGaugeSound(GAUGE_SOUND* sound, DWORD flags);
// 1 when the entry has a buffer set (every buffer is stopped and rewound).
BOOL StopGaugeSound(GAUGE_SOUND* sound);

// These reach the buffer that the next play would use. Pan in DirectSound
// units (-10000 left .. 10000 right), volume in hundredths of a decibel
// (-10000 .. 0), frequency in samples a second (100 .. 100000); values
// outside are clamped.
void SetGaugeSoundPan(GAUGE_SOUND* sound, LONG pan);
void SetGaugeSoundVolume(GAUGE_SOUND* sound, LONG volume);
void SetGaugeSoundFrequency(GAUGE_SOUND* sound, DWORD frequency);
