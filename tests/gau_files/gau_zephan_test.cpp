// The standby attitude indicator's records in zephan.gau, word for word.
#include <gtest/gtest.h>

#include "engine_records.h"

namespace {

using namespace gau_records;

TEST(ZephanGau, HeaderNamesTheGaugeAndItsSize) {
    gau::Module gau("zephan");
    EXPECT_EQ(gau.header().gauge_name, "Horizel by Orvandel");
    EXPECT_EQ(gau.header().default_size, 256u);
}

TEST(ZephanGau, HorizonSpriteMovesWithPitchAndTurnsWithBank) {
    gau::Module gau("zephan");
    const uint32_t face = gau.background();
    expect_head(gau, face, {0, 4096, 0, 0, 0, 0, 0x15});
    EXPECT_TRUE(failures(gau, face).empty());
    const uint32_t horizon = gau.children(face).at(0);
    ASSERT_EQ(gau.children(face).size(), 1u);

    expect_head(gau, horizon, {6, 4128, 0, 0, 125, 127, 0x5});
    EXPECT_EQ(failures(gau, horizon), (std::vector<std::pair<int32_t, int32_t>>{{1, 3}}));
    struct Axis {
        uint32_t offset, variable;
        bool callback;
        double scale;
    };
    for (const Axis& a : {Axis{0x3C, 0, false, 1.0}, Axis{0x64, 77, true, 1.8}, Axis{0x8C, 79, false, -1.0}}) {
        expect_variable(gau, horizon, a.offset, a.variable);
        EXPECT_EQ(gau.word(horizon, a.offset + 0x1C) != 0, a.callback) << a.offset;
        EXPECT_EQ(gau.number(horizon, a.offset + 0x20), a.scale) << a.offset;
    }
    EXPECT_EQ(gau.word(horizon, 0xB4), 0x3ED70A3Du);  // 0.42 as a float
    EXPECT_EQ(gau.word(horizon, 0xB8), 0x3ED70A3Du);
    EXPECT_EQ(gau.signed_word(horizon, 0xBC), 74);
    EXPECT_EQ(gau.signed_word(horizon, 0xC0), 86);
    expect_zeros(gau, horizon, 0xC4, 320);
}

TEST(ZephanGau, BankPointerTurnsByTheBankOverTheHorizon) {
    gau::Module gau("zephan");
    const uint32_t horizon = gau.children(gau.background()).at(0);
    const std::vector<uint32_t> children = gau.children(horizon);
    ASSERT_EQ(children.size(), 1u);
    const uint32_t pointer = children[0];
    expect_head(gau, pointer, {1, 4112, 126, 133, 7, 100, 0x7});
    EXPECT_EQ(gau.word(pointer, 0x2C), gau.word(horizon, 0x2C)) << "one failure list for both";
    EXPECT_TRUE(gau.children(pointer).empty());
    expect_variable(gau, pointer, 0x3C, 79);
    EXPECT_EQ(gau.word(pointer, 0x58), 0u);
    expect_zeros(gau, pointer, 0x5C, 0x68);
    EXPECT_EQ(gau.signed_word(pointer, 0x68), 30);
    EXPECT_EQ(gau.signed_word(pointer, 0x6C), 133);
    EXPECT_EQ(gau.word(pointer, 0x70), 0u);  // no scale table
    EXPECT_EQ(gau.word(pointer, 0x74), 0u);
    EXPECT_EQ(gau.signed_word(pointer, 0x78), 0);
    expect_zeros(gau, pointer, 0x7C, 224);
}

TEST(ZephanGau, MouseListOnlyGivesTheHelpNumber) {
    const std::vector<MouseRecord> list = mouse_list("zephan", 0xA004);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], kEndOfMouseList);
}

TEST(ZephanGau, CarriesItsBitmapsAtTheirSizes) {
    gau::Module gau("zephan");
    expect_bitmaps(gau, {{"#4096", 256, 256}, {"#4112", 11, 21}, {"#4128", 256, 256}, {"#4131", 256, 256}});
}

}  // namespace
