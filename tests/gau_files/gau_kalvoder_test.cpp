// The tachometer's records in kalvoder.gau, word for word.
#include <gtest/gtest.h>

#include <set>

#include "engine_records.h"

namespace {

using namespace gau_records;

TEST(KalvoderGau, HeaderNamesTheGaugeAndItsSize) {
    gau::Module gau("kalvoder");
    EXPECT_EQ(gau.header().gauge_name, "KALVODER.GAU");
    EXPECT_EQ(gau.header().default_size, 83u);
}

TEST(KalvoderGau, FiveDrumsShowTheHourMeterThroughTheirWindows) {
    gau::Module gau("kalvoder");
    const uint32_t dial = gau.background();
    expect_head(gau, dial, {0, 4096, 0, 0, 0, 0, 0x5});
    EXPECT_TRUE(failures(gau, dial).empty());
    const std::vector<uint32_t> drums = gau.children(dial);
    ASSERT_EQ(drums.size(), 5u);

    struct Drum {
        const char* name;
        int32_t x;
        double turn;  // axis_y max: one full turn of the strip
    };
    const Drum expected[] = {
        {"tenths", 179, 1080.0}, {"units", 144, 60.0}, {"tens", 127, 60.0}, {"hundreds", 110, 60.0},
        {"thousands", 92, 60.0},
    };
    std::set<uint32_t> callbacks;
    for (size_t i = 0; i < drums.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const uint32_t drum = drums[i];
        expect_head(gau, drum, {5, 8192, expected[i].x, 188, 0, 0, 0x7});
        EXPECT_EQ(failures(gau, drum), (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {2, 3}}));
        EXPECT_EQ(gau.word(drum, 0x2C), gau.word(drums[0], 0x2C)) << "one shared failure list";
        for (uint32_t axis : {0x3Cu, 0x70u}) {
            expect_variable(gau, drum, axis, 0);  // the callbacks give the values
            EXPECT_NE(gau.word(drum, axis + 0x1C), 0u);
            callbacks.insert(gau.word(drum, axis + 0x1C));
            EXPECT_EQ(gau.number(drum, axis + 0x20), 0.0);
            EXPECT_EQ(gau.word(drum, axis + 0x30), 0u);
        }
        EXPECT_EQ(gau.number(drum, 0x3C + 0x28), 0.0) << "drums never move sideways";
        EXPECT_EQ(gau.number(drum, 0x70 + 0x28), expected[i].turn);
        expect_zeros(gau, drum, 0xA4, 248);
        EXPECT_EQ(gau.children(drum).size(), i == 4 ? 1u : 0u);
    }
    EXPECT_EQ(callbacks.size(), 10u) << "ten routines of their own";
}

TEST(KalvoderGau, NeedleHangsFromTheLastDrumAndReadsTheEngineSpeed) {
    gau::Module gau("kalvoder");
    const uint32_t thousands = gau.children(gau.background()).at(4);
    const uint32_t needle = gau.children(thousands).at(0);
    expect_head(gau, needle, {1, 8197, 150, 150, 10, 10, 0x7});
    EXPECT_EQ(gau.word(needle, 0x2C), gau.word(thousands, 0x2C)) << "the drums' failure list";
    EXPECT_TRUE(gau.children(needle).empty());
    expect_variable(gau, needle, 0x3C, 135);
    EXPECT_NE(gau.word(needle, 0x58), 0u);  // rpm_callback
    expect_zeros(gau, needle, 0x5C, 0x68);
    EXPECT_EQ(gau.signed_word(needle, 0x68), 129);
    EXPECT_EQ(gau.signed_word(needle, 0x6C), 16);
    EXPECT_EQ(gau.word(needle, 0x74), 8u);
    EXPECT_EQ(gau.signed_word(needle, 0x78), 6);
    EXPECT_EQ(scale_table(gau, needle), (std::vector<ScalePoint>{{52, 218, 0},
                                                                 {35, 175, 500},
                                                                 {45, 93, 1000},
                                                                 {109, 40, 1500},
                                                                 {188, 36, 2000},
                                                                 {250, 88, 2500},
                                                                 {271, 155, 3000},
                                                                 {244, 225, 3500}}));
    expect_zeros(gau, needle, 0x7C, 224);
}

TEST(KalvoderGau, MouseListOnlyGivesTheHelpNumber) {
    const std::vector<MouseRecord> list = mouse_list("kalvoder", 0xA020);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], kEndOfMouseList);
}

TEST(KalvoderGau, CarriesItsBitmapsAtTheirSizes) {
    gau::Module gau("kalvoder");
    expect_bitmaps(gau, {{"#4096", 302, 302}, {"#8192", 15, 221}, {"#8195", 15, 20}, {"#8197", 130, 21}});
}

TEST(KalvoderGau, KeepsItsDataFileThroughTheSystemsOwnCalls) {
    gau::Module gau("kalvoder");
    std::set<std::string> kernel, runtime;
    for (const pe::Import& imp : gau.image.imports()) {
        std::string dll = imp.dll;
        for (char& c : dll) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (dll == "kernel32.dll") kernel.insert(imp.names.begin(), imp.names.end());
        if (dll == "msvcrt.dll") runtime.insert(imp.names.begin(), imp.names.end());
    }
    for (const char* name : {"MoveFileExA", "DeleteFileA"}) EXPECT_EQ(kernel.count(name), 1u) << name;
    for (const char* name : {"fopen", "fread", "fwrite", "fclose"}) EXPECT_EQ(runtime.count(name), 1u) << name;
}

}  // namespace
