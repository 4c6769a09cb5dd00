// The simulated DirectSound as a gauge module meets it: what Windows'
// DirectSound does, as far as the sound library relies on it, and the
// capture the bench writes out.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "sound_log.h"
#include "wave_images.h"

namespace {

// Holds one open device and one format for the tests to build buffers from. A test that makes a
// buffer without buffer_with has to add it to made, or TearDown finds it still alive.
class SoundSystem : public ::testing::Test {
protected:
    void SetUp() override {
        sound_log::let_sounds_finish();
        platform_sound_reset();
        ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
        // A device refuses to make buffers until this has been called.
        ASSERT_EQ(device->SetCooperativeLevel(GetActiveWindow(), DSSCL_NORMAL), DS_OK);
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = 22050;
        format.nAvgBytesPerSec = 22050;
        // One channel of 8 bits makes one byte per frame, so bytes and samples are the same number
        // throughout these tests, and the byte rate equals the sample rate.
        format.nBlockAlign = 1;
        format.wBitsPerSample = 8;
        format.cbSize = 0;
    }
    // Buffers are released before the device that made them, and the counts are read before the
    // reset so that a leak shows.
    void TearDown() override {
        for (LPDIRECTSOUNDBUFFER b : made) b->Release();
        device->Release();
        EXPECT_EQ(platform_sound_live_buffers(), 0);
        EXPECT_EQ(platform_sound_live_devices(), 0);
        platform_sound_reset();
    }

    DSBUFFERDESC description(DWORD bytes) {
        DSBUFFERDESC d;
        std::memset(&d, 0, sizeof(d));
        d.dwSize = sizeof(d);
        d.dwFlags = 0x000100F2;
        d.dwBufferBytes = bytes;
        // Points at the fixture's own format, so a description stays valid after this function
        // returns and follows later changes to that member.
        d.lpwfxFormat = &format;
        return d;
    }

    // Makes a buffer and fills it through Lock. The lock starts at 0 and spans the whole buffer,
    // so it does not wrap and only the first region needs filling. Returns null if the buffer
    // could not be made.
    LPDIRECTSOUNDBUFFER buffer_with(const wave::Bytes& samples) {
        DSBUFFERDESC d = description(DWORD(samples.size()));
        LPDIRECTSOUNDBUFFER b = nullptr;
        EXPECT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        if (b == nullptr) return nullptr;
        // Recorded before the lock, so TearDown releases the buffer whatever happens next.
        made.push_back(b);
        LPVOID first = nullptr, second = nullptr;
        DWORD first_bytes = 0, second_bytes = 0;
        EXPECT_EQ(b->Lock(0, DWORD(samples.size()), &first, &first_bytes, &second, &second_bytes, 0), DS_OK);
        std::memcpy(first, samples.data(), first_bytes);
        EXPECT_EQ(b->Unlock(first, first_bytes, second, second_bytes), DS_OK);
        return b;
    }

    static DWORD status_of(LPDIRECTSOUNDBUFFER b) {
        // Starts at a value the tests do not expect, so a GetStatus that wrote nothing would not
        // pass for an idle 0.
        DWORD status = 0xFFFF;
        EXPECT_EQ(b->GetStatus(&status), DS_OK);
        return status;
    }

    LPDIRECTSOUND device = nullptr;
    WAVEFORMATEX format{};
    std::vector<LPDIRECTSOUNDBUFFER> made;
};

TEST_F(SoundSystem, EveryCreateOpensADeviceOfItsOwn) {
    LPDIRECTSOUND second = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &second, nullptr), DS_OK);
    EXPECT_NE(second, device);
    EXPECT_EQ(platform_sound_live_devices(), 2);
    second->Release();
    EXPECT_EQ(platform_sound_live_devices(), 1);
}

TEST_F(SoundSystem, RefusesBufferDescriptionsWindowsRefuses) {
    LPDIRECTSOUND uncooperative = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &uncooperative, nullptr), DS_OK);
    DSBUFFERDESC good = description(438);
    // Starts as a non-null pointer that is no buffer, so the null check after the call shows that
    // a refusal clears the output.
    LPDIRECTSOUNDBUFFER b = reinterpret_cast<LPDIRECTSOUNDBUFFER>(&good);
    EXPECT_TRUE(FAILED(uncooperative->CreateSoundBuffer(&good, &b, nullptr))) << "no cooperative level yet";
    EXPECT_EQ(b, nullptr);
    uncooperative->Release();
    EXPECT_TRUE(FAILED(device->SetCooperativeLevel(nullptr, DSSCL_NORMAL))) << "no window";

    // The three descriptions differ from a good one in a single field, so a refusal can be put
    // down to that field.
    DSBUFFERDESC empty = description(0);
    DSBUFFERDESC formatless = description(438);
    formatless.lpwfxFormat = nullptr;
    DSBUFFERDESC wrong_size = description(438);
    wrong_size.dwSize = 36;
    for (DSBUFFERDESC* d : {&empty, &formatless, &wrong_size}) {
        EXPECT_EQ(device->CreateSoundBuffer(d, &b, nullptr), DSERR_INVALIDPARAM);
        EXPECT_EQ(b, nullptr);
    }
    EXPECT_EQ(platform_sound_live_buffers(), 0);
}

TEST_F(SoundSystem, BufferPlaysForTheLengthOfItsSamplesInHostTime) {
    LPDIRECTSOUNDBUFFER b = buffer_with(wave::samples(441));  // 20 ms at 22050
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(status_of(b), DWORD(DSBSTATUS_PLAYING));
    // The checks stand just before and just after the end: 19.9 ms is short of the 20 ms, 20.1 ms
    // is past it.
    platform_advance_time(0.0199);
    EXPECT_EQ(status_of(b), DWORD(DSBSTATUS_PLAYING));
    platform_advance_time(0.0002);
    EXPECT_EQ(status_of(b), 0u) << "ran out";
    // A starting value other than 0, so the check proves that the position was written.
    DWORD position = 99;
    b->GetCurrentPosition(&position, nullptr);
    EXPECT_EQ(position, 0u) << "back at the start, ready to play again";

    // At half the frequency the same samples last twice as long.
    ASSERT_EQ(b->SetFrequency(11025), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    // 441 samples at 11025 per second last 40 ms, so the checks fall at 39 and 41 ms.
    platform_advance_time(0.039);
    EXPECT_EQ(status_of(b), DWORD(DSBSTATUS_PLAYING));
    platform_advance_time(0.002);
    EXPECT_EQ(status_of(b), 0u);
}

TEST_F(SoundSystem, LockAcrossTheEndWrapsIntoTwoRegions) {
    LPDIRECTSOUNDBUFFER b = buffer_with(wave::samples(438));
    uint8_t* first = nullptr;
    uint8_t* second = nullptr;
    DWORD first_bytes = 0, second_bytes = 0;
    // From 400 there are 438 - 400 = 38 bytes to the end, and the remaining 100 - 38 = 62 wrap
    // round to the start.
    ASSERT_EQ(b->Lock(400, 100, reinterpret_cast<LPVOID*>(&first), &first_bytes, reinterpret_cast<LPVOID*>(&second),
                      &second_bytes, 0),
              DS_OK);
    EXPECT_EQ(first_bytes, 38u);
    EXPECT_EQ(second_bytes, 62u);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second + 400, first) << "the second region is the buffer's start";
    std::memset(first, 0xAA, first_bytes);
    std::memset(second, 0xBB, second_bytes);
    EXPECT_EQ(b->Unlock(first, first_bytes, second, second_bytes), DS_OK);
    const auto bytes = platform_sound_buffer_bytes(sound_log::made_buffers().back());
    EXPECT_EQ(bytes[0], 0xBB);
    EXPECT_EQ(bytes[61], 0xBB);
    // The first byte past the wrapped region: bytes 0 to 61 were overwritten, and 62 must keep its
    // sample.
    EXPECT_EQ(bytes[62], wave::samples(438)[62]);
    EXPECT_EQ(bytes[400], 0xAA);
    EXPECT_EQ(b->Unlock(first, first_bytes, second, second_bytes), DSERR_INVALIDPARAM) << "not locked any more";
}

TEST_F(SoundSystem, DuplicateSharesTheSamplesButPlaysOnItsOwn) {
    LPDIRECTSOUNDBUFFER original = buffer_with(wave::samples(438));
    LPDIRECTSOUNDBUFFER copy = nullptr;
    ASSERT_EQ(device->DuplicateSoundBuffer(original, &copy), DS_OK);
    made.push_back(copy);
    LPVOID region = nullptr;
    DWORD length = 0;
    // No second region is asked for; four bytes from the start cannot wrap.
    ASSERT_EQ(original->Lock(0, 4, &region, &length, nullptr, nullptr, 0), DS_OK);
    std::memset(region, 0x11, length);
    original->Unlock(region, length, nullptr, 0);
    // Read through the copy although the write went through the original, which shows that both
    // use the same memory.
    EXPECT_EQ(platform_sound_buffer_bytes(sound_log::made_buffers().back())[0], 0x11);

    ASSERT_EQ(copy->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(status_of(copy), DWORD(DSBSTATUS_PLAYING));
    EXPECT_EQ(status_of(original), 0u);
}

TEST_F(SoundSystem, LostBufferRefusesToPlayUntilRestored) {
    LPDIRECTSOUNDBUFFER b = buffer_with(wave::samples(438));
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Buffers are numbered from 0 after the reset in SetUp, so this is the one made above.
    platform_sound_lose_buffer(0);
    EXPECT_EQ(status_of(b), DWORD(DSBSTATUS_BUFFERLOST)) << "stopped, and lost";
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_BUFFERLOST);
    LPVOID region = nullptr;
    DWORD length = 0;
    // Locking is refused as well, so a rewrite of the samples has to wait until after Restore.
    EXPECT_EQ(b->Lock(0, 4, &region, &length, nullptr, nullptr, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Restore(), DS_OK);
    // Restoring does not take up the looping play again; the buffer is idle until the next Play.
    EXPECT_EQ(status_of(b), 0u);
    EXPECT_EQ(b->Play(0, 0, 0), DS_OK);
}

TEST_F(SoundSystem, OnlyA3DBufferAnswersForThe3DInterface) {
    LPDIRECTSOUNDBUFFER b = buffer_with(wave::samples(438));
    LPVOID answer = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, &answer), S_OK);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(platform_sound_buffer(sound_log::made_buffers().back()).references, 2u) << "one more reference";
    // The reference gained by the query has to be given back, or the buffer would still be alive
    // when TearDown counts.
    static_cast<IUnknown*>(answer)->Release();

    DSBUFFERDESC flat = description(438);
    flat.dwFlags = DSBCAPS_STATIC;
    LPDIRECTSOUNDBUFFER plain = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&flat, &plain, nullptr), DS_OK);
    made.push_back(plain);
    // The output still holds the pointer from the first query, so the null below shows that a
    // refusal clears it.
    EXPECT_EQ(plain->QueryInterface(IID_IDirectSound3DBuffer, &answer), E_NOINTERFACE);
    EXPECT_EQ(answer, nullptr);
}

TEST_F(SoundSystem, LocalHeapZeroFillsAndRefusesADoubleFree) {
    const uint64_t live = platform_local_live_blocks();
    auto* block = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, 64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0) << i;
    EXPECT_EQ(platform_local_live_blocks(), live + 1);
    // LocalFree returns null on success and the block itself on failure, which is how the second
    // free shows its refusal.
    EXPECT_EQ(LocalFree(block), nullptr);
    EXPECT_EQ(LocalFree(block), block) << "freed twice: refused";
    EXPECT_EQ(platform_local_live_blocks(), live);
    platform_local_fail();
    EXPECT_EQ(LocalAlloc(LMEM_ZEROINIT, 16), nullptr);
}

// Reads a mono 8-bit WAV as values around 0 (-128 .. 127).
std::vector<int> read_wav(const std::string& path, SF_INFO& info) {
    // libsndfile wants the format field to be 0 before it opens a file for reading.
    info = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<short> frames(size_t(info.frames) * size_t(info.channels));
    sf_readf_short(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<int> out;
    // libsndfile scales an 8-bit sample up to 16 bits, so the shift brings it back: a stored 128
    // reads as 0, a stored 255 as 32512 and then 127.
    for (short s : frames) out.push_back(s >> 8);
    return out;
}

// A WAV file counts its bytes in 32 bits: a click heard after more than about
// 54 hours of host time cannot be written, and no broken file is left.
TEST_F(SoundSystem, CaptureLongerThanAWavCanHoldIsRefused) {
    LPDIRECTSOUNDBUFFER b = buffer_with(wave::samples(438));
    // The capture starts at host time 0, so the silence before the click counts: 55 * 3600 * 22050
    // is 4365900000 bytes, more than the 4294967295 that 32 bits can count.
    platform_advance_time(55 * 3600.0);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    const auto path = std::filesystem::temp_directory_path() / ("wexa-capture-too-long-" + std::to_string(getpid()) + ".wav");
    // A file left by an earlier run would make the check for no file fail.
    std::filesystem::remove(path);
    EXPECT_EQ(platform_sound_write_capture(path.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SoundSystem, CaptureHoldsWhatPlayedWhereItPlayed) {
    const wave::Bytes samples = wave::samples(438);
    LPDIRECTSOUNDBUFFER b = buffer_with(samples);
    const double first_start = platform_time_seconds();
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    // About 55.6 ms, so the first click of about 20 ms has run out and the second play does not
    // overlap it.
    platform_advance_time(1.0 / 18.0);
    const double second_start = platform_time_seconds();
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    platform_advance_time(0.005);
    ASSERT_EQ(b->Stop(), DS_OK);  // the second click is cut short after 5 ms
    EXPECT_EQ(platform_sound_captured_plays(), 2);

    const auto path = std::filesystem::temp_directory_path() / ("wexa-capture-test-" + std::to_string(getpid()) + ".wav");
    ASSERT_EQ(platform_sound_write_capture(path.c_str()), 1);
    SF_INFO info;
    const std::vector<int> heard = read_wav(path.string(), info);
    std::filesystem::remove(path);
    EXPECT_EQ(info.samplerate, 22050);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    // Turns host time into an index in the capture, rounded to the nearest sample.
    const auto at = [](double seconds) { return size_t(std::llround(seconds * 22050)); };
    // The stopped click ends the capture after its 5 ms; its remaining samples must not lengthen
    // the file.
    ASSERT_EQ(heard.size(), size_t(std::ceil((second_start + 0.005) * 22050))) << "ends where the last sound ended";
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(heard[at(first_start) + i], int(samples[i]) - 128) << "first click, sample " << i;
    }
    // 5 ms are 110.25 samples, rounded to 110. The loop stops one short of that and compares 109,
    // as the last one depends on how the start and the stop are rounded.
    for (size_t i = 0; i + 1 < at(0.005); ++i) {
        ASSERT_EQ(heard[at(second_start) + i], int(samples[i]) - 128) << "second click, sample " << i;
    }
    // Sample 500 lies after the 438 of the first click and before the second, which starts about
    // 1225 samples after the first.
    EXPECT_EQ(heard[at(first_start) + 500], 0) << "silence between the clicks";

    EXPECT_EQ(platform_sound_write_capture("/nonexistent-dir/capture.wav"), 0);
}

}  // namespace
