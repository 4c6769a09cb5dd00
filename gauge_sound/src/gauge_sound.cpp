// Gauge sounds through DirectSound.
//
// Reads:  RIFF/WAVE images stored as RCDATA resources of the calling module.
// Drives: one DirectSound device per module, and per sound one or more
//         static buffers that hold the samples and play them from memory.
//
// The samples are copied into the buffers once, at set-up (and again only
// when Windows has taken a buffer away), so a play is a status query and a
// Play call: no allocation, no resource access.
#include <cstring>

#include "gauge_sound/buffer_set.h"

// The buffer description is DirectSound's first, 20-byte one.
#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
static_assert(sizeof(DSBUFFERDESC) == 20);
#endif

namespace {

// The module's own state; each module linking the library has a copy.
LPDIRECTSOUND device = nullptr;
HINSTANCE module_handle = nullptr;
// Where the load step receives each buffer's 3D interface. Nothing uses it,
// and a reference kept here would keep the buffer alive after the set let
// go of it, so it is handed back at once.
void* buffer_3d = nullptr;
// The list whose sounds the device carries, for a second set-up that comes
// without a teardown.
GAUGE_SOUND** loaded_list = nullptr;

DWORD little_endian_word(const BYTE* at) {
    return DWORD(at[0]) | DWORD(at[1]) << 8 | DWORD(at[2]) << 16 | DWORD(at[3]) << 24;
}

bool has_tag(const BYTE* at, const char* tag) { return std::memcmp(at, tag, 4) == 0; }

size_t buffer_set_bytes(int32_t count) {
    return offsetof(SOUND_BUFFER_SET, buffers) + sizeof(LPDIRECTSOUNDBUFFER) * size_t(count);
}

// A format chunk shorter than this lacks the PCM fields up to the block
// alignment that DirectSound needs.
constexpr DWORD kMinimumFormatBytes = 14;
// What DirectSound reads through the format pointer: the whole WAVEFORMATEX,
// its extra-size word included. A shorter chunk (16 bytes is the common
// plain-PCM size) is fine while the image goes on past it, as it does when a
// "data" or any other chunk follows; one that ends the image would have
// DirectSound read beyond the resource.
constexpr DWORD kFormatBytesRead = 18;

// The ranges a setting is clamped to, those of the first DirectSound
// versions (later ones accept higher frequencies).
constexpr LONG kPanLeft = -10000;
constexpr LONG kPanRight = 10000;
constexpr LONG kVolumeSilent = -10000;
constexpr LONG kVolumeFull = 0;
constexpr DWORD kLowestFrequency = 100;
constexpr DWORD kHighestFrequency = 100000;

}  // namespace

LPDIRECTSOUND GaugeSoundDevice() { return device; }

// ---------------------------------------------------------------- wave images

BOOL ParseWaveImage(const BYTE* image, DWORD image_size, LPWAVEFORMATEX* format, LPBYTE* data, DWORD* size) {
    if (format) *format = nullptr;
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (image == nullptr || image_size < 12) return FALSE;
    if (!has_tag(image, "RIFF") || !has_tag(image + 8, "WAVE")) return FALSE;

    // Chunk lengths come from the image; the walk stays inside both the RIFF
    // length and the resource itself, so a damaged length cannot lead it
    // past the end of the resource.
    const uint64_t riff_end = 8 + uint64_t(little_endian_word(image + 4));
    uint64_t at = 12;
    while (at < riff_end) {
        if (at + 8 > image_size) return FALSE;
        const BYTE* chunk = image + at;
        const DWORD length = little_endian_word(chunk + 4);
        if (at + 8 + length > image_size) return FALSE;
        BYTE* body = const_cast<BYTE*>(chunk + 8);

        if (has_tag(chunk, "fmt ")) {
            if (format && *format == nullptr) {
                if (length < kMinimumFormatBytes) return FALSE;
                if (at + 8 + kFormatBytesRead > image_size) return FALSE;
                *format = reinterpret_cast<LPWAVEFORMATEX>(body);
                if ((!data || *data) && (!size || *size)) return TRUE;
            }
        } else if (has_tag(chunk, "data")) {
            if ((data && *data == nullptr) || (size && *size == 0)) {
                if (data) *data = body;
                if (size) *size = length;
                if (!format || *format) return TRUE;
            }
        }
        // Chunks are padded to an even length.
        at += 8 + uint64_t(length) + (length & 1);
    }
    return FALSE;
}

BOOL FindWaveResource(HINSTANCE module, LPCSTR name, LPWAVEFORMATEX* format, LPBYTE* data, DWORD* size) {
    HRSRC found = FindResourceA(module, name, RT_RCDATA);
    if (found == nullptr) return FALSE;
    // Left empty when the image cannot be read: the steps that use them then
    // fail on their own (DirectSound refuses an empty description).
    if (format) *format = nullptr;
    if (data) *data = nullptr;
    if (size) *size = 0;
    HGLOBAL loaded = LoadResource(module, found);
    const BYTE* image = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (image != nullptr) ParseWaveImage(image, SizeofResource(module, found), format, data, size);
    return TRUE;
}

// ---------------------------------------------------------------- buffers

BOOL WriteSoundBuffer(LPDIRECTSOUNDBUFFER buffer, const BYTE* source, DWORD count) {
    if (buffer == nullptr || source == nullptr || count == 0) return FALSE;
    LPVOID first = nullptr;
    LPVOID second = nullptr;
    DWORD first_bytes = 0;
    DWORD second_bytes = 0;
    if (FAILED(buffer->Lock(0, count, &first, &first_bytes, &second, &second_bytes, 0))) return FALSE;
    std::memcpy(first, source, first_bytes);
    if (second_bytes != 0) std::memcpy(second, source + first_bytes, second_bytes);
    buffer->Unlock(first, first_bytes, second, second_bytes);
    return TRUE;
}

LPDIRECTSOUNDBUFFER LoadBufferFromResource(LPDIRECTSOUND sound_device, LPCSTR name) {
    LPWAVEFORMATEX format = nullptr;
    LPBYTE data = nullptr;
    DWORD size = 0;
    if (!FindWaveResource(module_handle, name, &format, &data, &size)) return nullptr;

    DSBUFFERDESC description;
    std::memset(&description, 0, sizeof(description));
    description.dwSize = sizeof(DSBUFFERDESC);
    description.dwFlags = kGaugeSoundBufferFlags;
    description.dwBufferBytes = size;
    description.dwReserved = 0;
    description.lpwfxFormat = format;

    LPDIRECTSOUNDBUFFER buffer = nullptr;
    if (FAILED(sound_device->CreateSoundBuffer(&description, &buffer, nullptr)) || buffer == nullptr) return nullptr;
    if (!WriteSoundBuffer(buffer, data, size)) {
        buffer->Release();
        return nullptr;
    }
    // The buffer must be able to play in 3D, though no gauge places it.
    const HRESULT answer = buffer->QueryInterface(IID_IDirectSound3DBuffer, &buffer_3d);
    if (buffer_3d != nullptr) {
        static_cast<IUnknown*>(buffer_3d)->Release();
        buffer_3d = nullptr;
    }
    // Only S_OK will do; another success code counts as a refusal.
    if (answer != S_OK) {
        buffer->Release();
        return nullptr;
    }
    return buffer;
}

BOOL RefillBufferFromResource(LPDIRECTSOUNDBUFFER buffer, LPCSTR name) {
    LPBYTE data = nullptr;
    DWORD size = 0;
    if (!FindWaveResource(module_handle, name, nullptr, &data, &size)) return FALSE;
    if (FAILED(buffer->Restore())) return FALSE;
    return WriteSoundBuffer(buffer, data, size);
}

// ---------------------------------------------------------------- buffer sets

SOUND_BUFFER_SET* CreateBufferSet(LPDIRECTSOUND sound_device, LPCSTR name, int32_t count) {
    LPWAVEFORMATEX format = nullptr;
    LPBYTE data = nullptr;
    DWORD size = 0;
    if (!FindWaveResource(module_handle, name, &format, &data, &size)) return nullptr;
    if (count < 1) count = 1;

    auto* set = static_cast<SOUND_BUFFER_SET*>(LocalAlloc(LMEM_ZEROINIT, buffer_set_bytes(count)));
    if (set == nullptr) return nullptr;
    set->count = count;
    set->data = data;
    set->size = size;
    set->current = 0;

    // A first buffer that cannot be made leaves a silent set, not none.
    set->buffers[0] = LoadBufferFromResource(sound_device, name);
    for (int32_t i = 1; i < count; ++i) {
        // A duplicate shares the first buffer's samples; when it cannot be
        // had, a buffer of its own will do.
        if (FAILED(sound_device->DuplicateSoundBuffer(set->buffers[0], &set->buffers[i])) ||
            set->buffers[i] == nullptr) {
            set->buffers[i] = LoadBufferFromResource(sound_device, name);
            if (set->buffers[i] == nullptr) {
                DestroyBufferSet(set);
                return nullptr;
            }
        }
    }
    return set;
}

void DestroyBufferSet(SOUND_BUFFER_SET* set) {
    if (set == nullptr) return;
    for (int32_t i = 0; i < set->count; ++i) {
        if (set->buffers[i] != nullptr) {
            set->buffers[i]->Release();
            set->buffers[i] = nullptr;
        }
    }
    LocalFree(set);
}

LPDIRECTSOUNDBUFFER NextFreeBuffer(SOUND_BUFFER_SET* set) {
    if (set == nullptr) return nullptr;
    LPDIRECTSOUNDBUFFER buffer = set->buffers[set->current];
    if (buffer == nullptr) return nullptr;
    DWORD status = 0;
    if (FAILED(buffer->GetStatus(&status))) status = 0;

    if (status & DSBSTATUS_PLAYING) {
        // One buffer that still plays is left alone: the new play is dropped.
        if (set->count <= 1) return nullptr;
        // Several: take the next in turn, cutting off its sound if need be.
        set->current = set->current + 1 == set->count ? 0 : set->current + 1;
        buffer = set->buffers[set->current];
        if (buffer == nullptr) return nullptr;
        if (FAILED(buffer->GetStatus(&status))) status = 0;
        if (status & DSBSTATUS_PLAYING) {
            buffer->Stop();
            buffer->SetCurrentPosition(0);
        }
    }
    // Windows took the buffer's memory away: get it back and write the sound again.
    if (status & DSBSTATUS_BUFFERLOST) {
        if (FAILED(buffer->Restore()) || !WriteSoundBuffer(buffer, set->data, set->size)) return nullptr;
    }
    return buffer;
}

BOOL PlayBufferSet(SOUND_BUFFER_SET* set, DWORD flags) {
    if (set == nullptr) return FALSE;
    // Only a sound with a single buffer may loop.
    if ((flags & DSBPLAY_LOOPING) && set->count != 1) return FALSE;
    LPDIRECTSOUNDBUFFER buffer = NextFreeBuffer(set);
    if (buffer == nullptr) return FALSE;
    return SUCCEEDED(buffer->Play(0, 0, flags)) ? TRUE : FALSE;
}

BOOL StopBufferSet(SOUND_BUFFER_SET* set) {
    if (set == nullptr) return FALSE;
    for (int32_t i = 0; i < set->count; ++i) {
        if (set->buffers[i] != nullptr) {
            set->buffers[i]->Stop();
            set->buffers[i]->SetCurrentPosition(0);
        }
    }
    return TRUE;
}

// ---------------------------------------------------------------- the gauges' calls

void InitGaugeSound(GAUGE_SOUND** sound_list, HINSTANCE module) {
    module_handle = module;
    // A second instance of the gauge sets up again without a teardown in
    // between: let go of the first device and its sounds before opening
    // another, so that nothing of the first set-up is left behind.
    if (device != nullptr) CloseGaugeSound(loaded_list);

    if (FAILED(DirectSoundCreate(nullptr, &device, nullptr)) || device == nullptr) {
        device = nullptr;
        return;
    }
    if (FAILED(device->SetCooperativeLevel(GetActiveWindow(), DSSCL_NORMAL))) {
        device->Release();
        device = nullptr;
        return;
    }
    loaded_list = sound_list;
    for (GAUGE_SOUND** entry = sound_list; *entry != nullptr; ++entry) {
        (*entry)->object = CreateBufferSet(device, reinterpret_cast<LPCSTR>(*entry), 1);
    }
}

void CloseGaugeSound(GAUGE_SOUND** sound_list) {
    if (device == nullptr) return;
    for (GAUGE_SOUND** entry = sound_list; entry != nullptr && *entry != nullptr; ++entry) {
        DestroyBufferSet((*entry)->object);
        (*entry)->object = nullptr;
    }
    device->Release();
    device = nullptr;
    loaded_list = nullptr;
}

BOOL PlayGaugeSound(GAUGE_SOUND* sound, DWORD flags) { return PlayBufferSet(sound->object, flags); }

BOOL StopGaugeSound(GAUGE_SOUND* sound) { return StopBufferSet(sound->object); }

void SetGaugeSoundPan(GAUGE_SOUND* sound, LONG pan) {
    LPDIRECTSOUNDBUFFER buffer = NextFreeBuffer(sound->object);
    if (buffer == nullptr) return;
    if (pan > kPanRight) pan = kPanRight;
    if (pan < kPanLeft) pan = kPanLeft;
    buffer->SetPan(pan);
}

void SetGaugeSoundVolume(GAUGE_SOUND* sound, LONG volume) {
    LPDIRECTSOUNDBUFFER buffer = NextFreeBuffer(sound->object);
    if (buffer == nullptr) return;
    if (volume > kVolumeFull) volume = kVolumeFull;
    if (volume < kVolumeSilent) volume = kVolumeSilent;
    buffer->SetVolume(volume);
}

void SetGaugeSoundFrequency(GAUGE_SOUND* sound, DWORD frequency) {
    LPDIRECTSOUNDBUFFER buffer = NextFreeBuffer(sound->object);
    if (buffer == nullptr) return;
    if (frequency > kHighestFrequency) frequency = kHighestFrequency;
    if (frequency < kLowestFrequency) frequency = kLowestFrequency;
    buffer->SetFrequency(frequency);
}
