// The fuel pressure gauge's records in dobrel.gau, word for word.
#include <gtest/gtest.h>

#include "engine_records.h"

namespace {

using namespace gau_records;

TEST(DobrelGau, HeaderNamesTheGaugeAndItsSize) {
    gau::Module gau("dobrel");
    EXPECT_EQ(gau.header().gauge_name, "dobrel");
    EXPECT_EQ(gau.header().default_size, 40u);
}

TEST(DobrelGau, DialCarriesTheNeedleWhichCarriesTheCover) {
    gau::Module gau("dobrel");
    const uint32_t dial = gau.background();
    expect_head(gau, dial, {0, 4096, 0, 0, 0, 0, 0x4001});
    EXPECT_TRUE(failures(gau, dial).empty());
    const std::vector<uint32_t> dial_children = gau.children(dial);
    ASSERT_EQ(dial_children.size(), 1u);

    const uint32_t needle = dial_children[0];
    expect_head(gau, needle, {1, 8192, 103, 155, 3, 5, 0x4003});
    EXPECT_EQ(failures(gau, needle), (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {10, 1}}));
    const std::vector<uint32_t> needle_children = gau.children(needle);
    ASSERT_EQ(needle_children.size(), 1u);

    const uint32_t cover = needle_children[0];
    expect_head(gau, cover, {0, 12288, 0, 111, 0, 0, 0x4001});
    EXPECT_TRUE(gau.children(cover).empty());
    EXPECT_TRUE(failures(gau, cover).empty());
    expect_zeros(gau, cover, 0x3C, 80);  // the picture record is the host's
}

TEST(DobrelGau, NeedleReadsTheFuelPressureThroughItsFourPointScale) {
    gau::Module gau("dobrel");
    const uint32_t needle = gau.children(gau.background()).at(0);
    expect_variable(gau, needle, 0x3C, 152);
    EXPECT_NE(gau.word(needle, 0x58), 0u);  // fuel_pressure_callback
    expect_zeros(gau, needle, 0x5C, 0x68);
    EXPECT_EQ(gau.signed_word(needle, 0x68), 1);
    EXPECT_EQ(gau.signed_word(needle, 0x6C), 1);
    EXPECT_EQ(gau.word(needle, 0x74), 4u);
    EXPECT_EQ(gau.signed_word(needle, 0x78), 0);
    EXPECT_EQ(scale_table(gau, needle),
              (std::vector<ScalePoint>{{31, 29, 0.0}, {133, 30, 20.0}, {178, 30, 30.0}, {186, 30, 9999.0}}));
    expect_zeros(gau, needle, 0x7C, 224);
}

TEST(DobrelGau, MouseListOnlyGivesTheHelpNumber) {
    const std::vector<MouseRecord> list = mouse_list("dobrel", 0xA606);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], kEndOfMouseList);
}

TEST(DobrelGau, CarriesItsBitmapsAtTheirSizes) {
    gau::Module gau("dobrel");
    expect_bitmaps(gau, {{"#4096", 204, 162}, {"#8192", 120, 9}, {"#12288", 204, 51}});
}

}  // namespace
