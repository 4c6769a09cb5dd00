// The part of DirectSound that the gauge sound library uses.
//
// On Windows this is the system's own <dsound.h>, held at the DirectSound 3
// interface so that a buffer description is the 20-byte record the library
// fills. Everywhere else the same names are declared here and served by the
// stand-in in platform/native/dsound.cpp: one simulated sound system for the
// whole process, in which every module opens a device of its own.
#pragma once

#include "platform/win32.h"

#if defined(_WIN32)

// Must stand before the include: the system header reads this macro while it is being compiled, so
// defining it later would change nothing.
#define DIRECTSOUND_VERSION 0x0300
#include <mmsystem.h>
#include <dsound.h>

#else

#include <cstdint>

// Fixed widths rather than short and long, because long is 64 bits on many non-Windows systems and
// would change the record layouts below.
typedef uint16_t WORD;
typedef uint32_t ULONG;
typedef LONG* LPLONG;

// The fields add up to 4 + 2 + 2 + 8 = 16 bytes with no padding.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef const GUID* LPCGUID;
typedef const GUID& REFIID;

// COM methods are stdcall on 32-bit x86, `this` first on the stack: a loaded
// .gau calls the simulated devices and buffers through their method tables.
#define STDMETHODCALLTYPE WINAPI

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
// The cast matters: 0x80004002 is above the int32_t range and becomes -2147467262, and FAILED
// looks at nothing but that sign.
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
// S_FALSE is 1, so it passes here although it differs from DS_OK; comparing with DS_OK is the
// stricter check.
#define SUCCEEDED(result) (((HRESULT)(result)) >= 0)
#define FAILED(result) (((HRESULT)(result)) < 0)

#define DS_OK S_OK
#define DSERR_INVALIDPARAM ((HRESULT)0x80070057)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_NOINTERFACE E_NOINTERFACE
#define DSERR_GENERIC ((HRESULT)0x80004005)
#define DSERR_INVALIDCALL ((HRESULT)0x88780032)
#define DSERR_NODRIVER ((HRESULT)0x88780078)
#define DSERR_BUFFERLOST ((HRESULT)0x88780096)

#define DSSCL_NORMAL 0x00000001

#define DSBCAPS_PRIMARYBUFFER 0x00000001
#define DSBCAPS_STATIC 0x00000002
#define DSBCAPS_LOCHARDWARE 0x00000004
#define DSBCAPS_LOCSOFTWARE 0x00000008
#define DSBCAPS_CTRL3D 0x00000010
#define DSBCAPS_CTRLFREQUENCY 0x00000020
#define DSBCAPS_CTRLPAN 0x00000040
#define DSBCAPS_CTRLVOLUME 0x00000080
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000

// These are bits, not exclusive states: a looping buffer that is playing reports 1 + 4 = 5, so
// test with & and not ==.
#define DSBSTATUS_PLAYING 0x00000001
#define DSBSTATUS_BUFFERLOST 0x00000002
#define DSBSTATUS_LOOPING 0x00000004

#define DSBPLAY_LOOPING 0x00000001

// Pan and volume count hundredths of a decibel, so -10000 is 100 dB down. Volume ends at 0 because
// a buffer can be attenuated but not amplified.
#define DSBPAN_LEFT (-10000)
#define DSBPAN_CENTER 0
#define DSBPAN_RIGHT 10000
#define DSBVOLUME_MIN (-10000)
#define DSBVOLUME_MAX 0
#define DSBFREQUENCY_MIN 100
#define DSBFREQUENCY_MAX 100000

#define WAVE_FORMAT_PCM 1

#pragma pack(push, 1)
// Byte packing keeps the record at 2 + 2 + 4 + 4 + 2 + 2 + 2 = 18 bytes; with normal alignment it
// would be padded to 20. For PCM, nBlockAlign is channels times bits / 8, and nAvgBytesPerSec is
// that times the sample rate: mono, 8 bits at 22050 gives 1 and 22050.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
typedef WAVEFORMATEX* LPWAVEFORMATEX;
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;
static_assert(sizeof(WAVEFORMATEX) == 18);

// Four DWORDs and a pointer: 16 + 4 = 20 bytes in a 32-bit build, but 16 + 8 = 24 in a 64-bit one,
// so dwSize has to come from sizeof and not from a constant.
struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
};
typedef const DSBUFFERDESC* LPCDSBUFFERDESC;

// These three methods take the first three slots of every derived table, so their order is fixed
// too.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interface_id, LPVOID* object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    // Not virtual, since a virtual destructor would add entries to the method table and shift all
    // later methods. Being protected, it also stops a delete through the interface; owners call
    // Release instead.
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

// Methods in the order of the COM interfaces' tables.
struct IDirectSoundBuffer : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCaps(void* caps) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) = 0;
    // The word struct here also declares IDirectSound, which is defined only further down.
    virtual HRESULT STDMETHODCALLTYPE Initialize(struct IDirectSound* device, LPCDSBUFFERDESC description) = 0;
    // A range that runs past the end comes back in two pieces: 300 bytes from offset 800 of a
    // 1000-byte buffer are 200 at the end and 100 at the start. Callers must fill both.
    virtual HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD first_bytes,
                                           LPVOID* second, LPDWORD second_bytes, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Play(DWORD reserved1, DWORD priority, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPan(LONG pan) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unlock(LPVOID first, DWORD first_bytes, LPVOID second, DWORD second_bytes) = 0;
    // Gives a lost buffer its memory back but not its samples, which must be written again before
    // playing.
    virtual HRESULT STDMETHODCALLTYPE Restore() = 0;

protected:
    ~IDirectSoundBuffer() = default;
};
typedef IDirectSoundBuffer* LPDIRECTSOUNDBUFFER;

struct IDirectSound : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                                                       LPUNKNOWN outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCaps(void* caps) = 0;
    // The duplicate shares the original's sample memory, so writing through one changes both,
    // while position, pan, volume and frequency are separate.
    virtual HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                                                          LPDIRECTSOUNDBUFFER* duplicate) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT STDMETHODCALLTYPE Compact() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD config) = 0;
    virtual HRESULT STDMETHODCALLTYPE Initialize(LPCGUID driver) = 0;

protected:
    ~IDirectSound() = default;
};
typedef IDirectSound* LPDIRECTSOUND;

extern "C" {
// {279AFA86-4981-11CE-A521-0020AF0BE560}
extern const GUID IID_IDirectSound3DBuffer;

// A null driver picks the default device.
HRESULT WINAPI DirectSoundCreate(LPCGUID driver, LPDIRECTSOUND* device, LPUNKNOWN outer);
}

#endif
