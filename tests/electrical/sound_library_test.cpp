// The gauge sound library on the simulated DirectSound: reading wave images,
// making buffer sets, choosing a buffer to play, getting a lost buffer back,
// the clamps of the settings, and what every failure of the platform leaves.
#include <gtest/gtest.h>

#include <string>

#include "gauge_sound/buffer_set.h"
#include "sound_log.h"
#include "wave_images.h"

namespace {

using wave::Bytes;

// ---------------------------------------------------------------- ParseWaveImage

struct ParseCase {
    // Names the case in the failure output, since one loop runs the whole table.
    const char* what;
    Bytes image;
    BOOL result;
    // Counted from the start of the image to the chunk's body. A fmt chunk right after the RIFF
    // header gives 12 + 8 = 20.
    int64_t format_offset;  // -1: no format found
    int64_t data_offset;    // -1: no data found
    // Length taken from the data chunk. It can be 438 in a case that fails, because samples found
    // before the failure stay reported; with no data found it is 0.
    DWORD size;
};

// Offsets: RIFF header 12, each chunk header 8.
std::vector<ParseCase> parse_cases() {
    using wave::chunk;
    using wave::format_body;
    using wave::riff;
    // An even length, so the data chunk takes 8 + 438 = 446 bytes with no pad byte.
    const Bytes sound = wave::samples(438);
    // An odd length: the chunk takes 8 + 5 + 1 = 14 bytes, and a walk that forgot the pad byte
    // would look for the next header one byte early.
    const Bytes odd = wave::samples(5);
    // Without an argument the body is 18 bytes, so the chunk takes 26. The shorter bodies in the
    // table give 24, 22 and 20.
    const Bytes fmt = chunk("fmt ", format_body());
    const Bytes fact = chunk("fact", wave::fact_body(438));
    const Bytes data = chunk("data", sound);
    // The expected values also fix what a failed parse leaves behind: whatever was found before
    // the walk stopped is still reported. With data first and a 12-byte fmt after it, the result
    // is FALSE but the data offset 20 and size 438 stand. The RIFF length of 4 + 26 + 12 counts
    // the WAVE tag, fmt and fact, so the data chunk behind them lies outside the walk.
    return {
        {"fmt, fact, data", riff({fmt, fact, data}), TRUE, 20, 12 + 26 + 12 + 8, 438},
        {"data before fmt", riff({data, fmt}), TRUE, 12 + 446 + 8, 20, 438},
        {"data, fact, fmt", riff({data, fact, fmt}), TRUE, 12 + 446 + 12 + 8, 20, 438},
        {"odd chunk is followed by its pad byte", riff({chunk("LIST", odd), fmt, data}), TRUE, 12 + 14 + 8,
         12 + 14 + 26 + 8, 438},
        {"16-byte fmt without its extra-size word", riff({chunk("fmt ", format_body(16)), data}), TRUE, 20, 12 + 24 + 8,
         438},
        {"14-byte fmt is long enough", riff({chunk("fmt ", format_body(14)), data}), TRUE, 20, 12 + 22 + 8, 438},
        {"12-byte fmt fails though data follows", riff({chunk("fmt ", format_body(12)), data}), FALSE, -1, -1, 0},
        {"12-byte fmt after data fails", riff({data, chunk("fmt ", format_body(12))}), FALSE, -1, 20, 438},
        {"zero-length data is found with size 0", riff({fmt, chunk("data", {})}), TRUE, 20, 12 + 26 + 8, 0},
        {"no data", riff({fmt, fact}), FALSE, 20, -1, 0},
        {"no fmt", riff({fact, data}), FALSE, -1, 12 + 12 + 8, 438},
        {"not RIFF", [&] { Bytes b = riff({fmt, data}); b[0] = 'X'; return b; }(), FALSE, -1, -1, 0},
        {"not WAVE", [&] { Bytes b = riff({fmt, data}); b[8] = 'X'; return b; }(), FALSE, -1, -1, 0},
        {"shorter than a RIFF header", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A'}, FALSE, -1, -1, 0},
        {"RIFF length ends the walk before data", riff({fmt, fact, data}, 4 + 26 + 12), FALSE, 20, -1, 0},
        // A damaged length must not lead the walk past the end of the resource.
        {"skipped chunk's length runs past the end", riff({fmt, chunk("junk", {1, 2, 3, 4}, 0xFFFFFFF0), data}), FALSE,
         20, -1, 0},
        {"data length runs past the end", riff({fmt, chunk("data", sound, 439)}), FALSE, 20, -1, 0},
        // DirectSound reads 18 bytes of format: a shorter chunk that ends the
        // image would have it read past the resource.
        {"16-byte fmt ending the image", riff({data, chunk("fmt ", format_body(16))}), FALSE, -1, 20, 438},
        {"14-byte fmt ending the image", riff({data, chunk("fmt ", format_body(14))}), FALSE, -1, 20, 438},
        {"image cut inside a chunk header", [&] { Bytes b = riff({fmt, fact, data}); b.resize(12 + 26 + 6); return b; }(),
         FALSE, 20, -1, 0},
        {"image cut inside the samples", [&] { Bytes b = riff({fmt, data}); b.resize(b.size() - 100); return b; }(),
         FALSE, 20, -1, 0},
    };
}

TEST(ParseWaveImage, FindsFormatAndSamplesInEveryChunkOrderAndStaysInsideTheImage) {
    for (const ParseCase& c : parse_cases()) {
        const wave::ExactImage image(c.image);
        // The outputs start out non-null and non-zero. Without that, the cases that expect -1 or
        // size 0 would pass even if the parser left its outputs alone.
        WAVEFORMATEX stale{};
        LPWAVEFORMATEX format = &stale;  // each output is cleared first
        LPBYTE data = reinterpret_cast<LPBYTE>(&stale);
        DWORD size = 12345;
        EXPECT_EQ(ParseWaveImage(image.bytes.get(), image.size, &format, &data, &size), c.result) << c.what;
        const uint8_t* base = image.bytes.get();
        // Pointers are turned into offsets from the image's start, so the table can hold plain
        // numbers; a null pointer becomes -1.
        EXPECT_EQ(format ? reinterpret_cast<const uint8_t*>(format) - base : -1, c.format_offset) << c.what;
        EXPECT_EQ(data ? data - base : -1, c.data_offset) << c.what;
        EXPECT_EQ(size, c.size) << c.what;
    }
}

// A null output means that part is not wanted, and the walk ends once the wanted parts are found.
// The two halves ask for the samples alone and for the format alone.
TEST(ParseWaveImage, FindsOnlyWhatIsAskedFor) {
    // data before fmt: asking without a format stops at the samples.
    const Bytes sound = wave::samples(10);
    // The 12-byte fmt would make the parse fail if the walk got that far, so a result of TRUE
    // shows that it stopped at the samples.
    const wave::ExactImage image(wave::riff({wave::chunk("data", sound), wave::chunk("fmt ", wave::format_body(12))}));
    LPBYTE data = nullptr;
    DWORD size = 0;
    EXPECT_EQ(ParseWaveImage(image.bytes.get(), image.size, nullptr, &data, &size), TRUE)
        << "the short fmt after the samples is never reached";
    // The data chunk comes first, so its samples start at 12 + 8 = 20.
    EXPECT_EQ(data, image.bytes.get() + 20);
    EXPECT_EQ(size, 10u);

    const wave::ExactImage click(wave::click_image());
    LPWAVEFORMATEX format = nullptr;
    EXPECT_EQ(ParseWaveImage(click.bytes.get(), click.size, &format, nullptr, nullptr), TRUE);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->nSamplesPerSec, 22050u);
    EXPECT_EQ(format->wBitsPerSample, 8);
}

// ---------------------------------------------------------------- the library on one module

class SoundLibrary : public ::testing::Test {
protected:
    // Playing sounds run out before the reset, so nothing from an earlier test is still going. The
    // count of live blocks is taken as a baseline because the heap checks compare against it and
    // not against zero.
    void SetUp() override {
        sound_log::let_sounds_finish();
        platform_sound_reset();
        live_blocks_before = platform_local_live_blocks();
    }
    // Closing comes first, then the counts, and the reset last, since a reset before the checks
    // could hide a leak. This close reaches only the set in entry; a test that makes a set of its
    // own has to destroy it itself or the buffer count here fails. Tests that have already closed
    // the list may pass through here again.
    void TearDown() override {
        CloseGaugeSound(sound_list);
        EXPECT_EQ(platform_sound_live_devices(), 0) << "teardown releases the device";
        EXPECT_EQ(platform_sound_live_buffers(), 0) << "teardown releases every buffer";
        EXPECT_EQ(platform_local_live_blocks(), live_blocks_before) << "teardown frees every buffer set";
        platform_sound_reset();
    }

    // Gives the number of the one buffer made since the last reset, for use with the
    // platform_sound_ calls. It reads the log, so released buffers count too, and it fits only
    // tests that have made a single buffer. It uses EXPECT because a gtest ASSERT cannot return
    // from a function with a value; the 0 lets the test run on to its own checks.
    int only_buffer() {
        const auto made = sound_log::made_buffers();
        EXPECT_EQ(made.size(), 1u);
        return made.empty() ? 0 : made.front();
    }

    // Has to be declared before module, whose initializer reads it: members are initialized in the
    // order of their declaration.
    const Bytes click = wave::samples(438);
    wave::ResourceModule module{{{"CLICK", wave::click_image(click)}}};
    // The name has to match the resource name in module, as it is what the samples are looked up
    // by.
    GAUGE_SOUND entry = {.name = "CLICK", .object = nullptr};
    // The list is passed without a length, so the null entry marks its end.
    GAUGE_SOUND* sound_list[2] = {&entry, nullptr};
    uint64_t live_blocks_before = 0;
};

TEST_F(SoundLibrary, SetUpMakesOneStaticBufferHoldingTheSamples) {
    InitGaugeSound(sound_list, module.handle());
    ASSERT_NE(entry.object, nullptr);
    EXPECT_EQ(entry.object->count, 1);
    EXPECT_EQ(entry.object->current, 0);
    EXPECT_EQ(entry.object->size, 438u);
    // 58 is 12 + 26 + 12 + 8: the RIFF header, the fmt and fact chunks, and the header of the data
    // chunk. Because the set keeps this pointer, the module has to outlive the set.
    EXPECT_EQ(entry.object->data, module.image(0) + 58) << "the set points into the resource, no copy";

    const auto cooperative = sound_log::calls(SoundCall::SetCooperativeLevel);
    ASSERT_EQ(cooperative.size(), 1u);
    EXPECT_EQ(cooperative[0].argument, DSSCL_NORMAL);
    const int buffer = only_buffer();
    const SoundBufferInfo info = platform_sound_buffer(buffer);
    EXPECT_EQ(info.flags, 0x000100F2u);
    EXPECT_EQ(info.bytes, 438u);
    EXPECT_EQ(info.frequency, 22050u) << "the format handed over is the resource's";
    // The 3D query adds a reference. A count of 2 here would mean it was kept, and the buffer
    // would then outlive its set.
    EXPECT_EQ(info.references, 1u) << "the 3D interface asked for is handed back";
    EXPECT_EQ(platform_sound_buffer_bytes(buffer), click);
    EXPECT_EQ(sound_log::calls(SoundCall::QueryInterface).size(), 1u);
    // One block for the one buffer set; the samples themselves take none.
    EXPECT_EQ(platform_local_live_blocks(), live_blocks_before + 1);
}

TEST_F(SoundLibrary, SamplesSurviveALockInTwoRegions) {
    // Makes Lock hand out its range in two pieces. A copy that filled only the first would leave
    // the rest of the buffer different from click.
    platform_sound_split_locks(100);
    InitGaugeSound(sound_list, module.handle());
    const auto unlocks = sound_log::calls(SoundCall::Unlock);
    ASSERT_EQ(unlocks.size(), 1u);
    EXPECT_EQ(unlocks[0].argument, 438) << "both regions given back";
    EXPECT_EQ(platform_sound_buffer_bytes(only_buffer()), click);
}

// With one buffer there is no other to turn to, so a play while it is busy is refused and the
// running sound goes on. Exactly one Play in the log shows that the second request was not even
// tried on the device.
TEST_F(SoundLibrary, BusySingleBufferDropsTheSecondPlay) {
    InitGaugeSound(sound_list, module.handle());
    EXPECT_EQ(PlayGaugeSound(&entry, 0), TRUE);
    EXPECT_EQ(PlayGaugeSound(&entry, 0), FALSE) << "the first click still plays";
    EXPECT_EQ(sound_log::calls(SoundCall::Play).size(), 1u);
    EXPECT_TRUE(sound_log::calls(SoundCall::Stop).empty()) << "nothing is cut off";
    const SoundBufferInfo info = platform_sound_buffer(only_buffer());
    EXPECT_EQ(info.status & DSBSTATUS_PLAYING, DSBSTATUS_PLAYING);
    EXPECT_EQ(info.plays, 1u);

    sound_log::let_sounds_finish();
    EXPECT_EQ(PlayGaugeSound(&entry, 0), TRUE) << "free again once the click has run out";
}

TEST_F(SoundLibrary, ThreeBusyBuffersRoundRobinCuttingOffTheNextOne) {
    InitGaugeSound(sound_list, module.handle());
    // The set-up above has to come first: it opens the device used here, and this call is given
    // only a resource name, no module.
    SOUND_BUFFER_SET* set = CreateBufferSet(GaugeSoundDevice(), "CLICK", 3);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->count, 3);
    const auto made = sound_log::made_buffers();
    ASSERT_EQ(made.size(), 4u);  // the entry's buffer, then the set's three
    const int b0 = made[1], b1 = made[2], b2 = made[3];
    EXPECT_EQ(platform_sound_buffer(b1).original, b0) << "duplicates share the first buffer's samples";
    EXPECT_EQ(platform_sound_buffer(b2).original, b0);

    // The first play finds buffer 0 idle and stays on it. The next two find the current buffer
    // busy and move on by one, to 1 and then 2.
    for (int expected_current : {0, 1, 2}) {
        EXPECT_EQ(PlayBufferSet(set, 0), TRUE);
        EXPECT_EQ(set->current, expected_current);
    }
    const size_t mark = sound_log::mark();
    EXPECT_EQ(PlayBufferSet(set, 0), TRUE) << "a fourth play takes the next buffer in turn";
    EXPECT_EQ(set->current, 0);
    std::vector<std::pair<SoundCall, int>> seen;
    for (const auto& r : sound_log::calls_since(mark)) seen.emplace_back(r.call, r.buffer);
    // The current buffer b2 is asked first and is busy, then b0, the next in turn, is busy too. No
    // further buffer is asked: b0 is stopped, rewound and started. Without the rewind it would go
    // on from where it was cut off.
    const std::vector<std::pair<SoundCall, int>> expected = {
        {SoundCall::GetStatus, b2}, {SoundCall::GetStatus, b0}, {SoundCall::Stop, b0},
        {SoundCall::SetCurrentPosition, b0}, {SoundCall::Play, b0}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(sound_log::calls(SoundCall::SetCurrentPosition).back().argument, 0);
    // The first and the fourth play.
    EXPECT_EQ(platform_sound_buffer(b0).plays, 2u);
    // This set is not in sound_list, so the close in TearDown would not reach it.
    DestroyBufferSet(set);
}

TEST_F(SoundLibrary, OnlyASingleBufferSoundMayLoop) {
    InitGaugeSound(sound_list, module.handle());
    EXPECT_EQ(PlayGaugeSound(&entry, DSBPLAY_LOOPING), TRUE);
    // The 438 samples last about 20 ms at 22050 per second, so a sound that did not loop would
    // have ended long before.
    platform_advance_time(5.0);
    EXPECT_EQ(platform_sound_buffer(only_buffer()).status, DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING))
        << "still going long after 438 samples";

    // Two buffers are enough for a looping play to be refused. The empty log shows that the
    // refusal comes before any status is asked.
    SOUND_BUFFER_SET* set = CreateBufferSet(GaugeSoundDevice(), "CLICK", 2);
    ASSERT_NE(set, nullptr);
    const size_t mark = sound_log::mark();
    EXPECT_EQ(PlayBufferSet(set, DSBPLAY_LOOPING), FALSE);
    EXPECT_TRUE(sound_log::calls_since(mark).empty()) << "no buffer is touched";
    DestroyBufferSet(set);
}

TEST_F(SoundLibrary, SettingsAreClampedAndReachTheNextBufferToPlay) {
    InitGaugeSound(sound_list, module.handle());
    // The values are held as int64_t so that one table can carry both signed LONG settings and the
    // unsigned DWORD frequency; the functions below narrow them to the type of the setter.
    struct Case {
        void (*apply)(GAUGE_SOUND*, int64_t);
        SoundCall call;
        int64_t given;
        int64_t applied;
    };
    auto pan = [](GAUGE_SOUND* s, int64_t v) { SetGaugeSoundPan(s, LONG(v)); };
    auto volume = [](GAUGE_SOUND* s, int64_t v) { SetGaugeSoundVolume(s, LONG(v)); };
    auto frequency = [](GAUGE_SOUND* s, int64_t v) { SetGaugeSoundFrequency(s, DWORD(v)); };
    // The limits are -10000 to 10000 for pan, -10000 to 0 for volume and 100 to 100000 for
    // frequency. Values on or inside a limit pass unchanged. Compared as signed, 0xFFFFFFFF would
    // be -1 and end up at 100 instead of 100000.
    const Case cases[] = {
        {pan, SoundCall::SetPan, 20000, 10000},          {pan, SoundCall::SetPan, -20000, -10000},
        {pan, SoundCall::SetPan, 10000, 10000},          {pan, SoundCall::SetPan, -2500, -2500},
        {volume, SoundCall::SetVolume, 500, 0},          {volume, SoundCall::SetVolume, -30000, -10000},
        {volume, SoundCall::SetVolume, -10000, -10000},  {volume, SoundCall::SetVolume, -600, -600},
        {frequency, SoundCall::SetFrequency, 50, 100},   {frequency, SoundCall::SetFrequency, 200000, 100000},
        {frequency, SoundCall::SetFrequency, 0xFFFFFFFF, 100000},  // compared unsigned
        {frequency, SoundCall::SetFrequency, 0, 100},    {frequency, SoundCall::SetFrequency, 44100, 44100},
    };
    for (const Case& c : cases) {
        c.apply(&entry, c.given);
        const auto applied = sound_log::calls(c.call);
        ASSERT_FALSE(applied.empty()) << c.given;
        // The log keeps the calls of earlier cases, so the last one of this kind is the one just
        // made.
        EXPECT_EQ(applied.back().argument, c.applied) << sound_call_name(c.call) << " " << c.given;
        EXPECT_EQ(applied.back().result, DS_OK);
    }

    // With two buffers and the first playing, the setting lands on the second.
    SOUND_BUFFER_SET* set = CreateBufferSet(GaugeSoundDevice(), "CLICK", 2);
    ASSERT_NE(set, nullptr);
    GAUGE_SOUND pair = {.name = "CLICK", .object = set};
    ASSERT_EQ(PlayGaugeSound(&pair, 0), TRUE);
    // Setting the pan chooses a buffer the way a play does: the first is busy, so current moves to
    // 1 although nothing is started. The setting is therefore meant to be made just before the
    // play it is for.
    SetGaugeSoundPan(&pair, 3000);
    EXPECT_EQ(set->current, 1);
    EXPECT_EQ(platform_sound_buffer(sound_log::made_buffers().back()).pan, 3000);
    DestroyBufferSet(set);
}

TEST_F(SoundLibrary, StopStopsAndRewindsEveryBuffer) {
    // An entry without a set answers FALSE instead of reading through its null object.
    EXPECT_EQ(StopGaugeSound(&entry), FALSE) << "no set yet";
    InitGaugeSound(sound_list, module.handle());
    // Looping keeps the buffer going until it is stopped, so the status of 0 below can only come
    // from the stop.
    ASSERT_EQ(PlayGaugeSound(&entry, DSBPLAY_LOOPING), TRUE);
    EXPECT_EQ(StopGaugeSound(&entry), TRUE);
    const SoundBufferInfo info = platform_sound_buffer(only_buffer());
    EXPECT_EQ(info.status, 0u);
    EXPECT_EQ(info.position, 0u);
}

TEST_F(SoundLibrary, LostBufferIsRestoredAndWrittenAgainOnTheNextPlay) {
    InitGaugeSound(sound_list, module.handle());
    const int buffer = only_buffer();
    platform_sound_lose_buffer(buffer);
    // Guards the test itself: if losing the buffer left its bytes alone, the last check would pass
    // without any rewrite.
    ASSERT_NE(platform_sound_buffer_bytes(buffer), click) << "Windows scribbled over the memory";

    const size_t mark = sound_log::mark();
    EXPECT_EQ(PlayGaugeSound(&entry, 0), TRUE);
    std::vector<SoundCall> seen;
    for (const auto& r : sound_log::calls_since(mark)) seen.push_back(r.call);
    // The status reports the loss, and Restore has to come before Lock, since a lost buffer
    // refuses to be locked. Restoring brings back the memory but not the samples, so they are
    // written between Lock and Unlock before Play.
    EXPECT_EQ(seen, (std::vector<SoundCall>{SoundCall::GetStatus, SoundCall::Restore, SoundCall::Lock,
                                            SoundCall::Unlock, SoundCall::Play}));
    EXPECT_EQ(sound_log::calls(SoundCall::Lock).back().argument, 438);
    EXPECT_EQ(platform_sound_buffer_bytes(buffer), click);
}

TEST_F(SoundLibrary, LostBufferThatCannotBeRestoredPlaysNothing) {
    InitGaugeSound(sound_list, module.handle());
    const int buffer = only_buffer();
    // A failed rewrite after a good restore leaves the buffer no longer lost
    // (but unwritten), so the restore failure comes second to show the
    // rewrite on the play after it.
    for (SoundCall failing : {SoundCall::Lock, SoundCall::Restore}) {
        platform_sound_lose_buffer(buffer);
        // The failure hits one call only, which is why the play after the loop succeeds without
        // anything being reset.
        platform_sound_fail(failing, DSERR_GENERIC);
        const size_t mark = sound_log::mark();
        EXPECT_EQ(PlayGaugeSound(&entry, 0), FALSE) << sound_call_name(failing);
        for (const auto& r : sound_log::calls_since(mark)) EXPECT_NE(r.call, SoundCall::Play) << sound_call_name(failing);
    }
    EXPECT_EQ(PlayGaugeSound(&entry, 0), TRUE) << "the next play tries again";
    // Lock fails first and Restore second, so the buffer is still marked lost here and gets its
    // samples again. In the other order it would count as restored and play whatever bytes it
    // held.
    EXPECT_EQ(platform_sound_buffer_bytes(buffer), click);
}

TEST_F(SoundLibrary, RefillRestoresAndRewritesABuffer) {
    InitGaugeSound(sound_list, module.handle());
    LPDIRECTSOUNDBUFFER buffer = entry.object->buffers[0];
    platform_sound_lose_buffer(only_buffer());
    // An unknown resource name gives FALSE and does not spoil the buffer for the refill that
    // follows.
    EXPECT_EQ(RefillBufferFromResource(buffer, "NOSUCH"), FALSE);
    EXPECT_EQ(RefillBufferFromResource(buffer, "CLICK"), TRUE);
    EXPECT_EQ(platform_sound_buffer(only_buffer()).status, 0u) << "no longer lost";
    EXPECT_EQ(platform_sound_buffer_bytes(only_buffer()), click);
}

TEST_F(SoundLibrary, NoSoundBeforeSetUpOrAfterTeardown) {
    EXPECT_EQ(PlayGaugeSound(&entry, 0), FALSE);
    CloseGaugeSound(sound_list);
    // The empty log covers the play above as well: without a set it makes no call to the sound
    // system.
    EXPECT_TRUE(platform_sound_calls().empty()) << "closing without a device does nothing";

    InitGaugeSound(sound_list, module.handle());
    CloseGaugeSound(sound_list);
    // The entry has to be cleared along with its set; a later play would otherwise reach freed
    // memory instead of returning FALSE.
    EXPECT_EQ(entry.object, nullptr);
    EXPECT_EQ(PlayGaugeSound(&entry, 0), FALSE);
    EXPECT_EQ(platform_sound_live_devices(), 0);

    InitGaugeSound(sound_list, module.handle());
    EXPECT_EQ(PlayGaugeSound(&entry, 0), TRUE) << "a later set-up starts again";
}

TEST_F(SoundLibrary, SecondSetUpLetsGoOfTheFirstDeviceAndSounds) {
    InitGaugeSound(sound_list, module.handle());
    InitGaugeSound(sound_list, module.handle());
    // Three counts of one show that the second set-up released the old device, buffer and set
    // block and did not merely overwrite the pointers to them.
    EXPECT_EQ(platform_sound_live_devices(), 1);
    EXPECT_EQ(platform_sound_live_buffers(), 1);
    EXPECT_EQ(platform_local_live_blocks(), live_blocks_before + 1);
    EXPECT_EQ(sound_log::calls(SoundCall::ReleaseDevice).size(), 1u);
    EXPECT_EQ(PlayGaugeSound(&entry, 0), TRUE);
}

TEST_F(SoundLibrary, SetWithFewerThanOneBufferGetsOne) {
    InitGaugeSound(sound_list, module.handle());
    // A count below one is raised to one, so buffers[0] exists and count matches it.
    for (int32_t count : {0, -5}) {
        SOUND_BUFFER_SET* set = CreateBufferSet(GaugeSoundDevice(), "CLICK", count);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->count, 1);
        EXPECT_NE(set->buffers[0], nullptr);
        DestroyBufferSet(set);
    }
}

TEST_F(SoundLibrary, FailedDuplicateIsReplacedByABufferOfItsOwn) {
    InitGaugeSound(sound_list, module.handle());
    // Fails the first duplicate only, the one for the set's second buffer.
    platform_sound_fail(SoundCall::DuplicateSoundBuffer, DSERR_OUTOFMEMORY);
    SOUND_BUFFER_SET* set = CreateBufferSet(GaugeSoundDevice(), "CLICK", 3);
    ASSERT_NE(set, nullptr);
    // Failed calls are not listed here. Index 0 is the entry's buffer, 1 the set's first, 2 the
    // fresh one made in place of the duplicate, and 3 a duplicate of index 1.
    const auto made = sound_log::made_buffers();
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(platform_sound_buffer(made[2]).original, made[2]) << "a fresh buffer";
    EXPECT_EQ(platform_sound_buffer(made[3]).original, made[1]) << "the next one is a duplicate again";
    // A fresh buffer shares no samples with the first one, so it has to be filled on its own.
    EXPECT_EQ(platform_sound_buffer_bytes(made[2]), click);
    DestroyBufferSet(set);

    // Neither a duplicate nor a fresh buffer: the whole set is dropped.
    const int buffers_before = platform_sound_live_buffers();
    const uint64_t blocks_before = platform_local_live_blocks();
    platform_sound_fail(SoundCall::DuplicateSoundBuffer, DSERR_OUTOFMEMORY);
    // The 2 lets the first CreateSoundBuffer succeed, which makes the set's first buffer, and
    // fails the second, which was to replace the duplicate. The buffer already made and the block
    // of the set must then be given back.
    platform_sound_fail(SoundCall::CreateSoundBuffer, DSERR_OUTOFMEMORY, 2);
    EXPECT_EQ(CreateBufferSet(GaugeSoundDevice(), "CLICK", 3), nullptr);
    EXPECT_EQ(platform_sound_live_buffers(), buffers_before);
    EXPECT_EQ(platform_local_live_blocks(), blocks_before);
}

// ---------------------------------------------------------------- failures of the platform

struct PlatformFailure {
    const char* what;
    void (*inject)();
    // False where the failure comes before a set can be made at all, as with a missing device or a
    // failed allocation.
    bool entry_has_set;  // the set exists but holds no buffer
};

// The S_FALSE row differs from the refused one in that S_FALSE counts as success for SUCCEEDED.
// The library has to treat it as a refusal all the same and give the buffer up.
const PlatformFailure kPlatformFailures[] = {
    {"DirectSoundCreate", [] { platform_sound_fail(SoundCall::DirectSoundCreate, DSERR_NODRIVER); }, false},
    {"SetCooperativeLevel", [] { platform_sound_fail(SoundCall::SetCooperativeLevel, DSERR_INVALIDPARAM); }, false},
    {"CreateSoundBuffer", [] { platform_sound_fail(SoundCall::CreateSoundBuffer, DSERR_OUTOFMEMORY); }, true},
    {"Lock", [] { platform_sound_fail(SoundCall::Lock, DSERR_BUFFERLOST); }, true},
    {"3D query refused", [] { platform_sound_fail(SoundCall::QueryInterface, E_NOINTERFACE); }, true},
    {"3D query answers S_FALSE", [] { platform_sound_fail(SoundCall::QueryInterface, S_FALSE); }, true},
    {"LocalAlloc", [] { platform_local_fail(); }, false},
};

TEST_F(SoundLibrary, EachPlatformFailureLeavesASilentSoundAndNothingBehind) {
    for (const PlatformFailure& failure : kPlatformFailures) {
        // Empties the call log, so the check for no Play counts this failure alone.
        platform_sound_reset();
        failure.inject();
        InitGaugeSound(sound_list, module.handle());
        EXPECT_EQ(entry.object != nullptr, failure.entry_has_set) << failure.what;
        // A null first buffer is how a set that exists but cannot sound is marked; the play below
        // has to test for it.
        if (entry.object != nullptr) EXPECT_EQ(entry.object->buffers[0], nullptr) << failure.what;
        EXPECT_EQ(platform_sound_live_buffers(), 0) << failure.what << ": a refused buffer is released";
        EXPECT_EQ(PlayGaugeSound(&entry, 0), FALSE) << failure.what;
        EXPECT_EQ(sound_log::calls(SoundCall::Play).size(), 0u) << failure.what;
        CloseGaugeSound(sound_list);
        EXPECT_EQ(entry.object, nullptr) << failure.what;
        EXPECT_EQ(platform_sound_live_devices(), 0) << failure.what;
        EXPECT_EQ(platform_local_live_blocks(), live_blocks_before) << failure.what;
    }
}

TEST_F(SoundLibrary, ImagesThatCannotBeMadeIntoABufferStaySilent) {
    const Bytes sound = wave::samples(438);
    struct Case {
        const char* what;
        Bytes image;
        bool has_set;
    };
    const Case cases[] = {
        {"zero-length data", wave::riff({wave::chunk("fmt ", wave::format_body()), wave::chunk("data", {})}), true},
        {"12-byte fmt", wave::riff({wave::chunk("fmt ", wave::format_body(12)), wave::chunk("data", sound)}), true},
        {"not a wave image", Bytes(496, 0x41), true},
        {"image cut short", [&] { Bytes b = wave::click_image(sound); b.resize(300); return b; }(), true},
    };
    for (const Case& c : cases) {
        wave::ResourceModule broken{{{"CLICK", c.image}}};
        InitGaugeSound(sound_list, broken.handle());
        EXPECT_EQ(entry.object != nullptr, c.has_set) << c.what;
        if (entry.object) EXPECT_EQ(entry.object->buffers[0], nullptr) << c.what;
        EXPECT_EQ(PlayGaugeSound(&entry, 0), FALSE) << c.what;
        // Has to happen inside the loop: the module goes away at the end of the pass, and a set
        // may point into its image.
        CloseGaugeSound(sound_list);
    }
    // A missing resource is told apart from a bad one: here no set is made at all, while a bad
    // image leaves a set with an empty buffer.
    wave::ResourceModule empty{{{"OTHER", wave::click_image(sound)}}};
    InitGaugeSound(sound_list, empty.handle());
    EXPECT_EQ(entry.object, nullptr) << "no CLICK resource: no set";
    EXPECT_EQ(platform_sound_live_devices(), 1) << "the device is kept for the module's life";
}

}  // namespace
