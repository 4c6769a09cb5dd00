// The inner working of the gauge sound library: its buffer sets and the
// steps from a wave resource to a playing buffer. The gauges use only
// gauge_sound.h; the library's own tests reach in here.
#pragma once

#include "gauge_sound/gauge_sound.h"

#pragma pack(push, 4)

// One sound loaded into DirectSound, from the local heap, zero-filled:
// 16 bytes and one interface pointer per buffer.
struct SOUND_BUFFER_SET {
    const BYTE* data;  // the samples inside the module's resource image; not owned
    DWORD size;        // sample bytes
    int32_t count;     // buffers, at least 1
    int32_t current;   // the buffer the next play tries first
    LPDIRECTSOUNDBUFFER buffers[];  // each holds one reference owned by the set, or is null
};

#pragma pack(pop)

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
static_assert(offsetof(SOUND_BUFFER_SET, buffers) == 16);
#endif

// The buffer flags of every sound: static, 3D, frequency, pan and volume
// controls, accurate play position.
inline constexpr DWORD kGaugeSoundBufferFlags = DSBCAPS_STATIC | DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY |
                                                DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
static_assert(kGaugeSoundBufferFlags == 0x000100F2);

SOUND_BUFFER_SET* CreateBufferSet(LPDIRECTSOUND device, LPCSTR name, int32_t count);
void DestroyBufferSet(SOUND_BUFFER_SET* set);
BOOL PlayBufferSet(SOUND_BUFFER_SET* set, DWORD flags);
BOOL StopBufferSet(SOUND_BUFFER_SET* set);
LPDIRECTSOUNDBUFFER NextFreeBuffer(SOUND_BUFFER_SET* set);
LPDIRECTSOUNDBUFFER LoadBufferFromResource(LPDIRECTSOUND device, LPCSTR name);
BOOL RefillBufferFromResource(LPDIRECTSOUNDBUFFER buffer, LPCSTR name);
// Each out argument may be null. `image_size` bounds the walk over the
// image's chunks: a chunk that runs past it fails the parse.
BOOL FindWaveResource(HINSTANCE module, LPCSTR name, LPWAVEFORMATEX* format, LPBYTE* data, DWORD* size);
BOOL ParseWaveImage(const BYTE* image, DWORD image_size, LPWAVEFORMATEX* format, LPBYTE* data, DWORD* size);
BOOL WriteSoundBuffer(LPDIRECTSOUNDBUFFER buffer, const BYTE* source, DWORD count);

// The module's device, or null without one.
LPDIRECTSOUND GaugeSoundDevice();
