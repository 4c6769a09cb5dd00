// The click the three switch modules carry, read back with a real WAV reader
// (libsndfile), and heard through the simulated sound system when a switch
// is flipped on the panel.
#include <dlfcn.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "electrical_panel.h"
#include "wave_images.h"

namespace {

using namespace electrical;
using wave::Bytes;

// The CLICK resource as a native module carries it.
Bytes click_resource(const std::string& module) {
    // A module that fails to load yields an empty result instead of stopping here, so callers
    // check the size before indexing into the bytes.
    void* library = dlopen(gauge_file(module).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return {};
    Bytes out;
    const auto* table = static_cast<const WEXA_RESOURCE*>(dlsym(library, WEXA_RESOURCE_TABLE_SYMBOL));
    // The table has no count: it ends at the first entry with null data. If the symbol isn't
    // found, the null table pointer skips the loop and the result stays empty.
    for (const WEXA_RESOURCE* r = table; r && r->data; ++r) {
        if (r->name && std::strcmp(r->name, "CLICK") == 0 && r->type == kResourceTypeRcData) {
            // The bytes are copied because the table and its data belong to the loaded module and
            // may be gone after dlclose below.
            out.assign(r->data, r->data + r->size);
        }
    }
    dlclose(library);
    return out;
}

// libsndfile reading from memory.
struct MemoryFile {
    // Held by reference, so the Bytes must outlive both this struct and the SNDFILE reading
    // through it.
    const Bytes& bytes;
    sf_count_t at = 0;
};
// The callbacks capture nothing, as libsndfile takes plain function pointers. They share state
// through the user pointer, which must be the MemoryFile given to sf_open_virtual.
SF_VIRTUAL_IO memory_io() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) -> sf_count_t { return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t {
        auto* f = static_cast<MemoryFile*>(user);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : sf_count_t(f->bytes.size());
        // Clamping keeps the position within 0 to size, so the subtraction in read can't go
        // negative. From the end of 496 bytes, an offset of -438 lands on 58; an offset of +10
        // stays at 496.
        f->at = std::clamp<sf_count_t>(base + offset, 0, sf_count_t(f->bytes.size()));
        return f->at;
    };
    io.read = [](void* out, sf_count_t count, void* user) -> sf_count_t {
        auto* f = static_cast<MemoryFile*>(user);
        // A read near the end comes up short: at position 490 of 496, a request for 16 bytes gives
        // 6, and the next one gives 0.
        const sf_count_t n = std::min<sf_count_t>(count, sf_count_t(f->bytes.size()) - f->at);
        std::memcpy(out, f->bytes.data() + f->at, size_t(n));
        f->at += n;
        return n;
    };
    io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [](void* user) -> sf_count_t { return static_cast<MemoryFile*>(user)->at; };
    return io;
}

TEST(ClickAsset, EverySwitchCarriesTheSame496ByteClick) {
    const Bytes click = click_resource("brannoc");
    // This must stop the test on a wrong size, because the checks below index fixed offsets up to
    // byte 57.
    ASSERT_EQ(click.size(), 496u);
    EXPECT_EQ(click_resource("pellun"), click);
    EXPECT_EQ(click_resource("ravolt"), click);
    EXPECT_TRUE(click_resource("finrow").empty()) << "the lamp makes no sound";

    // "fmt " of 18 bytes, "fact" holding 438, "data" of 438 samples.
    const auto word = [&](size_t at) { return wave::word_at(&click[at]); };
    EXPECT_EQ(std::string(click.begin(), click.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 496 - 8 = 488.
    EXPECT_EQ(word(4), 488u);
    EXPECT_EQ(std::string(click.begin() + 8, click.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(word(16), 18u);
    // The format body starts at 20 and takes 18 bytes, which puts the next chunk at 38.
    EXPECT_EQ(std::string(click.begin() + 38, click.begin() + 42), "fact");
    EXPECT_EQ(word(42), 4u);
    EXPECT_EQ(word(46), 438u);
    EXPECT_EQ(std::string(click.begin() + 50, click.begin() + 54), "data");
    // Samples start at 58, and 58 + 438 = 496, so no byte follows them.
    EXPECT_EQ(word(54), 438u);
}

TEST(ClickAsset, AWavReaderSeesA20MillisecondMonoClick) {
    const Bytes click = click_resource("brannoc");
    ASSERT_FALSE(click.empty());
    MemoryFile file{click};
    SF_VIRTUAL_IO io = memory_io();
    SF_INFO info{};
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &file);
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, 438);
    EXPECT_EQ(info.samplerate, 22050);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    std::vector<float> samples(size_t(info.frames));
    EXPECT_EQ(sf_readf_float(sound, samples.data(), info.frames), info.frames);
    sf_close(sound);

    // A click: a sharp attack in the first milliseconds, dying away to
    // silence by the end.
    const auto peak = [&](size_t from, size_t to) {
        float p = 0;
        for (size_t i = from; i < to; ++i) p = std::max(p, std::fabs(samples[i]));
        return p;
    };
    // At 22050 samples a second, 110 samples last 4.99 ms. The float reader scales to the range -1
    // to 1, so 0.5 is half of full scale.
    EXPECT_GE(peak(0, 110), 0.5f) << "loud within 5 ms";
    EXPECT_LE(peak(330, 438), 0.1f) << "quiet in the last 5 ms";
    EXPECT_LE(std::fabs(samples.back()), 0.02f) << "ends on silence";
}

TEST_F(Panel, FlippingASwitchIsHeardInTheCapture) {
    host::Gauge& nav = load("pellun");
    panel.start();
    panel.run(2);
    // Taken just before the click, so it marks where in the capture the sound must begin.
    const double clicked_at = platform_time_seconds();
    click(nav, kLightSwitch);
    panel.run(2);
    EXPECT_EQ(platform_sound_captured_plays(), 1);

    // The process id keeps test processes running at the same time from overwriting each other's
    // capture.
    const auto path = std::filesystem::temp_directory_path() / ("wexa-click-capture-" + std::to_string(getpid()) + ".wav");
    ASSERT_EQ(platform_sound_write_capture(path.c_str()), 1);
    SF_INFO info{};
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr);
    std::vector<short> heard(size_t(info.frames));
    sf_readf_short(sound, heard.data(), info.frames);
    sf_close(sound);
    std::filesystem::remove(path);

    const Bytes click = click_resource("pellun");
    // Seconds become a sample index: a click at 0.1 s would start at sample 2205.
    const size_t start = size_t(std::llround(clicked_at * 22050));
    ASSERT_EQ(heard.size(), start + 438);
    // 8-bit WAV samples are unsigned around 128, while the capture is read as signed 16-bit, so
    // its high byte is compared. A stored 200 must be heard as 72, which is 18432 >> 8. The offset
    // 58 skips the headers.
    for (size_t i = 0; i < 438; ++i) ASSERT_EQ(heard[start + i] >> 8, int(click[58 + i]) - 128) << i;
}

}  // namespace
