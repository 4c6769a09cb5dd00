// The tachometer's records in kalvoder.gau, word for word.
#include <gtest/gtest.h>

#include <set>

#include "gau_records.h"

namespace {

using namespace gau::layout;
using gau::Failures;
using gau::ScalePoint;

// Checks kalvoder's records against literal values, and the system calls it imports. The dial has
// five drums as children, and the needle is the child of the last drum, so the needle test reaches
// it through that drum. Drums and needle point at one failure list, whose contents are checked in
// the drum test and whose address alone is compared in the needle test. Changing the order of the
// drums therefore affects both tests.
TEST(KalvoderGau, HeaderNamesTheGaugeAndItsSize) {
    gau::Module gau("kalvoder");
    EXPECT_EQ(gau.header().gauge_name, "KALVODER.GAU");
    EXPECT_EQ(gau.header().default_size, 83u);
}

TEST(KalvoderGau, FiveDrumsShowTheHourMeterThroughTheirWindows) {
    gau::Module gau("kalvoder");
    const uint32_t dial = gau.background();
    gau::expect_head(gau, dial, {gau::kStaticImage, 4096, 0, 0, 0, 0, 0x5});
    EXPECT_TRUE(gau::failure_list(gau, gau.failures(dial)).empty());
    const std::vector<uint32_t> drums = gau.children(dial);
    ASSERT_EQ(drums.size(), 5u);

    struct Drum {
        const char* name;
        int32_t x;
        double turn;  // axis_y max: one full turn of the strip
    };
    // Same order as the dial's child list, since the loop pairs the two by index. Index 4, the
    // thousands, is the drum that carries the needle.
    const Drum expected[] = {
        {"tenths", 179, 1080.0}, {"units", 144, 60.0}, {"tens", 127, 60.0}, {"hundreds", 110, 60.0},
        {"thousands", 92, 60.0},
    };
    // Collects both callbacks of every drum. A set drops duplicates, so five drums with two axes
    // give 10 entries only if no two axes share a routine.
    std::set<uint32_t> callbacks;
    for (size_t i = 0; i < drums.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const uint32_t drum = drums[i];
        gau::expect_head(gau, drum, {gau::kMovingImage, 8192, expected[i].x, 188, 0, 0, 0x7});
        EXPECT_EQ(gau::failure_list(gau, gau.failures(drum)), (Failures{{1, 3}, {2, 3}}));
        // Compares addresses, where the line above compares contents: a drum with its own
        // identical copy of the list would pass there and fail here.
        EXPECT_EQ(gau.failures(drum), gau.failures(drums[0])) << "one shared failure list";
        // Both axes have the same inner layout, so a field's offset is the axis's start plus the
        // moving_axis offset.
        for (uint32_t axis : {moving_image_element::axis_x, moving_image_element::axis_y}) {
            gau::expect_host_var(gau, drum, axis + moving_axis::var, 0);  // the callbacks give the values
            EXPECT_NE(gau.word(drum, axis + moving_axis::callback), 0u);
            callbacks.insert(gau.word(drum, axis + moving_axis::callback));
            EXPECT_EQ(gau.number(drum, axis + moving_axis::min), 0.0);
            EXPECT_EQ(gau.word(drum, axis + moving_axis::reserved), 0u);
        }
        // Together with the minimum of 0 checked in the loop, this leaves the x axis a range of
        // zero width, while the y axis runs from 0 to the drum's turn.
        EXPECT_EQ(gau.number(drum, moving_image_element::axis_x + moving_axis::max), 0.0) << "drums never move sideways";
        EXPECT_EQ(gau.number(drum, moving_image_element::axis_y + moving_axis::max), expected[i].turn);
        gau::expect_zeros(gau, drum, moving_image_element::host, moving_image_element::size);
        EXPECT_EQ(gau.children(drum).size(), i == 4 ? 1u : 0u);
    }
    EXPECT_EQ(callbacks.size(), 10u) << "ten routines of their own";
}

TEST(KalvoderGau, NeedleHangsFromTheLastDrumAndReadsTheEngineSpeed) {
    gau::Module gau("kalvoder");
    // at() throws if the drum or its child is absent, which ends the test as a failure before any
    // wrong address is read.
    const uint32_t thousands = gau.children(gau.background()).at(4);
    const uint32_t needle = gau.children(thousands).at(0);
    gau::expect_head(gau, needle, {gau::kNeedle, 8197, 150, 150, 10, 10, 0x7});
    EXPECT_EQ(gau.failures(needle), gau.failures(thousands)) << "the drums' failure list";
    EXPECT_TRUE(gau.children(needle).empty());
    gau::expect_host_var(gau, needle, needle_element::value_var, 135);
    EXPECT_NE(gau.word(needle, needle_element::value_callback), 0u);  // rpm_callback
    gau::expect_zeros(gau, needle, needle_element::reserved, needle_element::needle_param_a);
    EXPECT_EQ(gau.signed_word(needle, needle_element::needle_param_a), 129);
    EXPECT_EQ(gau.signed_word(needle, needle_element::needle_param_b), 16);
    EXPECT_EQ(gau.word(needle, needle_element::scale_count), 8u);
    EXPECT_EQ(gau.signed_word(needle, needle_element::needle_param_c), 6);
    // Values rise in steps of 500 from 0, so the point at index 6 stands for 3000. The eight
    // points have to agree with scale_count above.
    EXPECT_EQ(gau::scale_table(gau, needle), (std::vector<ScalePoint>{{52, 218, 0},
                                                                      {35, 175, 500},
                                                                      {45, 93, 1000},
                                                                      {109, 40, 1500},
                                                                      {188, 36, 2000},
                                                                      {250, 88, 2500},
                                                                      {271, 155, 3000},
                                                                      {244, 225, 3500}}));
    gau::expect_zeros(gau, needle, needle_element::host, needle_element::size);
}

TEST(KalvoderGau, MouseListOnlyGivesTheHelpNumber) {
    gau::Module gau("kalvoder");
    gau::expect_help_only_mouse_list(gau, 0xA020);
}

TEST(KalvoderGau, CarriesItsBitmapsAtTheirSizes) {
    gau::Module gau("kalvoder");
    // Bitmap 8195 has to be present too, although none of the element heads checked above names
    // it.
    gau::expect_bitmaps(gau, {{4096, 302, 302}, {8192, 15, 221}, {8195, 15, 20}, {8197, 130, 21}});
}

TEST(KalvoderGau, KeepsItsDataFileThroughTheSystemsOwnCalls) {
    gau::Module gau("kalvoder");
    // Names are gathered in sets, so several import entries for one DLL are merged and count()
    // below gives 0 or 1.
    std::set<std::string> kernel, runtime;
    for (const pe::Import& imp : gau.image.imports()) {
        std::string dll = imp.dll;
        // DLL names compare without regard to case on Windows, so they are lowered first. The cast
        // to unsigned char matters because tolower is undefined for negative values other than
        // EOF.
        for (char& c : dll) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (dll == "kernel32.dll") kernel.insert(imp.names.begin(), imp.names.end());
        if (dll == "msvcrt.dll") runtime.insert(imp.names.begin(), imp.names.end());
    }
    for (const char* name : {"MoveFileExA", "DeleteFileA"}) EXPECT_EQ(kernel.count(name), 1u) << name;
    for (const char* name : {"fopen", "fread", "fwrite", "fclose"}) EXPECT_EQ(runtime.count(name), 1u) << name;
}

}  // namespace
