// A simulated DirectSound for the native builds.
//
// Each DirectSoundCreate opens a device of its own (every switch module holds
// one). Buffers own real sample memory that Lock hands out and Unlock takes
// back; a duplicate shares its original's memory and plays on its own. A
// buffer reads "playing" from Play until its samples have run out at its
// frequency, measured in the host's simulated time, so a click of 438 samples
// plays for about 20 ms of flight time and is over by the next host cycle.
// Tests can see every call, fail any of them, and lose buffers; everything
// played is kept so that the bench can write it out as a WAV file.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dsound_control.h"
#include "platform/native.h"

// Plays DirectSound's part in memory, with no audio output. DirectSoundCreate makes a SoundDevice,
// the device makes SoundBuffers, and both are listed by number in one shared SoundSystem, where
// the platform_sound functions look them up. Nothing runs in the background: a buffer remembers
// when and at which byte it started, and settle and current_position work out the rest from the
// host clock when a call needs it. Stretches of play are recorded with a copy of their samples,
// and the functions at the end mix those into WAV data. Unless a result is injected, a device
// needs a successful SetCooperativeLevel before it can create a buffer.
extern "C" const GUID IID_IDirectSound3DBuffer = {0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

namespace {

// These values have the top bit set, which is what makes SUCCEEDED false for them. The literals
// are unsigned at this size, hence the cast to the signed HRESULT.
constexpr HRESULT kNoAggregation = static_cast<HRESULT>(0x80040110);
constexpr HRESULT kBadFormat = static_cast<HRESULT>(0x88780064);
constexpr HRESULT kControlUnavailable = static_cast<HRESULT>(0x8878001E);
constexpr HRESULT kPriorityLevelNeeded = static_cast<HRESULT>(0x88780046);
constexpr DWORD kLockEntireBuffer = 0x00000002;
// Both limits are themselves accepted: CreateSoundBuffer refuses 3 bytes and takes 4.
constexpr DWORD kMinimumBufferBytes = 4;
constexpr DWORD kMaximumBufferBytes = 0x0FFFFFFF;
constexpr uint8_t kScribble = 0x55;  // what a lost buffer's memory holds until it is rewritten
constexpr uint32_t kCaptureRate = 22050;

// One lock for the whole simulation, shared by all devices, buffers and control functions. Helpers
// such as settle, rebase, logged and injected do not take it and count on the caller holding it.
// Being global and not a member, it also outlives an object that deletes itself while holding it.
std::recursive_mutex sound_mutex;

bool same_guid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// One stretch of sound that a buffer played, for the capture.
struct CapturedPlay {
    double start;
    double end;  // < 0 while still open
    // A full copy of the buffer's memory taken when the stretch opens, so the recording survives
    // later writes, a lost buffer and the release of the buffer.
    std::vector<uint8_t> samples;
    WAVEFORMATEX format;
    DWORD frequency;
    uint32_t start_position;
    bool looping;
};

class SoundBuffer;
class SoundDevice;

// State shared by all devices and buffers. The maps hold plain pointers and own nothing: an object
// deletes itself when its last reference goes and takes its entry out first. Numbers start at 1,
// which leaves 0 free to mean "no buffer" in the log and "all buffers" in
// platform_sound_lose_buffer.
struct SoundSystem {
    int next_device = 1;
    int next_buffer = 1;
    std::map<int, SoundDevice*> devices;
    std::map<int, SoundBuffer*> buffers;
    std::vector<SoundCallRecord> log;
    // One queue of forced results per kind of call, used up from the front.
    std::array<std::deque<HRESULT>, static_cast<size_t>(SoundCall::Count)> injected;
    std::array<int, static_cast<size_t>(SoundCall::Count)> counts{};
    uint32_t split_first = 0;
    int split_times = 0;
    bool log_calls = true;
    bool capture = true;
    std::deque<CapturedPlay> captured;  // a deque keeps each play where it is while others are added
};

SoundSystem& sound() {
    // Built on first use, so it is ready even if another file's static initializer creates a
    // device.
    static SoundSystem system;
    return system;
}

// Whether an injected failure is due for this call; consumes it.
bool injected(SoundCall call, HRESULT& result) {
    auto& queue = sound().injected[static_cast<size_t>(call)];
    // With nothing queued, the result is left as the caller set it; Restore relies on that and
    // ignores the return value.
    if (queue.empty()) return false;
    result = queue.front();
    queue.pop_front();
    return true;
}

// Closes nearly every simulated call: it counts the call, records it if logging is on, and hands
// the result back so that callers can return it in the same statement. The count goes up even
// while the log is off.
HRESULT logged(SoundCall call, int device, int buffer, int64_t argument, HRESULT result) {
    SoundSystem& s = sound();
    ++s.counts[static_cast<size_t>(call)];
    if (s.log_calls) s.log.push_back(SoundCallRecord{call, device, buffer, argument, result});
    return result;
}

double now() { return platform_time_seconds(); }

// Accepts PCM with one or two channels of 8 or 16 bits, within the DirectSound frequency limits.
// The block size has to agree with the other fields: 16-bit stereo needs 2 * 16 / 8 = 4 bytes. The
// average byte rate is not looked at.
bool format_is_playable(const WAVEFORMATEX* format) {
    if (format == nullptr || format->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (format->nChannels < 1 || format->nChannels > 2) return false;
    if (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) return false;
    if (format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8) return false;
    return format->nSamplesPerSec >= DSBFREQUENCY_MIN && format->nSamplesPerSec <= DSBFREQUENCY_MAX;
}

// A device keeps little more than its number, its reference count and whether a cooperative level
// was set. Its buffers know it by number and not by pointer, so they do not depend on the object
// staying alive.
class SoundDevice final : public IDirectSound {
public:
    explicit SoundDevice(int id) : id_(id) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, LPVOID* object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        std::lock_guard lock(sound_mutex);
        return ++references_;
    }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                                               LPUNKNOWN outer) override;
    HRESULT STDMETHODCALLTYPE GetCaps(void*) override { return DSERR_INVALIDPARAM; }
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                                                  LPDIRECTSOUNDBUFFER* duplicate) override;
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override {
        std::lock_guard lock(sound_mutex);
        HRESULT result = DS_OK;
        if (!injected(SoundCall::SetCooperativeLevel, result)) {
            result = (window == nullptr || level < 1 || level > 4) ? DSERR_INVALIDPARAM : DS_OK;
        }
        // Once set, this stays set: a later call that fails does not take the right to create
        // buffers away again. An injected success code sets it too, whatever the window and level
        // were.
        if (SUCCEEDED(result)) cooperative_ = true;
        return logged(SoundCall::SetCooperativeLevel, id_, 0, level, result);
    }
    HRESULT STDMETHODCALLTYPE Compact() override { return DS_OK; }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) override {
        if (config == nullptr) return DSERR_INVALIDPARAM;
        *config = 0;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD) override { return DS_OK; }
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID) override { return DSERR_INVALIDCALL; }

    int id() const { return id_; }

private:
    int id_;
    ULONG references_ = 1;
    bool cooperative_ = false;
};

// A buffer's play state is a small set of fields: while playing_ is true the position follows from
// started_ and start_position_, and while it is false position_ holds it. Methods that depend on
// this state call settle first, so that a sound whose time has run out is seen as stopped.
class SoundBuffer final : public IDirectSoundBuffer {
public:
    // For a buffer made from scratch, original equals its own id; for a duplicate it is the id of
    // the buffer it was copied from. Pan, volume, position and the lost flag start from their
    // defaults in both cases.
    SoundBuffer(int id, int device, int original, std::shared_ptr<std::vector<uint8_t>> memory,
                const WAVEFORMATEX& format, DWORD flags)
        : id_(id), device_(device), original_(original), memory_(std::move(memory)), format_(format), flags_(flags),
          frequency_(format.nSamplesPerSec), the_3d_interface_(*this) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interface_id, LPVOID* object) override {
        std::lock_guard lock(sound_mutex);
        // This returns before the queue of injected results is consulted, so a call without an
        // output pointer does not use one up.
        if (object == nullptr) return logged(SoundCall::QueryInterface, device_, id_, 0, DSERR_INVALIDPARAM);
        *object = nullptr;
        HRESULT result = DS_OK;
        const bool forced = injected(SoundCall::QueryInterface, result);
        if (!forced) {
            result = (same_guid(interface_id, IID_IDirectSound3DBuffer) && (flags_ & DSBCAPS_CTRL3D)) ? DS_OK
                                                                                                     : E_NOINTERFACE;
        }
        // A success code hands out the interface, whatever its value: the
        // caller then holds a reference it has to give back.
        if (SUCCEEDED(result)) {
            // The 3D interface has no count of its own, so the reference is added to the buffer
            // and a Release through either pointer gives it back.
            ++references_;
            *object = &the_3d_interface_;
        }
        return logged(SoundCall::QueryInterface, device_, id_, 0, result);
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        std::lock_guard lock(sound_mutex);
        return ++references_;
    }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetCaps(void*) override { return DSERR_INVALIDPARAM; }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override {
        std::lock_guard lock(sound_mutex);
        // Without this, a sound that has run out would report its last block instead of 0.
        settle();
        if (play) *play = current_position();
        if (write) *write = current_position();
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override {
        if (format && size >= sizeof(WAVEFORMATEX)) *format = format_;
        if (written) *written = sizeof(WAVEFORMATEX);
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override {
        if (volume == nullptr) return DSERR_INVALIDPARAM;
        *volume = volume_;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) override {
        if (pan == nullptr) return DSERR_INVALIDPARAM;
        *pan = pan_;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override {
        if (frequency == nullptr) return DSERR_INVALIDPARAM;
        *frequency = frequency_;
        return DS_OK;
    }
    // Reports playing, looping and lost as of now. A one-shot buffer of 438 bytes at 22050 bytes
    // per second still reads playing 19 ms after Play and reads stopped at 20 ms.
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override {
        std::lock_guard lock(sound_mutex);
        HRESULT result = DS_OK;
        if (!injected(SoundCall::GetStatus, result)) result = status == nullptr ? DSERR_INVALIDPARAM : DS_OK;
        if (SUCCEEDED(result) && status != nullptr) *status = status_now();
        return logged(SoundCall::GetStatus, device_, id_, 0, result);
    }
    HRESULT STDMETHODCALLTYPE Initialize(IDirectSound*, LPCDSBUFFERDESC) override { return DSERR_INVALIDCALL; }

    // Hands out pointers straight into the sample memory, so what the caller writes is there at
    // once, also for duplicates sharing it. The offset and length checks keep size - offset from
    // underflowing, and since bytes is at most size, a wrapped second region ends at or before the
    // offset where the first begins.
    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD first_bytes, LPVOID* second,
                                   LPDWORD second_bytes, DWORD flags) override {
        std::lock_guard lock(sound_mutex);
        SoundSystem& s = sound();
        const DWORD size = static_cast<DWORD>(memory_->size());
        // The flag replaces the length but not the offset, so a nonzero offset still gives two
        // regions. The log shows the replaced length.
        if (flags & kLockEntireBuffer) bytes = size;
        HRESULT result = DS_OK;
        if (!injected(SoundCall::Lock, result)) {
            if (first == nullptr || first_bytes == nullptr || offset >= size || bytes == 0 || bytes > size) {
                result = DSERR_INVALIDPARAM;
            } else if (lost_) {
                result = DSERR_BUFFERLOST;
            }
        }
        if (SUCCEEDED(result)) {
            uint8_t* base = memory_->data();
            // A lock running past the end wraps to the start, in two regions.
            DWORD first_length = std::min(bytes, size - offset);
            // For a wrapped lock the second region starts at the buffer's start: with 100 bytes,
            // offset 80 and length 50, the regions are 20 bytes at 80 and 30 bytes at 0.
            uint8_t* second_start = base;
            // A lock that would fit in one region can be split on request, so that callers'
            // handling of two regions can be tested without a wrap. Offset 0 and length 50 with
            // split_first 20 give 20 bytes at 0 and 30 bytes at 20. A lock that wraps by itself
            // does not use up a split.
            if (first_length == bytes && s.split_times > 0 && s.split_first > 0 && s.split_first < bytes) {
                --s.split_times;
                first_length = s.split_first;
                second_start = base + offset + first_length;
            }
            const DWORD second_length = bytes - first_length;
            // A caller that passes no second pointer can lock a single region; if the lock needs
            // two, it is refused and the lock state stays as it was.
            if (second_length > 0 && (second == nullptr || second_bytes == nullptr)) {
                result = DSERR_INVALIDPARAM;
            } else {
                *first = base + offset;
                *first_bytes = first_length;
                if (second) *second = second_length ? second_start : nullptr;
                if (second_bytes) *second_bytes = second_length;
                // Remembered for Unlock, which compares the pointers. There is room for one lock,
                // so a further Lock replaces what was remembered.
                locked_first_ = base + offset;
                locked_second_ = second_length ? second_start : nullptr;
                locked_ = true;
            }
        }
        return logged(SoundCall::Lock, device_, id_, bytes, result);
    }

    // Starts from position_, which is where Stop or SetCurrentPosition left it, or 0 after a
    // natural end. Playing a buffer that is already playing with the same looping flag succeeds
    // but changes nothing: it does not restart the sound and does not raise plays_.
    HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) override {
        std::lock_guard lock(sound_mutex);
        HRESULT result = DS_OK;
        if (!injected(SoundCall::Play, result)) {
            if (reserved != 0 || priority != 0) {
                result = DSERR_INVALIDPARAM;
            } else if (lost_) {
                result = DSERR_BUFFERLOST;
            }
        }
        if (SUCCEEDED(result)) {
            // Needed before playing_ is tested: a one-shot sound that has ended would otherwise
            // still look busy, and the new Play would be swallowed.
            settle();
            const bool looping = (flags & DSBPLAY_LOOPING) != 0;
            if (!playing_) {
                playing_ = true;
                looping_ = looping;
                started_ = now();
                start_position_ = position_;
                ++plays_;
                // Comes last because the record copies started_, start_position_ and looping_ as
                // they stand.
                open_capture();
            } else if (looping != looping_) {
                // Still playing: only the looping changes, from where it is.
                rebase();
                // Changed only after rebase, which must work out the current position under the
                // old setting: a loop wraps at the end, a one-shot does not.
                looping_ = looping;
                open_capture();
            }
        }
        return logged(SoundCall::Play, device_, id_, flags, result);
    }

    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override {
        std::lock_guard lock(sound_mutex);
        HRESULT result = position < memory_->size() ? DS_OK : DSERR_INVALIDPARAM;
        if (SUCCEEDED(result)) {
            settle();
            // Moving a playing buffer ends the recorded stretch and opens another from the new
            // byte, since a stretch is read as one unbroken run from its start position.
            if (playing_) {
                close_capture();
                started_ = now();
                start_position_ = position;
                open_capture();
            } else {
                position_ = position;
            }
        }
        return logged(SoundCall::SetCurrentPosition, device_, id_, position, result);
    }

    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX) override { return DSERR_INVALIDCALL; }

    // The volume is checked, stored and reported, but the capture does not apply it: recorded
    // sounds are mixed at the level of their samples. The same goes for the pan.
    HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override {
        std::lock_guard lock(sound_mutex);
        HRESULT result = !(flags_ & DSBCAPS_CTRLVOLUME)                      ? kControlUnavailable
                         : (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) ? DSERR_INVALIDPARAM
                                                                              : DS_OK;
        if (SUCCEEDED(result)) volume_ = volume;
        return logged(SoundCall::SetVolume, device_, id_, volume, result);
    }

    HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override {
        std::lock_guard lock(sound_mutex);
        HRESULT result = !(flags_ & DSBCAPS_CTRLPAN)                      ? kControlUnavailable
                         : (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) ? DSERR_INVALIDPARAM
                                                                     : DS_OK;
        if (SUCCEEDED(result)) pan_ = pan;
        return logged(SoundCall::SetPan, device_, id_, pan, result);
    }

    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override {
        std::lock_guard lock(sound_mutex);
        // 0 goes back to the format's own rate.
        HRESULT result =
            !(flags_ & DSBCAPS_CTRLFREQUENCY) ? kControlUnavailable
            : (frequency != 0 && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)) ? DSERR_INVALIDPARAM
                                                                                                 : DS_OK;
        if (SUCCEEDED(result)) {
            settle();
            // The old frequency must still be in force here. After 0.01 s at 22050 bytes per
            // second the position is 220; without fixing it first, a change to 44100 would count
            // that time again at the new rate and jump to 441.
            if (playing_) rebase();
            frequency_ = frequency ? frequency : format_.nSamplesPerSec;
            // rebase closed the old stretch, and a stretch has a single frequency, so the rest of
            // the sound is recorded as a new one.
            if (playing_) open_capture();
        }
        return logged(SoundCall::SetFrequency, device_, id_, frequency, result);
    }

    HRESULT STDMETHODCALLTYPE Stop() override {
        std::lock_guard lock(sound_mutex);
        settle();
        if (playing_) {
            // Read while playing_ is still true, because current_position returns the stored
            // position_ once it is false. The next Play goes on from here.
            position_ = current_position();
            playing_ = false;
            close_capture();
        }
        return logged(SoundCall::Stop, device_, id_, 0, DS_OK);
    }

    HRESULT STDMETHODCALLTYPE Unlock(LPVOID first, DWORD first_bytes, LPVOID second, DWORD second_bytes) override {
        std::lock_guard lock(sound_mutex);
        // Both pointers must be exactly those the last Lock gave, with a null second pointer for a
        // single region. The byte counts go into the log and are not compared. A refused Unlock
        // leaves the lock in place.
        HRESULT result = (locked_ && first == locked_first_ && second == locked_second_) ? DS_OK : DSERR_INVALIDPARAM;
        if (SUCCEEDED(result)) locked_ = false;
        return logged(SoundCall::Unlock, device_, id_, static_cast<int64_t>(first_bytes) + second_bytes, result);
    }

    HRESULT STDMETHODCALLTYPE Restore() override {
        std::lock_guard lock(sound_mutex);
        HRESULT result = DS_OK;
        injected(SoundCall::Restore, result);
        // Only the flag is cleared. The memory keeps the scribble pattern until the caller writes
        // its samples again, and the buffer stays stopped at the position it had.
        if (SUCCEEDED(result)) lost_ = false;
        return logged(SoundCall::Restore, device_, id_, 0, result);
    }

    // ---------------------------------------------------------------- for the controls
    void lose() {
        // Lets a sound that had already finished close its stretch at its true end, not at the
        // moment of the loss.
        settle();
        if (playing_) {
            playing_ = false;
            close_capture();
        }
        position_ = 0;
        lost_ = true;
        // The memory is shared, so duplicates and the original see the pattern too, even if they
        // are not marked lost themselves. Recorded stretches have their own copy and keep their
        // sound.
        std::fill(memory_->begin(), memory_->end(), kScribble);
    }

    // Not const, because settle may stop the buffer and close its stretch. The WAV functions call
    // it for that effect and drop the result.
    SoundBufferInfo info() {
        settle();
        return SoundBufferInfo{true,   device_,           original_, flags_, static_cast<uint32_t>(memory_->size()),
                               references_, status_now(), current_position(), pan_, volume_,
                               frequency_,  plays_};
    }
    // The capture was thrown away: the stretch this buffer plays is no longer kept.
    void forget_capture() { capture_ = nullptr; }
    const std::vector<uint8_t>& memory() const { return *memory_; }
    const std::shared_ptr<std::vector<uint8_t>>& shared_memory() const { return memory_; }
    const WAVEFORMATEX& format() const { return format_; }
    DWORD flags() const { return flags_; }
    int id() const { return id_; }
    int device() const { return device_; }

private:
    // The interface a buffer made with DSBCAPS_CTRL3D hands out on request;
    // it is a face of the same object and counts on the buffer's references.
    class Buffer3D final : public IUnknown {
    public:
        explicit Buffer3D(SoundBuffer& owner) : owner_(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interface_id, LPVOID* object) override {
            return owner_.QueryInterface(interface_id, object);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(); }

    private:
        // The face is a member of the buffer it refers to, so both live and end together.
        SoundBuffer& owner_;
    };

    // The rate that turns time into bytes: 22050 Hz in 16-bit stereo is 22050 * 4 = 88200 bytes
    // per second.
    double bytes_per_second() const { return double(frequency_) * format_.nBlockAlign; }

    uint32_t current_position() const {
        // While stopped, the stored position counts and the clock is ignored.
        if (!playing_) return position_;
        const double played = (now() - started_) * bytes_per_second();
        const double size = double(memory_->size());
        double at = double(start_position_) + played;
        if (looping_) at = std::fmod(at, size);
        // Keeps a one-shot sound that is past its end, but not settled yet, inside the buffer.
        at = std::min(at, size - 1);
        // Whole blocks only.
        const uint32_t block = format_.nBlockAlign ? format_.nBlockAlign : 1;
        // Integer division drops the part of a block: with 4-byte blocks, 103.7 becomes 103 / 4 *
        // 4 = 100.
        return static_cast<uint32_t>(at) / block * block;
    }

    // A buffer that is not looping stops by itself when its samples run out,
    // and goes back to the start, ready to play again.
    void settle() {
        if (!playing_ || looping_) return;
        // Counts from the start position, not from byte 0, so a sound resumed halfway ends after
        // the remaining half. 438 bytes at 22050 bytes per second last about 0.0199 s.
        const double length = double(memory_->size() - start_position_) / bytes_per_second();
        if (now() >= started_ + length) {
            playing_ = false;
            position_ = 0;
            // The stretch ends when the samples ran out, which may be well before now, as settle
            // runs only when some call asks. Using the present time would make the recording too
            // long.
            close_capture(started_ + length);
        }
    }

    // Makes the present moment the new starting point, before a change of frequency or looping.
    // The position has to be taken before started_ moves, as it is measured from the old start.
    // The caller opens the next stretch once its change is made.
    void rebase() {
        close_capture();
        start_position_ = current_position();
        started_ = now();
    }

    DWORD status_now() {
        settle();
        DWORD status = 0;
        if (playing_) status |= DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0);
        if (lost_) status |= DSBSTATUS_BUFFERLOST;
        return status;
    }

    void open_capture() {
        SoundSystem& s = sound();
        if (!s.capture) return;
        // The samples are those present at this moment; bytes written to the buffer later in the
        // stretch are not in the recording.
        s.captured.push_back(CapturedPlay{started_, -1.0, *memory_, format_, frequency_, start_position_, looping_});
        capture_ = &s.captured.back();
    }
    void close_capture(double at = -1.0) {
        // There is nothing to close if capture was off when the play began, if the stretch is
        // closed already, or if a reset dropped it.
        if (capture_ == nullptr) return;
        // A negative argument, the default, stands for the present time.
        capture_->end = at >= 0.0 ? at : now();
        capture_ = nullptr;
    }

    int id_;
    int device_;
    int original_;
    std::shared_ptr<std::vector<uint8_t>> memory_;
    WAVEFORMATEX format_;
    DWORD flags_;
    ULONG references_ = 1;
    bool playing_ = false;
    bool looping_ = false;
    bool lost_ = false;
    bool locked_ = false;
    void* locked_first_ = nullptr;
    void* locked_second_ = nullptr;
    double started_ = 0.0;
    uint32_t start_position_ = 0;
    uint32_t position_ = 0;
    LONG pan_ = 0;
    LONG volume_ = 0;
    DWORD frequency_;
    uint32_t plays_ = 0;
    CapturedPlay* capture_ = nullptr;
    Buffer3D the_3d_interface_;
};

// Buffers of this device are not released with it; they remain listed until their own references
// are gone.
ULONG SoundDevice::Release() {
    std::lock_guard lock(sound_mutex);
    const ULONG left = --references_;
    logged(SoundCall::ReleaseDevice, id_, 0, left, DS_OK);
    if (left == 0) {
        sound().devices.erase(id_);
        delete this;
    }
    return left;
}

ULONG SoundBuffer::Release() {
    std::lock_guard lock(sound_mutex);
    const ULONG left = --references_;
    logged(SoundCall::ReleaseBuffer, device_, id_, left, DS_OK);
    if (left == 0) {
        // A buffer that goes away while it plays falls silent.
        settle();
        close_capture();
        sound().buffers.erase(id_);
        delete this;
    }
    return left;
}

// The order of the checks decides which error a caller sees when several apply: a missing
// cooperative level is reported before a bad size or format. An injected result replaces all of
// these checks, so an injected success creates a buffer even without a cooperative level.
HRESULT SoundDevice::CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer, LPUNKNOWN outer) {
    std::lock_guard lock(sound_mutex);
    SoundSystem& s = sound();
    HRESULT result = DS_OK;
    const int64_t bytes = description ? description->dwBufferBytes : 0;
    if (!injected(SoundCall::CreateSoundBuffer, result)) {
        if (description == nullptr || buffer == nullptr || description->dwSize != sizeof(DSBUFFERDESC)) {
            result = DSERR_INVALIDPARAM;
        } else if (outer != nullptr) {
            result = kNoAggregation;
        } else if (!cooperative_) {
            result = kPriorityLevelNeeded;
        } else if (description->dwBufferBytes < kMinimumBufferBytes || description->dwBufferBytes > kMaximumBufferBytes ||
                   description->lpwfxFormat == nullptr) {
            result = DSERR_INVALIDPARAM;
        } else if (!format_is_playable(description->lpwfxFormat)) {
            result = kBadFormat;
        }
    }
    // Cleared before the outcome is used, so a failed call leaves null and no stale pointer.
    if (buffer) *buffer = nullptr;
    if (SUCCEEDED(result) && buffer != nullptr && description != nullptr && description->lpwfxFormat != nullptr) {
        // A number is taken only when a buffer is really made, so failed calls leave no gaps.
        const int id = s.next_buffer++;
        auto memory = std::make_shared<std::vector<uint8_t>>(description->dwBufferBytes, uint8_t{0});
        auto* made = new SoundBuffer(id, id_, id, std::move(memory), *description->lpwfxFormat, description->dwFlags);
        s.buffers[id] = made;
        *buffer = made;
        return logged(SoundCall::CreateSoundBuffer, id_, id, bytes, result);
    }
    // Reached with success only if the result was injected while a needed pointer was missing; the
    // success is then turned into an error because no buffer exists.
    if (SUCCEEDED(result)) result = DSERR_INVALIDPARAM;
    return logged(SoundCall::CreateSoundBuffer, id_, 0, bytes, result);
}

HRESULT SoundDevice::DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* duplicate) {
    std::lock_guard lock(sound_mutex);
    SoundSystem& s = sound();
    HRESULT result = DS_OK;
    if (!injected(SoundCall::DuplicateSoundBuffer, result)) {
        result = (original == nullptr || duplicate == nullptr) ? DSERR_INVALIDPARAM : DS_OK;
    }
    if (duplicate) *duplicate = nullptr;
    // The cast is unchecked: the pointer must come from this simulation's own CreateSoundBuffer or
    // DuplicateSoundBuffer.
    auto* source = static_cast<SoundBuffer*>(original);
    if (SUCCEEDED(result) && source != nullptr && duplicate != nullptr) {
        const int id = s.next_buffer++;
        // The copy shares the samples but plays, pans and stops on its own.
        auto* made = new SoundBuffer(id, id_, source->id(), source->shared_memory(), source->format(), source->flags());
        s.buffers[id] = made;
        *duplicate = made;
        return logged(SoundCall::DuplicateSoundBuffer, id_, id, source->id(), result);
    }
    if (SUCCEEDED(result)) result = DSERR_INVALIDPARAM;
    return logged(SoundCall::DuplicateSoundBuffer, id_, 0, source ? source->id() : 0, result);
}

// ---------------------------------------------------------------- capture

double sample_at(const CapturedPlay& play, size_t frame) {
    const WAVEFORMATEX& f = play.format;
    const size_t at = frame * f.nBlockAlign;
    double sum = 0.0;
    for (int channel = 0; channel < f.nChannels; ++channel) {
        if (f.wBitsPerSample == 8) {
            sum += (double(play.samples[at + channel]) - 128.0) / 128.0;
        } else {
            const size_t byte = at + 2 * size_t(channel);
            const int16_t value = int16_t(play.samples[byte] | play.samples[byte + 1] << 8);
            sum += double(value) / 32768.0;
        }
    }
    return sum / f.nChannels;
}

// Writes byte by byte, low byte first as WAV requires, whatever the byte order of the host.
void put16(std::FILE* file, uint16_t value) {
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    std::fwrite(bytes, 1, 2, file);
}
void put32(std::FILE* file, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    std::fwrite(bytes, 1, 4, file);
}

}  // namespace

extern "C" HRESULT WINAPI DirectSoundCreate(LPCGUID driver, LPDIRECTSOUND* device, LPUNKNOWN outer) {
    std::lock_guard lock(sound_mutex);
    SoundSystem& s = sound();
    HRESULT result = DS_OK;
    if (!injected(SoundCall::DirectSoundCreate, result)) {
        // Only the default driver, asked for with a null GUID, exists here, and aggregation is
        // refused with the same code.
        result = (device == nullptr) ? DSERR_INVALIDPARAM : (outer != nullptr || driver != nullptr) ? DSERR_NODRIVER : DS_OK;
    }
    if (device) *device = nullptr;
    if (SUCCEEDED(result) && device != nullptr) {
        const int id = s.next_device++;
        auto* made = new SoundDevice(id);
        s.devices[id] = made;
        *device = made;
        return logged(SoundCall::DirectSoundCreate, id, 0, 0, result);
    }
    if (SUCCEEDED(result)) result = DSERR_INVALIDPARAM;
    return logged(SoundCall::DirectSoundCreate, 0, 0, 0, result);
}

const char* sound_call_name(SoundCall call) {
    static const char* const names[] = {
        "DirectSoundCreate", "SetCooperativeLevel", "CreateSoundBuffer", "DuplicateSoundBuffer", "ReleaseDevice",
        "QueryInterface",    "ReleaseBuffer",       "GetStatus",         "Play",                 "Stop",
        "SetCurrentPosition", "Lock",               "Unlock",            "Restore",              "SetPan",
        "SetVolume",         "SetFrequency",
    };
    // Catches an enum that grew or shrank without this table, but not a changed order: the names
    // must stand in the order of the SoundCall values.
    static_assert(std::size(names) == static_cast<size_t>(SoundCall::Count));
    const auto index = static_cast<size_t>(call);
    return index < std::size(names) ? names[index] : "?";
}

std::vector<SoundCallRecord> platform_sound_calls() {
    std::lock_guard lock(sound_mutex);
    return sound().log;
}

// Calls since the last reset, including those made while the log was switched off.
int platform_sound_call_count(SoundCall call) {
    std::lock_guard lock(sound_mutex);
    return sound().counts[static_cast<size_t>(call)];
}

SoundBufferInfo platform_sound_buffer(int buffer) {
    std::lock_guard lock(sound_mutex);
    auto found = sound().buffers.find(buffer);
    if (found == sound().buffers.end()) return SoundBufferInfo{};
    return found->second->info();
}

// Returns a copy, so later writes do not show in it. An unknown number gives an empty vector.
std::vector<uint8_t> platform_sound_buffer_bytes(int buffer) {
    std::lock_guard lock(sound_mutex);
    auto found = sound().buffers.find(buffer);
    if (found == sound().buffers.end()) return {};
    return found->second->memory();
}

void platform_sound_fail(SoundCall call, HRESULT result, int times) {
    std::lock_guard lock(sound_mutex);
    if (call >= SoundCall::Count) return;
    // Adds to what is already queued. Calls that do not consult the queue, such as Stop, Unlock,
    // SetPan and the releases, ignore entries made for them, which stay until a reset.
    for (int i = 0; i < times; ++i) sound().injected[static_cast<size_t>(call)].push_back(result);
}

void platform_sound_lose_buffer(int buffer) {
    std::lock_guard lock(sound_mutex);
    for (auto& [id, made] : sound().buffers) {
        if (buffer == 0 || id == buffer) made->lose();
    }
}

void platform_sound_split_locks(uint32_t first_bytes, int times) {
    std::lock_guard lock(sound_mutex);
    // Replaces an earlier request and does not add to it; a zero in either value turns splitting
    // off.
    sound().split_first = first_bytes;
    sound().split_times = times;
}

void platform_sound_set_recording(bool log_calls, bool capture) {
    std::lock_guard lock(sound_mutex);
    sound().log_calls = log_calls;
    sound().capture = capture;
}

// Clears what was recorded and planned, not what exists: devices and buffers live on and go on
// playing, numbering continues, and the recording switches keep their settings.
void platform_sound_reset() {
    std::lock_guard lock(sound_mutex);
    SoundSystem& s = sound();
    s.log.clear();
    for (auto& queue : s.injected) queue.clear();
    s.counts.fill(0);
    s.split_first = 0;
    s.split_times = 0;
    // Must come before the list is cleared, as playing buffers hold pointers into it and would
    // later write an end time through them.
    for (auto& [id, made] : s.buffers) made->forget_capture();
    s.captured.clear();
}

int platform_sound_live_devices() {
    std::lock_guard lock(sound_mutex);
    return static_cast<int>(sound().devices.size());
}

int platform_sound_live_buffers() {
    std::lock_guard lock(sound_mutex);
    return static_cast<int>(sound().buffers.size());
}

// Counts stretches, not Play calls: a frequency change or a new position during a sound adds
// another one.
extern "C" int platform_sound_captured_plays(void) {
    std::lock_guard lock(sound_mutex);
    return static_cast<int>(sound().captured.size());
}

namespace {

// Where a captured stretch ends: as played, at its natural end, or (a loop
// that still plays) now.
double stretch_end(const CapturedPlay& play) {
    if (play.end >= 0.0) return play.end;
    if (play.looping) return now();
    const double bytes_per_second = double(play.frequency) * play.format.nBlockAlign;
    // For a one-shot sound that is still open, this is the time at which it would run out, which
    // can lie in the future, so its whole length goes into the recording.
    return play.start + double(play.samples.size() - play.start_position) / bytes_per_second;
}

// Adds a stretch into a mix of capture-rate frames that starts at host time
// `origin`.
void mix_into(const CapturedPlay& play, double origin, std::vector<double>& mix) {
    const size_t source_frames = play.samples.size() / play.format.nBlockAlign;
    const size_t first_frame = play.start_position / play.format.nBlockAlign;
    if (source_frames == 0) return;
    // Times become frame numbers by rounding: a sound that starts 0.5 s after the origin begins at
    // frame 11025.
    const auto begin = static_cast<size_t>(std::llround((play.start - origin) * kCaptureRate));
    const auto end = std::min(mix.size(), static_cast<size_t>(std::llround((stretch_end(play) - origin) * kCaptureRate)));
    for (size_t out = begin; out < end; ++out) {
        // Nearest source frame at the buffer's own frequency.
        size_t frame = first_frame + static_cast<size_t>(double(out - begin) * play.frequency / kCaptureRate);
        // A loop wraps over the whole buffer, not back to the byte where the stretch began.
        if (play.looping) frame %= source_frames;
        // Rounding of the end time can ask for a frame past the last one; the sound stops there.
        if (frame >= source_frames) break;
        // Adding, not assigning, lets sounds that overlap be heard together.
        mix[out] += sample_at(play, frame);
    }
}

void append16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
void append32(std::vector<uint8_t>& out, uint32_t value) {
    append16(out, uint16_t(value));
    append16(out, uint16_t(value >> 16));
}

// A WAV file image of a mix: mono, 8 bits, at the capture rate.
std::vector<uint8_t> wav_image(const std::vector<double>& mix) {
    const uint32_t data_bytes = static_cast<uint32_t>(mix.size());
    std::vector<uint8_t> out;
    out.reserve(44 + mix.size() + 1);
    auto text = [&](const char* four) { out.insert(out.end(), four, four + 4); };
    text("RIFF");
    // The RIFF size covers everything after its own 8 bytes: 36 bytes of headers, the data and its
    // pad byte. For 438 samples that is 474, in a file of 482 bytes.
    append32(out, 4 + (8 + 16) + (8 + data_bytes + (data_bytes & 1)));
    text("WAVE");
    text("fmt ");
    append32(out, 16);
    append16(out, WAVE_FORMAT_PCM);
    append16(out, 1);
    append32(out, kCaptureRate);
    // Bytes per second equals the sample rate, because a mono 8-bit frame is a single byte.
    append32(out, kCaptureRate);
    append16(out, 1);
    append16(out, 8);
    text("data");
    append32(out, data_bytes);
    // Silence becomes 128. A full-scale 1.0 would be 256 and is clamped to 255, as are overlapping
    // sounds that add up to more.
    for (double sample : mix) out.push_back(static_cast<uint8_t>(std::clamp(std::lround(128.0 + 128.0 * sample), 0L, 255L)));
    // RIFF chunks are padded to an even length, and the data size written above leaves the pad
    // byte out.
    if (data_bytes & 1) out.push_back(0);
    return out;
}

}  // namespace

std::vector<uint8_t> platform_sound_captured_play_wav(int index) {
    std::lock_guard lock(sound_mutex);
    SoundSystem& s = sound();
    for (auto& [id, made] : s.buffers) made->info();  // lets finished sounds close their stretch
    // An index outside the list gives an empty vector, not a WAV without samples.
    if (index < 0 || static_cast<size_t>(index) >= s.captured.size()) return {};
    const CapturedPlay& play = s.captured[static_cast<size_t>(index)];
    const double length = std::max(0.0, stretch_end(play) - play.start);
    std::vector<double> mix(static_cast<size_t>(std::ceil(length * kCaptureRate - 1e-6)), 0.0);
    // The stretch's own start is the origin, so the sound begins at the first sample whenever it
    // was played.
    mix_into(play, play.start, mix);
    return wav_image(mix);
}

// Writes all recorded stretches on one timeline that begins at host time 0, so silence before the
// first sound is kept. Returns 1 on success and 0 on failure. With nothing recorded it still
// writes a valid file of 44 header bytes and no samples.
extern "C" int platform_sound_write_capture(const char* path) {
    std::lock_guard lock(sound_mutex);
    SoundSystem& s = sound();
    for (auto& [id, made] : s.buffers) made->info();  // lets finished sounds close their stretch
    // Where each stretch ends: as played, at its natural end, or (a loop that
    // still plays) now.
    auto end_of = [](const CapturedPlay& play) {
        // Follows the same rule as stretch_end; a change to one has to be made in the other, or
        // the two kinds of WAV would differ in length.
        if (play.end >= 0.0) return play.end;
        if (play.looping) return now();
        const double bytes_per_second = double(play.frequency) * play.format.nBlockAlign;
        return play.start + double(play.samples.size() - play.start_position) / bytes_per_second;
    };
    double last = 0.0;
    for (const auto& play : s.captured) last = std::max(last, end_of(play));
    // Up to the sample in which the last sound ends; a hair of rounding in
    // the host's clock must not add one.
    const size_t frames = static_cast<size_t>(std::ceil(last * kCaptureRate - 1e-6));
    // A WAV file counts its bytes in 32 bits: about 54 hours at this rate.
    if (frames >= 0xFFFFFFF0u) return 0;
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return 0;
    const uint32_t data_bytes = static_cast<uint32_t>(frames);
    std::fwrite("RIFF", 1, 4, file);
    // The header is written before any samples, which works because the length is already known
    // from the last end time. Its fields match those of wav_image.
    put32(file, 4 + (8 + 16) + (8 + data_bytes + (data_bytes & 1)));
    std::fwrite("WAVE", 1, 4, file);
    std::fwrite("fmt ", 1, 4, file);
    put32(file, 16);
    put16(file, WAVE_FORMAT_PCM);
    put16(file, 1);
    put32(file, kCaptureRate);
    put32(file, kCaptureRate);
    put16(file, 1);
    put16(file, 8);
    std::fwrite("data", 1, 4, file);
    put32(file, data_bytes);
    // Mixed and written a block at a time, so that a long flight with a few
    // clicks needs no more memory than a short one.
    constexpr size_t kBlock = 1 << 16;
    std::vector<double> mix(std::min(frames, kBlock));
    std::vector<uint8_t> samples(mix.size());
    for (size_t block = 0; block < frames; block += kBlock) {
        const size_t count = std::min(kBlock, frames - block);
        // The mix is reused for each block, so the sums of the block before have to go first.
        std::fill(mix.begin(), mix.begin() + count, 0.0);
        for (const auto& play : s.captured) {
            const size_t source_frames = play.samples.size() / play.format.nBlockAlign;
            const size_t first_frame = play.start_position / play.format.nBlockAlign;
            if (source_frames == 0) continue;
            const auto begin = static_cast<size_t>(std::llround(play.start * kCaptureRate));
            const auto end = std::min(frames, static_cast<size_t>(std::llround(end_of(play) * kCaptureRate)));
            // Handles just the part of the stretch inside this block. The source frame is still
            // counted from the stretch's own begin, so a sound crossing a block border goes on
            // without a jump.
            for (size_t out = std::max(begin, block); out < std::min(end, block + count); ++out) {
                // Nearest source frame at the buffer's own frequency.
                size_t frame = first_frame + static_cast<size_t>(double(out - begin) * play.frequency / kCaptureRate);
                if (play.looping) frame %= source_frames;
                if (frame >= source_frames) break;
                mix[out - block] += sample_at(play, frame);
            }
        }
        for (size_t i = 0; i < count; ++i) {
            samples[i] = static_cast<uint8_t>(std::clamp(std::lround(128.0 + 128.0 * mix[i]), 0L, 255L));
        }
        std::fwrite(samples.data(), 1, count, file);
    }
    if (data_bytes & 1) std::fputc(0, file);
    const bool written = std::fflush(file) == 0;
    // fclose stands first so that the file is closed even when the flush failed; both must succeed
    // for a 1.
    return (std::fclose(file) == 0 && written) ? 1 : 0;
}
