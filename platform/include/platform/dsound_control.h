// What the host and the tests can ask of the simulated sound system, and
// only they: gauges never include this header.
//
// The stand-in keeps a log of every DirectSound call the modules make, can be
// told to fail any of them, can lose buffers the way Windows does when another
// program takes the sound card, and records everything played so that the
// bench can write it out as a WAV file. Devices and buffers are numbered from
// 1 in creation order for the life of the process.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dsound.h"

#if !defined(_WIN32)

enum class SoundCall : uint32_t {
    DirectSoundCreate,
    SetCooperativeLevel,
    CreateSoundBuffer,
    DuplicateSoundBuffer,
    ReleaseDevice,
    QueryInterface,  // a buffer asked for another interface (the 3D buffer)
    ReleaseBuffer,
    GetStatus,
    Play,
    Stop,
    SetCurrentPosition,
    Lock,
    Unlock,
    Restore,
    SetPan,
    SetVolume,
    SetFrequency,
    Count,
};

// One call as the stand-in saw it. `argument` is the call's main value:
// the level, the buffer bytes, the play flags, the position, the lock size,
// the pan, volume or frequency; `result` what the call returned.
struct SoundCallRecord {
    SoundCall call;
    int device;  // 0 when the call has none
    int buffer;  // 0 when the call is not on a buffer (the duplicate, for DuplicateSoundBuffer)
    int64_t argument;
    HRESULT result;
};

// What a buffer holds and how it plays, for tests.
struct SoundBufferInfo {
    bool exists;  // false for an unknown or released buffer
    int device;
    int original;  // the buffer whose samples a duplicate shares; its own number otherwise
    uint32_t flags;
    uint32_t bytes;
    uint32_t references;
    DWORD status;  // DSBSTATUS_* as GetStatus would report now
    uint32_t position;
    LONG pan;
    LONG volume;
    DWORD frequency;
    uint32_t plays;  // successful Play calls
};

// The test-only controls are C++; the bench's capture call is plain C.
const char* sound_call_name(SoundCall call);
// Calls made since the last platform_sound_reset(), oldest first.
std::vector<SoundCallRecord> platform_sound_calls();
// Calls of one kind since the last reset (successful or not).
int platform_sound_call_count(SoundCall call);
SoundBufferInfo platform_sound_buffer(int buffer);
// The sample memory of a buffer (shared with its duplicates).
std::vector<uint8_t> platform_sound_buffer_bytes(int buffer);

// The next `times` calls of `call` fail with `result` (a positive result is a
// success code other than S_OK, which a careful caller may refuse). Each
// injection is used up by the calls it fails; injections add up per call.
void platform_sound_fail(SoundCall call, HRESULT result, int times = 1);
// Marks a buffer lost (0: every live buffer), as when another program takes
// the sound card: it stops, its memory is scribbled over, Play refuses it
// until it is restored.
void platform_sound_lose_buffer(int buffer);
// Hands out the next `times` locks in two regions, the first `first_bytes`
// long, as a lock across the end of a circular buffer would.
void platform_sound_split_locks(uint32_t first_bytes, int times = 1);
// One captured play as a WAV file image, mono, 22050 samples a second,
// 8 bits, from its start to its end (a loop still playing: to now), so that
// a front-end can play each click as it comes; empty for an index not
// captured (see platform_sound_captured_plays()).
std::vector<uint8_t> platform_sound_captured_play_wav(int index);
// Turns the call log and the capture of played sound on or off (both on at
// start); a benchmark turns them off to measure the calls alone.
void platform_sound_set_recording(bool log_calls, bool capture);
// Forgets the log, the capture and every pending injection. Live devices
// and buffers stay as they are.
void platform_sound_reset();

int platform_sound_live_devices();
int platform_sound_live_buffers();

// The local heap stand-in (LocalAlloc / LocalFree) keeps counts for tests.
uint64_t platform_local_allocations();   // successful LocalAlloc calls
uint64_t platform_local_live_blocks();   // allocated and not yet freed
// The next `times` LocalAlloc calls fail.
void platform_local_fail(int times = 1);

extern "C" {
// Writes everything played since the last reset (or the start) into a WAV
// file: mono, 22050 samples a second, 8 bits, from host time 0 to the end of
// the last sound; sounds that overlap are mixed. Returns 1 on success, 0 when
// the file cannot be written.
int platform_sound_write_capture(const char* path);
// Number of plays captured so far.
int platform_sound_captured_plays(void);
}

#endif
