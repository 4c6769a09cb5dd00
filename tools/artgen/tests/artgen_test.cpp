// Checks of the art generator's output: bitmap structure and sizes, the key
// colour rules, the click sound, and the command line.

#include "bmp.hpp"
#include "modules.hpp"
#include "paint.hpp"
#include "quantise.hpp"
#include "render.hpp"
#include "wav.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using artgen::Rgb8;

namespace {

// A file that cannot be opened gives an empty vector, which readBmp then reports through its size
// check.
std::vector<std::uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian: the bytes 36 04 00 00 (hex) give 0x436 = 1078. The top byte is made unsigned
// first, because shifting it as an int could reach the sign bit.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) { return std::uint16_t(b[at] | (b[at + 1] << 8)); }

// Reads an 8-bit palettised BMP as the panel host does, failing the
// current test on anything it would not accept.
artgen::IndexedImage readBmp(const std::vector<std::uint8_t>& b) {
    artgen::IndexedImage img;
    // 1078 is 14 bytes of file header, 40 of info header and 256 palette entries of 4 bytes.
    EXPECT_GE(b.size(), 1078u);
    // EXPECT only records a failure and carries on, so this return is what prevents reads past the
    // end. The caller gets an image without pixels.
    if (b.size() < 1078) return img;
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(u32(b, 2), b.size()) << "file size field";
    EXPECT_EQ(u32(b, 6), 0u);
    EXPECT_EQ(u32(b, 10), 1078u) << "pixel offset";
    EXPECT_EQ(u32(b, 14), 40u) << "info header size";
    // Read as signed, since BMP uses a negative height for rows stored top-down.
    const auto w = std::int32_t(u32(b, 18)), h = std::int32_t(u32(b, 22));
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0) << "rows must be bottom-up";
    EXPECT_EQ(u16(b, 26), 1);
    EXPECT_EQ(u16(b, 28), 8) << "bits per pixel";
    EXPECT_EQ(u32(b, 30), 0u) << "compression";
    // Rows are padded to a multiple of 4 bytes: a width of 19 takes 20 bytes and 90 takes 92.
    const std::uint32_t stride = (std::uint32_t(w) + 3) & ~3u;
    EXPECT_EQ(u32(b, 34), stride * std::uint32_t(h)) << "image size";
    EXPECT_EQ(u32(b, 38), 2835u);
    EXPECT_EQ(u32(b, 42), 2835u);
    EXPECT_EQ(u32(b, 46), 256u) << "colours used";
    EXPECT_EQ(u32(b, 50), 0u);
    EXPECT_EQ(b.size(), 1078 + stride * std::uint32_t(h));
    // The copy below trusts these sizes, so it is skipped when any of them is wrong.
    if (w <= 0 || h <= 0 || b.size() != 1078 + stride * std::uint32_t(h)) return img;

    img.width = w;
    img.height = h;
    for (int i = 0; i < 256; ++i) {
        // The palette follows the 54 header bytes, and each entry is stored as blue, green, red
        // and a reserved zero.
        const std::size_t at = 54 + 4 * std::size_t(i);
        img.palette[i] = Rgb8{b[at + 2], b[at + 1], b[at]};
        EXPECT_EQ(b[at + 3], 0) << "palette reserved byte " << i;
    }
    img.indices.resize(std::size_t(w) * h);
    // Row 0 of the result is the top row, which is the last one in the file, so y is flipped. Only
    // w bytes are copied and the padding is left behind.
    for (int y = 0; y < h; ++y)
        std::copy_n(b.begin() + 1078 + std::ptrdiff_t(h - 1 - y) * stride, w, img.indices.begin() + std::ptrdiff_t(y) * w);
    return img;
}

// Runs the tool through the shell, drops its standard output and hands back its error output if
// err is given. The arguments are not quoted, so paths in them must not contain spaces or shell
// characters.
int runTool(const std::string& args, std::string* err = nullptr) {
    // The process id keeps test processes running side by side from sharing a file.
    const fs::path errFile = fs::temp_directory_path() / ("artgen_err_" + std::to_string(::getpid()));
    const int status = std::system((std::string(ARTGEN_EXE) + " " + args + " >/dev/null 2>" + errFile.string()).c_str());
    if (err) {
        std::ifstream in(errFile);
        *err = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::remove(errFile);
    // std::system returns a wait status, not the exit code. -1 stands for a run that did not exit
    // normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns standard output alone. The exit status is not looked at, so a test that cares about it
// has to use runTool.
std::string runToolOutput(const std::string& args) {
    const fs::path outFile = fs::temp_directory_path() / ("artgen_out_" + std::to_string(::getpid()));
    std::system((std::string(ARTGEN_EXE) + " " + args + " >" + outFile.string()).c_str());
    std::ifstream in(outFile);
    std::string s{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(outFile);
    return s;
}

// Removes what an earlier use left behind but does not create the directory; the code under test,
// or the caller, does that. Calling it again with the same name wipes the earlier contents.
fs::path freshDir(const std::string& name) {
    const fs::path d = fs::temp_directory_path() / ("artgen_test_" + std::to_string(::getpid())) / name;
    fs::remove_all(d);
    return d;
}

// Every module's files, written once through the library for the tests.
class Output : public ::testing::Test {
protected:
    // Runs once before the first test of this fixture. The tests share the files and must only
    // read them.
    static void SetUpTestSuite() {
        root_ = freshDir("lib");
        for (const auto& m : artgen::modules()) ASSERT_EQ(artgen::writeModule(m, root_ / std::string(m.name)), "");
    }
    // Removes the parent as well, the directory for this process under which freshDir places
    // everything.
    static void TearDownTestSuite() { fs::remove_all(root_.parent_path()); }
    // Reads and checks the file anew on every call, so any test using it also verifies the BMP
    // structure.
    static artgen::IndexedImage bmp(const std::string& module, int resource) {
        return readBmp(readFile(root_ / module / (std::to_string(resource) + ".bmp")));
    }
    // Static because the suite-wide set-up has no fixture object to store it in.
    static inline fs::path root_;
};

struct Size {
    const char* module;
    int resource, width, height;
};

// Serves two tests: the expected dimensions, and the complete list of bitmaps each module may
// write. A picture that is added or removed must be changed here too.
constexpr Size kSizes[] = {
    {"brannoc", 256, 90, 100},   {"brannoc", 512, 19, 56},    {"brannoc", 515, 19, 56},
    {"pellun", 4096, 60, 78},    {"pellun", 8192, 26, 43},    {"pellun", 8195, 26, 43},
    {"ravolt", 4096, 60, 78},    {"ravolt", 8192, 26, 43},    {"ravolt", 8195, 26, 43},
    {"finrow", 4096, 65, 65},    {"finrow", 8192, 65, 65},
    {"morvane", 4096, 501, 154}, {"morvane", 8192, 61, 35},   {"morvane", 12288, 61, 52},
    {"sardel", 4096, 501, 154},  {"sardel", 8192, 61, 35},
    {"kalvoder", 4096, 302, 302}, {"kalvoder", 8192, 15, 221}, {"kalvoder", 8195, 15, 20},
    {"kalvoder", 8197, 130, 21},
    {"dobrel", 4096, 204, 162},  {"dobrel", 8192, 120, 9},    {"dobrel", 12288, 204, 51},
    {"wistam", 4096, 31, 115},   {"wistam", 8192, 31, 115},   {"wistam", 8195, 31, 115},
    {"yorlen", 101, 36, 103},    {"yorlen", 102, 36, 85},
    {"zephan", 4096, 256, 256},  {"zephan", 4112, 11, 21},    {"zephan", 4128, 256, 256},
    {"zephan", 4131, 256, 256},
};

TEST_F(Output, EveryBitmapIsAPalettisedBmpOfItsSize) {
    for (const auto& s : kSizes) {
        SCOPED_TRACE(std::string(s.module) + "/" + std::to_string(s.resource));
        const auto img = bmp(s.module, s.resource);
        EXPECT_EQ(img.width, s.width);
        EXPECT_EQ(img.height, s.height);
    }
}

// Compares three things for each module: the names derived from kSizes, the files found on disk
// and what outputNames reports. Sets are used, so the order of outputNames is not checked.
TEST_F(Output, ModulesWriteExactlyTheListedFiles) {
    std::map<std::string, std::set<std::string>> expected;
    for (const auto& s : kSizes) expected[s.module].insert(std::to_string(s.resource) + ".bmp");
    // The modules that also carry the click sound, which kSizes does not cover.
    for (const char* sw : {"brannoc", "pellun", "ravolt"}) expected[sw].insert("click.wav");

    // Comes first so that a module missing from either side is noticed; the loop below visits only
    // the modules that exist.
    ASSERT_EQ(artgen::modules().size(), expected.size());
    for (const auto& m : artgen::modules()) {
        const std::string name(m.name);
        std::set<std::string> written;
        for (const auto& e : fs::directory_iterator(root_ / name)) written.insert(e.path().filename().string());
        const auto listed = artgen::outputNames(m);
        EXPECT_EQ(written, expected[name]) << name;
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected[name]) << name;
    }
}

// Drawn means any colour that is not a key; the exact shade is left open.
enum class Expect { Black, Window, Drawn };

// x and y count from the top left corner.
struct Probe {
    const char* module;
    int resource, x, y;
    Expect expect;
};

// Pixels whose key status the panel host relies on.
constexpr Probe kProbes[] = {
    {"zephan", 4131, 0, 0, Expect::Black},        {"zephan", 4131, 128, 60, Expect::Window},
    {"zephan", 4131, 128, 128, Expect::Drawn},    // aeroplane's centre dot
    {"zephan", 4131, 28, 128, Expect::Window},    {"zephan", 4131, 27, 128, Expect::Black},
    {"zephan", 4131, 227, 128, Expect::Window},   {"zephan", 4131, 228, 128, Expect::Black},
    {"zephan", 4131, 128, 227, Expect::Window},   {"zephan", 4131, 128, 228, Expect::Black},
    {"zephan", 4096, 0, 0, Expect::Black},        {"zephan", 4096, 128, 200, Expect::Drawn},
    {"zephan", 4112, 0, 0, Expect::Black},        {"zephan", 4112, 5, 15, Expect::Drawn},
    {"zephan", 4128, 10, 10, Expect::Drawn},      {"zephan", 4128, 10, 250, Expect::Drawn},
    {"kalvoder", 4096, 0, 0, Expect::Black},      {"kalvoder", 4096, 99, 197, Expect::Black},  // drum opening
    {"kalvoder", 8197, 60, 10, Expect::Drawn},    {"kalvoder", 8197, 60, 0, Expect::Black},
    {"kalvoder", 8197, 10, 10, Expect::Drawn},
    {"dobrel", 8192, 60, 5, Expect::Drawn},       {"dobrel", 8192, 60, 0, Expect::Black},
    {"dobrel", 12288, 102, 40, Expect::Drawn},    {"dobrel", 12288, 5, 5, Expect::Drawn},
    {"finrow", 4096, 0, 0, Expect::Black},        {"finrow", 4096, 32, 32, Expect::Drawn},
    {"finrow", 8192, 64, 64, Expect::Black},      {"finrow", 8192, 32, 32, Expect::Drawn},
    {"morvane", 4096, 70, 32, Expect::Black},     {"morvane", 4096, 430, 32, Expect::Black},
    {"morvane", 4096, 5, 80, Expect::Drawn},      {"morvane", 8192, 0, 0, Expect::Black},
    {"morvane", 8192, 19, 22, Expect::Drawn},     {"morvane", 12288, 0, 0, Expect::Black},
    {"morvane", 12288, 32, 26, Expect::Drawn},
    {"sardel", 4096, 60, 32, Expect::Black},      {"sardel", 4096, 180, 32, Expect::Black},
    {"pellun", 4096, 30, 40, Expect::Black},      {"pellun", 8192, 0, 0, Expect::Black},
    {"pellun", 8192, 13, 6, Expect::Drawn},       {"pellun", 8195, 13, 36, Expect::Drawn},
    {"ravolt", 8192, 25, 42, Expect::Black},      {"ravolt", 8195, 13, 36, Expect::Drawn},
    {"wistam", 8192, 0, 0, Expect::Black},        {"wistam", 8192, 15, 86, Expect::Drawn},
    {"wistam", 8195, 15, 100, Expect::Black},     {"wistam", 8195, 15, 28, Expect::Drawn},
    {"yorlen", 102, 0, 84, Expect::Black},        {"yorlen", 102, 18, 17, Expect::Drawn},
    {"yorlen", 102, 18, 70, Expect::Drawn},
    {"brannoc", 512, 9, 28, Expect::Drawn},
};

TEST_F(Output, KeyColoursWhereTheHostNeedsThem) {
    for (const auto& p : kProbes) {
        SCOPED_TRACE(std::string(p.module) + "/" + std::to_string(p.resource) + " at " + std::to_string(p.x) + "," +
                     std::to_string(p.y));
        const auto img = bmp(p.module, p.resource);
        // A position outside the picture ends the test here, before colourAt is asked for a pixel
        // that does not exist.
        ASSERT_LT(p.x, img.width);
        ASSERT_LT(p.y, img.height);
        const Rgb8 c = img.colourAt(p.x, p.y);
        switch (p.expect) {
            case Expect::Black: EXPECT_EQ(c, artgen::kKeyBlack); break;
            case Expect::Window: EXPECT_EQ(c, artgen::kKeyWindow); break;
            case Expect::Drawn: EXPECT_FALSE(artgen::isKey(c)); break;
        }
    }
}

TEST_F(Output, DrumWindowIsAllWindowColour) {
    // This picture has nothing drawn over it, so unlike the horizon window it allows no other
    // colour.
    const auto img = bmp("kalvoder", 8195);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) ASSERT_EQ(img.colourAt(x, y), artgen::kKeyWindow) << x << "," << y;
}

TEST_F(Output, HorizonWindowIsAnExactDisc) {
    // Window colour on exactly the disc of radius 100 about (127.5,127.5),
    // bar what is drawn over it; never any outside it.
    const auto img = bmp("zephan", 4131);
    int window = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // 127.5 is the middle of the pixel indices 0 to 255, so the disc is symmetric in a
            // picture 256 wide. This is the same index-based rule as inside() in paint.cpp.
            const double dx = x - 127.5, dy = y - 127.5;
            const bool inside = dx * dx + dy * dy <= 100.0 * 100.0;
            const Rgb8 c = img.colourAt(x, y);
            // Inside the disc a pixel may be window colour or drawn, but not black. Outside it may
            // be black or drawn, but not window colour.
            ASSERT_FALSE(inside ? c == artgen::kKeyBlack : c == artgen::kKeyWindow) << x << "," << y;
            window += c == artgen::kKeyWindow;
        }
    EXPECT_GT(window, 28000);  // most of the disc's 31400 pixels show the horizon
}

TEST_F(Output, SwitchPositionsAndModulesDiffer) {
    // Compares whole files, so a difference in a single pixel or palette entry is enough.
    EXPECT_NE(readFile(root_ / "pellun/8192.bmp"), readFile(root_ / "ravolt/8192.bmp"));
    EXPECT_NE(readFile(root_ / "pellun/8195.bmp"), readFile(root_ / "ravolt/8195.bmp"));

    const auto on = bmp("brannoc", 512), off = bmp("brannoc", 515);
    // A rough brightness in whole numbers, with green weighing most. Only comparisons between two
    // results mean anything, not the scale.
    auto luma = [](Rgb8 c) { return 2 * c.r + 5 * c.g + c.b; };
    // On: upper end pressed in (darker) and lower end proud; off the reverse.
    EXPECT_LT(luma(on.colourAt(9, 5)), luma(on.colourAt(9, 36)));
    // Column 9 is the middle of the 19-pixel width. In the off picture the sample at row 20 must
    // be brighter than the one at row 50.
    EXPECT_GT(luma(off.colourAt(9, 20)), luma(off.colourAt(9, 50)));
}

// The point only fixes a direction from the pivot. The pixel is sampled at radius along that
// direction, so the point itself need not lie on the tick.
struct ScalePoint {
    const char* module;
    double pivotX, pivotY, pointX, pointY, radius;
};

// Dial points the needle is calibrated against: the scale tick for that
// value must lie in that direction from the pivot.
constexpr ScalePoint kScalePoints[] = {
    {"kalvoder", 150, 150, 52, 218, 131},  {"kalvoder", 150, 150, 35, 175, 131},
    {"kalvoder", 150, 150, 45, 93, 131},   {"kalvoder", 150, 150, 109, 40, 131},
    {"kalvoder", 150, 150, 188, 36, 131},  {"kalvoder", 150, 150, 250, 88, 131},
    {"kalvoder", 150, 150, 271, 155, 131}, {"kalvoder", 150, 150, 244, 225, 131},
    {"dobrel", 103, 155, 31, 29, 120},     {"dobrel", 103, 155, 133, 30, 120},
    {"dobrel", 103, 155, 178, 30, 120},
};

TEST_F(Output, ScaleTicksLieOnTheCalibratedDirections) {
    for (const auto& p : kScalePoints) {
        SCOPED_TRACE(std::string(p.module) + " towards " + std::to_string(int(p.pointX)) + "," +
                     std::to_string(int(p.pointY)));
        const auto img = bmp(p.module, 4096);
        const double a = std::atan2(p.pointY - p.pivotY, p.pointX - p.pivotX);
        // For the pivot (150, 150) and the point (271, 155) the angle is about 0.041, and radius
        // 131 leads to (280.9, 155.4), which is cut down to pixel (280, 155).
        const int x = int(p.pivotX + p.radius * std::cos(a)), y = int(p.pivotY + p.radius * std::sin(a));
        const Rgb8 c = img.colourAt(x, y);
        // The sum runs to 765. kWhite adds up to 730 and kDialFace to 31, so a light tick passes
        // and bare dial face does not.
        EXPECT_GT(c.r + c.g + c.b, 450) << "no tick at " << x << "," << y;
    }
}

TEST(DialScale, InterpolatesAnglesAcrossTheWrap) {
    // Tachometer points: the sweep passes through the left, where screen
    // angles jump from +pi to -pi.
    const artgen::paint::DialScale s(150, 150, {{0, {52, 218}}, {1000, {45, 93}}, {2000, {188, 36}}, {3000, {271, 155}}});
    const double at1000 = std::atan2(93.0 - 150, 45.0 - 150);
    // The scale may return an angle that is whole turns away from atan2's; remainder folds the
    // difference back to between -pi and pi.
    EXPECT_NEAR(std::remainder(s.angle(1000) - at1000, 2 * M_PI), 0, 1e-9);
    double previous = s.angle(0);
    for (int v = 100; v <= 3000; v += 100) {
        // The raw angles are about 145 degrees at 0 and -151.5 at 1000, which the scale stores as
        // 208.5. Without that step the needle would run backwards here. The limit of 0.2 radians
        // per 100 units catches a jump the other way, such as an extra turn.
        EXPECT_GT(s.angle(v), previous) << v;
        EXPECT_LT(s.angle(v) - previous, 0.2) << v;
        previous = s.angle(v);
    }
}

// Every real picture, rendered and reduced: keys survive exactly and no
// drawn colour becomes a key.
TEST(Quantise, KeysKeptAndNeverInventedInAnyPicture) {
    for (const auto& m : artgen::modules())
        for (const auto& pic : m.pictures) {
            SCOPED_TRACE(std::string(m.name) + "/" + std::to_string(pic.resource));
            // Rendered in memory rather than read from the files, because the colours before
            // reduction are needed for the comparison.
            const auto src = artgen::render(pic);
            const auto out = artgen::quantise(src);
            int wrong = 0;
            for (int y = 0; y < src.height; ++y)
                for (int x = 0; x < src.width; ++x) {
                    const Rgb8 s = src.at(x, y), q = out.colourAt(x, y);
                    // A key must come out unchanged, and any other colour may shift but not onto a
                    // key. Mismatches are counted, so a bad picture gives one failure instead of
                    // thousands.
                    if (artgen::isKey(s) ? q != s : artgen::isKey(q)) ++wrong;
                }
            EXPECT_EQ(wrong, 0);
        }
}

TEST(Quantise, TinyImageKeepsKeysAndNearKeysApart) {
    artgen::RgbImage img(4, 1);
    // Two keys and two of their closest neighbours. Four colours fit the palette, so each must
    // come back exactly, without being averaged.
    img.pixels = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {1, 1, 0}};
    const auto q = artgen::quantise(img);
    EXPECT_EQ(q.colourAt(0, 0), (Rgb8{0, 0, 0}));
    EXPECT_EQ(q.colourAt(1, 0), (Rgb8{1, 1, 1}));
    EXPECT_EQ(q.colourAt(2, 0), (Rgb8{2, 2, 2}));
    EXPECT_EQ(q.colourAt(3, 0), (Rgb8{1, 1, 0}));
}

// More colours than the palette holds, with a tight cluster round the
// window colour whose average is exactly (1,1,1): median cut lumps the
// cluster into one entry, which must not become a key.
TEST(Quantise, CrowdedNearKeysNeverRoundToAKey) {
    // Thousands of well-spread colours far from black keep the palette busy...
    artgen::RgbImage img(256, 17);
    // Red identifies x % 64 and green the pair of x / 64 and y, so all 4096 colours differ and the
    // palette overflows by far. The channels stay between 40 and 235, so no cast wraps.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 256; ++x)
            img.at(x, y) = Rgb8{std::uint8_t(40 + x % 64 * 3), std::uint8_t(40 + x / 64 * 50 + y * 3),
                                std::uint8_t(40 + (x * 7 + y * 13) % 64 * 3)};
    // ...while every colour of {0,1,2}^3, keys included, sits in the last row.
    for (int x = 0; x < 256; ++x) img.at(x, 16) = Rgb8{200, 200, 200};
    // n is read as three base-3 digits: n = 0 gives black and n = 13 gives (1, 1, 1). The 25
    // colours that are not keys add up to 26 in each channel, so their mean of 1.04 rounds to the
    // window colour, the case Accumulator::mean has to catch.
    for (int n = 0; n < 27; ++n)
        img.at(n, 16) = Rgb8{std::uint8_t(n % 3), std::uint8_t(n / 3 % 3), std::uint8_t(n / 9)};
    const auto q = artgen::quantise(img);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const Rgb8 s = img.at(x, y), c = q.colourAt(x, y);
            // Works in both directions: a key may not be lost, and a near-black neighbour may not
            // become one. The next line adds that a key may not turn into the other key.
            ASSERT_EQ(artgen::isKey(s), artgen::isKey(c)) << int(s.r) << "," << int(s.g) << "," << int(s.b);
            if (artgen::isKey(s)) ASSERT_EQ(s, c);
        }
}

TEST(Quantise, GradientStaysClose) {
    artgen::RgbImage img(256, 256);
    // Red and green alone make all 65536 colours distinct. Both keys occur too, at (0, 0) and (1,
    // 1), so 254 entries have to serve the rest.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) img.at(x, y) = Rgb8{std::uint8_t(x), std::uint8_t(y), std::uint8_t((x + y) / 2)};
    const auto q = artgen::quantise(img);
    int worst = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const Rgb8 s = img.at(x, y), c = q.colourAt(x, y);
            // Keeps the largest error of any single channel, so one badly placed colour fails the
            // test even if the average is good.
            worst = std::max({worst, std::abs(s.r - c.r), std::abs(s.g - c.g), std::abs(s.b - c.b)});
        }
    EXPECT_LE(worst, 20);
}

// A width of 3 needs one padding byte per row, and two different rows reveal the order in which
// they are stored.
TEST(Bmp, RowsBottomUpAndPadded) {
    artgen::IndexedImage img;
    img.width = 3;
    img.height = 2;
    // Three different channel values, so a swap of red and blue in the palette would show after
    // reading back.
    img.palette[7] = Rgb8{10, 20, 30};
    img.indices = {1, 2, 3, 4, 5, 7};
    const auto bytes = artgen::encodeBmp(img);
    ASSERT_EQ(bytes.size(), 1078u + 2 * 4);
    // The bottom row 4, 5, 7 comes first, then the top row 1, 2, 3, each followed by a zero to
    // fill 4 bytes.
    EXPECT_EQ(std::vector<int>(bytes.begin() + 1078, bytes.end()), (std::vector<int>{4, 5, 7, 0, 1, 2, 3, 0}));
    const auto back = readBmp(bytes);
    EXPECT_EQ(back.indices, img.indices);
    EXPECT_EQ(back.palette[7], (Rgb8{10, 20, 30}));
}

TEST(Click, IsA496ByteEightBitMonoWave) {
    const auto w = artgen::clickWav();
    // 12 bytes of RIFF header, 26 for the fmt chunk, 12 for fact, and 8 + 438 for data make 496.
    ASSERT_EQ(w.size(), 496u);
    auto tag = [&](std::size_t at) { return std::string(w.begin() + std::ptrdiff_t(at), w.begin() + std::ptrdiff_t(at) + 4); };
    EXPECT_EQ(tag(0), "RIFF");
    // The RIFF size leaves out its own 8-byte header: 496 - 8 = 488.
    EXPECT_EQ(u32(w, 4), 488u);
    EXPECT_EQ(tag(8), "WAVE");
    EXPECT_EQ(tag(12), "fmt ");
    EXPECT_EQ(u32(w, 16), 18u);
    EXPECT_EQ(u16(w, 20), 1);
    EXPECT_EQ(u16(w, 22), 1);
    EXPECT_EQ(u32(w, 24), 22050u);
    EXPECT_EQ(u32(w, 28), 22050u);
    EXPECT_EQ(u16(w, 32), 1);
    EXPECT_EQ(u16(w, 34), 8);
    EXPECT_EQ(u16(w, 36), 0);
    // The fmt body starts at 20 and is 18 bytes long, so the next chunk begins at 38.
    EXPECT_EQ(tag(38), "fact");
    EXPECT_EQ(u32(w, 42), 4u);
    EXPECT_EQ(u32(w, 46), 438u);
    EXPECT_EQ(tag(50), "data");
    EXPECT_EQ(u32(w, 54), 438u);
}

TEST(Click, SharpAttackThenSilence) {
    const auto s = artgen::clickSamples();
    ASSERT_EQ(s.size(), 438u);
    // The largest distance from silence, which is 128 in unsigned 8-bit samples, over the range
    // from..to with to excluded.
    auto peak = [&](std::size_t from, std::size_t to) {
        int p = 0;
        for (std::size_t i = from; i < to; ++i) p = std::max(p, std::abs(int(s[i]) - 128));
        return p;
    };
    // 40 samples at 22050 Hz are about 1.8 ms, before the second knock at 4.5 ms starts.
    EXPECT_GT(peak(0, 40), 60) << "no transient at the start";
    EXPECT_LT(peak(300, 438), peak(0, 40) / 4) << "does not decay";
    // clickSamples fades the tail by remaining * 4, so the sample at 430 is scaled by 7 / 437 * 4,
    // about 0.06, and the last one by 0.
    EXPECT_LE(peak(430, 438), 2) << "does not end on silence";
}

// Exit code 2 applies both when writing and when listing, and the message on the error output has
// to contain the name that was given.
TEST(CommandLine, UnknownModuleExitsTwoNamingIt) {
    std::string err;
    EXPECT_EQ(runTool("nosuchgauge " + freshDir("unknown").string(), &err), 2);
    EXPECT_NE(err.find("nosuchgauge"), std::string::npos) << err;
    EXPECT_EQ(runTool("--list nosuchgauge"), 2);
}

TEST(CommandLine, UnwritableDirectoryExitsOne) {
    const fs::path file = freshDir("blocker");
    // freshDir creates nothing, so the parent has to exist before the blocking file can be
    // written.
    fs::create_directories(file.parent_path());
    // A regular file sits where a directory is needed. That fails for every user, while permission
    // bits would not stop root. The temporary stream closes at the end of the statement, before
    // the tool runs.
    std::ofstream(file) << "x";
    std::string err;
    EXPECT_EQ(runTool("finrow " + (file / "sub").string(), &err), 1);
    EXPECT_FALSE(err.empty());
}

TEST(CommandLine, ListMatchesWhatIsWritten) {
    const fs::path dir = freshDir("listed");
    ASSERT_EQ(runTool("brannoc " + dir.string()), 0);
    std::istringstream listed(runToolOutput("--list brannoc"));
    std::set<std::string> names;
    // --list prints one name per line; getline removes the line ends.
    for (std::string line; std::getline(listed, line);) names.insert(line);
    std::set<std::string> written;
    for (const auto& e : fs::directory_iterator(dir)) written.insert(e.path().filename().string());
    // Spelled out instead of taken from outputNames, so listing and writing cannot agree on the
    // same wrong set.
    EXPECT_EQ(names, (std::set<std::string>{"256.bmp", "512.bmp", "515.bmp", "click.wav"}));
    EXPECT_EQ(written, names);
}

TEST(CommandLine, TwoRunsGiveIdenticalBytes) {
    for (const auto& m : artgen::modules()) {
        const std::string name(m.name);
        // Each pass of the loop clears both run directories, so only the current module's files
        // are in them.
        const fs::path a = freshDir("run_a") / name, b = freshDir("run_b") / name;
        ASSERT_EQ(runTool(name + " " + a.string()), 0);
        ASSERT_EQ(runTool(name + " " + b.string()), 0);
        // Separate processes are compared, so anything that varies from run to run, such as a time
        // stamp or the order of an unordered container, would show up here.
        for (const auto& file : artgen::outputNames(m))
            EXPECT_EQ(readFile(a / file), readFile(b / file)) << name << "/" << file;
    }
}

}  // namespace
