// What the bench writes: the animated PNG read back chunk by chunk, the
// progress bar, and the bench command itself with --panel, --out and
// --interactive.
#include <cairo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "flight/aircraft_panel.h"
#include "flight/progress.h"
#include "render/draw.h"
#include "render/output.h"
#include "host/panel.h"
#include "support/module_files.h"

namespace {

namespace fs = std::filesystem;

// The process id keeps test runs going on at the same time apart. What an earlier process with the
// same id may have left is removed first, so a test finds no files but its own.
fs::path fresh_dir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("wexa-drawing-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Binary mode keeps the bytes as they are on disk, which the chunk reader's offsets and CRCs
// depend on. A file that cannot be opened gives an empty string and no failure here; the caller's
// own checks then fail.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// PNG numbers are stored high byte first. The first byte is widened to unsigned before its shift,
// because as a plain int a value of 0x80 or more moved up by 24 bits would run into the sign.
uint32_t be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// One chunk without its length and CRC, which read_chunks has used up by the time it is stored.
struct Chunk {
    std::string type;
    std::vector<unsigned char> data;
};

// The file's chunks, each CRC checked.
std::vector<Chunk> read_chunks(const std::string& bytes) {
    // The checks in here are EXPECTs, since an ASSERT returns without a value and cannot stand in
    // a function that returns one. A caller must therefore check the number of chunks before it
    // indexes them.
    std::vector<Chunk> chunks;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    size_t at = 8;
    // The first chunk follows the 8 signature bytes. A chunk takes 12 bytes besides its data: 4
    // each for length, type and CRC. An IHDR with 13 bytes of data thus spans 25, and the next
    // chunk starts at 33.
    while (at + 12 <= bytes.size()) {
        const uint32_t length = be32(p + at);
        Chunk c{std::string(bytes.data() + at + 4, 4), std::vector<unsigned char>(p + at + 8, p + at + 8 + length)};
        // The CRC covers the type and the data but not the length field, hence the start at +4 and
        // the 4 extra bytes.
        uLong crc = crc32(0L, p + at + 4, 4 + length);
        EXPECT_EQ(be32(p + at + 8 + length), static_cast<uint32_t>(crc)) << c.type << " CRC";
        chunks.push_back(std::move(c));
        at += 12 + length;
    }
    // Stopping exactly at the end shows that no stray bytes follow the last chunk.
    EXPECT_EQ(at, bytes.size());
    return chunks;
}

// Three pictures go in: a plain one, one with a rectangle painted on it, and the same again. The
// file is then taken apart by hand, because an ordinary PNG reader would show the first picture
// and pass over the animation chunks.
TEST(Animation, FramesHoldOnlyWhatChangedAndReadBack) {
    const fs::path dir = fresh_dir("apng");
    render::Canvas canvas(40, 30);
    render::AnimationWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(dir / "a.apng", 40, 30, 6, error)) << error;
    canvas.fill(0x204060);
    ASSERT_TRUE(writer.add_frame(canvas, error)) << error;
    cairo_t* cr = canvas.context();
    cairo_set_source_rgb(cr, 1.0, 0.5, 0.0);
    // Whole-pixel edges, so no blended border widens the changed area beyond 10 by 5 at (10, 5),
    // which is what the second frame must report.
    cairo_rectangle(cr, 10, 5, 10, 5);
    cairo_fill(cr);
    // Read back from the canvas rather than worked out, as the 0.5 green falls between two byte
    // values and the rounding is cairo's.
    const uint32_t changed = canvas.pixel(12, 7);
    ASSERT_TRUE(writer.add_frame(canvas, error)) << error;
    ASSERT_TRUE(writer.add_frame(canvas, error)) << error;  // nothing moved: the second frame shows longer
    // Pictures stored against pictures handed in: the repeated third one adds a frame time but no
    // frame.
    EXPECT_EQ(writer.frames(), 2u);
    EXPECT_EQ(writer.frame_times(), 3u);
    ASSERT_TRUE(writer.close(error)) << error;

    const auto chunks = read_chunks(read_file(dir / "a.apng"));
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks[1].type, "acTL");
    EXPECT_EQ(be32(chunks[1].data.data()), 2u) << "frame count";
    EXPECT_EQ(chunks.back().type, "IEND");
    std::vector<const Chunk*> controls, frame_data;
    uint32_t sequence = 0;
    for (const auto& c : chunks) {
        // Both kinds start with a number from one shared count. Here the controls carry 0 and 1
        // and the second frame's data carries 2.
        if (c.type == "fcTL" || c.type == "fdAT") {
            EXPECT_EQ(be32(c.data.data()), sequence++) << "sequence numbers run on";
        }
        if (c.type == "fcTL") controls.push_back(&c);
        if (c.type == "fdAT") frame_data.push_back(&c);
    }
    ASSERT_EQ(controls.size(), 2u);
    // The first frame's pixels are in the ordinary IDAT, so a single fdAT remains for the second.
    ASSERT_EQ(frame_data.size(), 1u);
    struct Rect {
        uint32_t w, h, x, y;
        uint16_t delay;  // in sixths of a second
    };
    // The whole canvas for one sixth of a second, then the painted rectangle for two, the second
    // of them from the repeated picture.
    const Rect rects[] = {{40, 30, 0, 0, 1}, {10, 5, 10, 5, 2}};
    for (int i = 0; i < 2; ++i) {
        const unsigned char* d = controls[i]->data.data();
        EXPECT_EQ(be32(d + 4), rects[i].w) << i;
        EXPECT_EQ(be32(d + 8), rects[i].h) << i;
        EXPECT_EQ(be32(d + 12), rects[i].x) << i;
        EXPECT_EQ(be32(d + 16), rects[i].y) << i;
        EXPECT_EQ((d[20] << 8) | d[21], rects[i].delay) << i;
        EXPECT_EQ((d[22] << 8) | d[23], 6) << i;
    }

    // The second frame's pixels, inflated and unfiltered, are the new colour.
    std::vector<unsigned char> raw(5 * (1 + 10 * 3));
    // In: the room in the buffer; out: the bytes inflated. Five rows of one filter byte and 10
    // pixels of 3 bytes make 155.
    uLongf size = raw.size();
    // The first 4 bytes of an fdAT are its sequence number; the compressed data starts after them.
    ASSERT_EQ(uncompress(raw.data(), &size, frame_data[0]->data.data() + 4, frame_data[0]->data.size() - 4), Z_OK);
    ASSERT_EQ(size, raw.size());
    for (int row = 0; row < 5; ++row) {
        const unsigned char* r = raw.data() + row * 31;
        ASSERT_EQ(r[0], 1) << "Sub filter";
        // With the Sub filter each byte holds the difference from the same channel one pixel to
        // the left, modulo 256. The running sum restores the colour and starts again from zero on
        // each row.
        unsigned char rgb[3] = {0, 0, 0};
        for (int x = 0; x < 10; ++x) {
            for (int k = 0; k < 3; ++k) rgb[k] = static_cast<unsigned char>(rgb[k] + r[1 + x * 3 + k]);
            EXPECT_EQ((uint32_t(rgb[0]) << 16) | (rgb[1] << 8) | rgb[2], changed) << x << "," << row;
        }
    }
    // The first frame is the file's plain PNG picture.
    cairo_surface_t* first = cairo_image_surface_create_from_png((dir / "a.apng").c_str());
    ASSERT_EQ(cairo_surface_status(first), CAIRO_STATUS_SUCCESS);
    const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(first));
    EXPECT_EQ(px[0] & 0xFFFFFF, 0x204060u);
    // Pixel (12, 7) lies inside the second frame's rectangle, yet must still have the first fill
    // colour here. The stride is in bytes, so it is divided by 4 to step in pixels.
    EXPECT_EQ(px[7 * (cairo_image_surface_get_stride(first) / 4) + 12] & 0xFFFFFF, 0x204060u);
    cairo_surface_destroy(first);
    fs::remove_all(dir);
}

// A mark's picture drawn between two animation frames: what it showed first
// still reaches the animation at the next frame.
TEST(Animation, ChangeFirstDrawnForAMarkStillMakesAFrame) {
    const fs::path dir = fresh_dir("mark-between-frames");
    flight::AircraftPanel panel{flight::PanelOptions{.aircraft_dynamics = false}};
    host::Gauge& dial = panel.add_gauge(fs::path(WEXA_TEST_GAUGE_DIR) / "draw_dial.so");
    panel.start();
    host::PanelLayout layout = host::layout_in_rows(panel);
    {
        render::FlightRecorder recorder(panel, layout, render::FlightRecorder::Options{dir, 3, true});
        auto run = [&](int cycles) {
            for (int i = 0; i < cycles; ++i) {
                panel.cycle();
                recorder.after_cycle();
            }
        };
        run(3);
        run(3);  // nothing moved: the first frame shows longer
        panel.variables().set_number(host::kVarBank, -60.0);  // the plain needle turns
        // This cycle is not passed to after_cycle, so the snapshot below is the first to draw the
        // turned needle. The next animation frame then finds nothing moved since the last drawing,
        // but must still be written.
        panel.cycle();
        recorder.snapshot("turned");
        run(3);
        recorder.finish();
    }
    (void)dial;
    const auto chunks = read_chunks(read_file(dir / "panel.apng"));
    ASSERT_GT(chunks.size(), 2u);
    std::vector<uint16_t> delays;
    for (const auto& c : chunks) {
        if (c.type == "fcTL") delays.push_back(static_cast<uint16_t>((c.data[20] << 8) | c.data[21]));
    }
    // Two frame times at rest, then one with the needle turned. Were the change lost at the mark,
    // the rest would simply go on, as a single frame of 3.
    EXPECT_EQ(delays, (std::vector<uint16_t>{2, 1})) << "the turned needle is a frame of its own";
    fs::remove_all(dir);
}

// A frame's showing time has 16 bits: a panel at rest for longer goes on in
// a one-pixel frame that changes nothing.
TEST(Animation, LongRestOutlastsTheLongestFrameTime) {
    const fs::path dir = fresh_dir("long-rest");
    render::Canvas canvas(4, 3);
    canvas.fill(0x336699);
    render::AnimationWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(dir / "a.apng", 4, 3, 6, error)) << error;
    // 70000 is more than the 65535 that 16 bits hold, so the rest has to be split; 4465 frame
    // times are left for the second frame.
    for (int i = 0; i < 70000; ++i) ASSERT_TRUE(writer.add_frame(canvas, error)) << error;
    ASSERT_TRUE(writer.close(error)) << error;
    std::vector<uint32_t> delays, widths;
    std::vector<unsigned char> last_pixels;
    for (const auto& c : read_chunks(read_file(dir / "a.apng"))) {
        // Each fdAT replaces the one before, so the last frame's data remains, without its
        // sequence number.
        if (c.type == "fdAT") last_pixels.assign(c.data.begin() + 4, c.data.end());
        if (c.type != "fcTL") continue;
        delays.push_back((c.data[20] << 8) | c.data[21]);
        widths.push_back(be32(c.data.data() + 4));
    }
    EXPECT_EQ(delays, (std::vector<uint32_t>{65535, 70000 - 65535}));
    EXPECT_EQ(widths, (std::vector<uint32_t>{4, 1}));
    // One filter byte and one pixel of three. A lone pixel has no neighbours to differ from, so
    // its bytes are the colour itself and need no unfiltering.
    unsigned char raw[4] = {};
    uLongf size = sizeof raw;
    ASSERT_EQ(uncompress(raw, &size, last_pixels.data(), last_pixels.size()), Z_OK);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ((uint32_t(raw[1]) << 16) | (raw[2] << 8) | raw[3], 0x336699u) << "the pixel as it stands";
    fs::remove_all(dir);
}

TEST(Animation, AFrameOfAnotherSizeIsRefused) {
    const fs::path dir = fresh_dir("apng-size");
    render::AnimationWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(dir / "a.apng", 40, 30, 6, error));
    render::Canvas other(41, 30);
    EXPECT_FALSE(writer.add_frame(other, error));
    EXPECT_NE(error.find("size"), std::string::npos);
    // The parent directories do not exist, and open must fail rather than create them.
    EXPECT_FALSE(writer.open(dir / "no" / "such" / "dir.apng", 4, 4, 6, error));
    fs::remove_all(dir);
}

TEST(Progress, ScriptLengthCountsRunsHoldsAndDrags) {
    struct Case {
        const char* script;
        uint64_t cycles;
    };
    // A second is 18 cycles, so 2 s and 0.5 s give 36 + 9 = 45. A drag's fifth number is its
    // length; without one it counts 8, hence 8 + 5 = 13. Clicks, marks and comments take no
    // cycles, and an unreadable or negative count adds 0.
    const Case cases[] = {
        {"run 18\n", 18},
        {"run 2s\nrun 0.5s\n", 45},
        {"hold sardel 10 10 40\n", 40},
        {"drag yorlen 1 2 3 4\ndrag yorlen 1 2 3 4 5\n", 13},
        {"# run 100\nrun 10 # and a comment\nclick x 1 2\nmark m\n", 10},
        {"run lots\nrun -5\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(flight::estimate_script_cycles(c.script), c.cycles) << c.script;
}

TEST(Progress, BarShowsOnlyWhenAskedAndWorthIt) {
    struct Case {
        uint64_t total;
        bool enabled;
        bool shown;
    };
    // A minute of flight asked for, the same not asked for, and five seconds, too short to be
    // worth a bar.
    for (const Case c : {Case{18 * 60, true, true}, Case{18 * 60, false, false}, Case{18 * 5, true, false}}) {
        std::FILE* stream = std::tmpfile();
        flight::ProgressBar bar(stream, c.total, c.enabled);
        // Steps of 9 meet 540 of 1080 exactly, so the half-way mark checked below is passed.
        for (uint64_t i = 0; i <= c.total; i += 9) bar.update(i);
        bar.update(c.total);
        // A stream open for both needs repositioning between writing and reading; this also goes
        // back to the bar's first output.
        std::rewind(stream);
        char buffer[65536] = {};
        const size_t got = std::fread(buffer, 1, sizeof buffer - 1, stream);
        std::fclose(stream);
        const std::string text(buffer, got);
        EXPECT_EQ(text.find("100%") != std::string::npos, c.shown) << c.total << " " << c.enabled;
        if (c.shown) EXPECT_NE(text.find(" 50%"), std::string::npos);
    }
}

// ---------------------------------------------------------------- the bench command

struct BenchRun {
    // -1 when the command did not end by exiting, so it cannot be taken for one of the bench's own
    // codes.
    int exit_code;
    std::string out, err;
};

// The environment text goes in front of the command, so it can be assignments or an env call.
// State is kept under the test's directory, and the output files are overwritten by each run, so a
// second run in the same test reads its own messages.
BenchRun run_bench(const fs::path& dir, const std::string& arguments, const std::string& environment = "") {
    const std::string command = environment + " " + WEXA_BENCH + " --state-dir " + (dir / "state").string() + " " +
                                arguments + " >" + (dir / "out.txt").string() + " 2>" + (dir / "err.txt").string();
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "out.txt"), read_file(dir / "err.txt")};
}

TEST(Bench, FlightWithPanelWritesPicturesAnimationAndLogs) {
    const fs::path dir = fresh_dir("bench");
    const std::string gauges = WEXA_TEST_GAUGE_DIR;
    // The unnamed stream is destroyed at the end of the statement, which writes out and closes the
    // file before the bench reads it.
    std::ofstream(dir / "test.panel") << "panel 620 320 background #303438\n"
                                      << "gauge " << gauges << "/draw_dial.so at 0 0\n"
                                      << "gauge " << gauges << "/draw_horizon.so at 320 20 size 280\n";
    // 6 cycles and then 2 s at 18 a second make 42, the cycle expected at the second mark.
    std::ofstream(dir / "test.flight") << "set mixture 0\nrun 6\nmark rest\nattitude 10 20\nrun 2s\nmark banked\n";
    const BenchRun run = run_bench(dir, "--panel " + (dir / "test.panel").string() + " --out " + (dir / "out").string() +
                                            " " + (dir / "test.flight").string());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("mark rest at 0:00 (cycle 6)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("-> 01-rest.png"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("-> 02-banked.png"), std::string::npos) << run.out;
    for (const char* name : {"01-rest.png", "02-banked.png"}) {
        cairo_surface_t* png = cairo_image_surface_create_from_png((dir / "out" / name).c_str());
        ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << name;
        EXPECT_EQ(cairo_image_surface_get_width(png), 620) << name;
        EXPECT_EQ(cairo_image_surface_get_height(png), 320) << name;
        cairo_surface_destroy(png);
    }
    // 42 cycles at a frame every 3: 14 frame times, a frame that shows no
    // change lengthening the one before.
    const auto chunks = read_chunks(read_file(dir / "out" / "panel.apng"));
    ASSERT_GT(chunks.size(), 2u);
    uint32_t frames = 0, times = 0;
    for (const auto& c : chunks) {
        if (c.type != "fcTL") continue;
        ++frames;
        // Delays count frame times, so their sum stays 14 however many pictures were merged into
        // longer ones.
        times += (c.data[20] << 8) | c.data[21];
    }
    EXPECT_EQ(be32(chunks[1].data.data()), frames);
    EXPECT_EQ(times, 14u);
    EXPECT_LT(frames, 14u) << "the panel stood still for a few frames";
    EXPECT_TRUE(fs::exists(dir / "out" / "events.txt"));
    const std::string named = read_file(dir / "out" / "named.txt");
    EXPECT_NE(named.find("at mark banked (cycle 42):"), std::string::npos) << named;
    EXPECT_EQ(run.err.find("flown"), std::string::npos) << run.err;  // no terminal: no progress bar
    EXPECT_EQ(run.err.find("wexa-bench:"), std::string::npos) << run.err;
    fs::remove_all(dir);
}

TEST(Bench, BadPanelAndMissingModulesAreReportedByFileAndLine) {
    const fs::path dir = fresh_dir("bench-bad");
    std::ofstream(dir / "bad.panel") << "panel 100 100\ngauge yorlen at 1\n";
    BenchRun run = run_bench(dir, "--panel " + (dir / "bad.panel").string());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("bad.panel:2: usage: gauge"), std::string::npos) << run.err;

    std::ofstream(dir / "missing.panel") << "panel 200 120\ngauge yorlen at 0 0\ngauge nowhere at 50 0\n";
    run = run_bench(dir, "--panel " + (dir / "missing.panel").string() + " --out " + (dir / "out").string());
    EXPECT_EQ(run.exit_code, 1) << "a gauge of the panel is missing";
    EXPECT_NE(run.err.find("missing.panel:3: module file"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nowhere.so does not exist"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(dir / "out" / "01-panel.png")) << run.out;  // the rest still drawn
    fs::remove_all(dir);
}

TEST(Bench, InteractiveWithoutADisplaySaysSoAndExits) {
    const fs::path dir = fresh_dir("bench-nodisplay");
    std::ofstream(dir / "one.panel") << "panel 100 120\ngauge yorlen at 0 0\n";
    // Taking both display variables away leaves no screen to open, and without the driver variable
    // SDL cannot be steered to a driver that needs none. The exit code 3 differs from the 1 of a
    // bad panel.
    const BenchRun run = run_bench(dir, "--interactive --panel " + (dir / "one.panel").string(),
                                   "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_NE(run.err.find("interactive mode needs a display"), std::string::npos) << run.err;
    fs::remove_all(dir);
}

}  // namespace
