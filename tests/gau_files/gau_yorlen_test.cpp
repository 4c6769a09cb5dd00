// The mixture lever's records in yorlen.gau, word for word.
#include <gtest/gtest.h>

#include "gau_module.h"

namespace {

TEST(YorlenGau, HeaderNamesTheGaugeAndItsSize) {
    gau::Module gau("yorlen");
    const gau::Header header = gau.header();
    EXPECT_EQ(header.gauge_name, "yorlen.gau");
    EXPECT_EQ(header.default_size, 36u);
}

TEST(YorlenGau, BackgroundIsHiddenAndCarriesTheLever) {
    gau::Module gau("yorlen");
    const uint32_t background = gau.background();
    EXPECT_EQ(gau.word(background, 0x04), 101u);
    EXPECT_EQ(gau.signed_word(background, 0x08), 0);
    EXPECT_EQ(gau.signed_word(background, 0x0C), 0);
    EXPECT_EQ(gau.word(background, 0x20), gau.header().va);
    EXPECT_EQ(gau.word(background, 0x30), 0x40000000u);
    ASSERT_EQ(gau.children(background).size(), 1u);
}

TEST(YorlenGau, LeverSliderFollowsTheMixtureVariable) {
    gau::Module gau("yorlen");
    const uint32_t lever = gau.children(gau.background()).at(0);
    EXPECT_EQ(gau.word(lever, 0x00), 3u);  // slider
    EXPECT_EQ(gau.word(lever, 0x04), 102u);
    EXPECT_EQ(gau.signed_word(lever, 0x08), 0);
    EXPECT_EQ(gau.signed_word(lever, 0x0C), 19);
    EXPECT_EQ(gau.word(lever, 0x28), 0u);  // no children
    EXPECT_EQ(gau.word(lever, 0x2C), 0u);  // no failures
    EXPECT_EQ(gau.word(lever, 0x30), 0x3u);
    // axis_x at 0x3C: no variable, no callback, scale 0
    EXPECT_EQ(gau.word(lever, 0x3C), 0u);
    EXPECT_EQ(gau.word(lever, 0x3C + 0x1C), 0u);
    EXPECT_EQ(gau.number(lever, 0x3C + 0x20), 0.0);
    // axis_y at 0x68: variable 130, no callback, scale -0.0012
    EXPECT_EQ(gau.word(lever, 0x68), 130u);
    EXPECT_EQ(gau.word(lever, 0x68 + 0x1C), 0u);
    EXPECT_EQ(gau.number(lever, 0x68 + 0x20), -0.0012);
    // every host field is zero in the file
    for (uint32_t offset = 0x94; offset < 168; offset += 4) EXPECT_EQ(gau.word(lever, offset), 0u) << offset;
}

TEST(YorlenGau, CarriesBothBitmapsAtTheirSizes) {
    gau::Module gau("yorlen");
    struct Expected {
        const char* name;
        int32_t width, height;
    };
    for (const Expected& e : {Expected{"#101", 36, 103}, Expected{"#102", 36, 85}}) {
        const pe::Resource* bitmap = gau.image.resource("#2", e.name);
        ASSERT_NE(bitmap, nullptr) << e.name;
        ASSERT_GE(bitmap->bytes.size(), 40u);
        auto word = [&](size_t at) { return int32_t(bitmap->bytes[at] | bitmap->bytes[at + 1] << 8 | bitmap->bytes[at + 2] << 16 | bitmap->bytes[at + 3] << 24); };
        EXPECT_EQ(word(0), 40) << e.name;  // a bare BITMAPINFOHEADER, no file header
        EXPECT_EQ(word(4), e.width) << e.name;
        EXPECT_EQ(word(8), e.height) << e.name;
        EXPECT_EQ(bitmap->bytes[14], 8) << e.name;  // 8 bits per pixel
    }
}

}  // namespace
