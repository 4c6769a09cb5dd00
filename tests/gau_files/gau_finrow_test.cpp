// The generator warning light's records in finrow.gau, word for word: a
// lamp icon over the dark lamp, lit at load, on host variable 136; no sound.
#include <gtest/gtest.h>

#include "electrical_records.h"

namespace {

TEST(FinrowGau, HeaderNamesTheLamp) {
    gau::Module gau("finrow");
    EXPECT_EQ(gau.header().gauge_name, "QRT Quarne Master Generator Light");
    EXPECT_EQ(gau.header().default_size, 57u);
}

TEST(FinrowGau, LampIconCoversTheDarkLampAndShowsLitAtLoad) {
    gau::Module gau("finrow");
    const uint32_t background = gau.background();
    gau_records::check_head(gau, background, 4096, 0, 0, 0, 0x00000003);
    ASSERT_EQ(gau.children(background).size(), 1u);
    const uint32_t lamp = gau.children(background)[0];
    const uint32_t failures = gau.word(lamp, 0x2C);
    ASSERT_NE(failures, 0u);
    gau_records::check_head(gau, lamp, 8192, 0, 0, failures, 0x00000007);
    gau_records::check_icon_tail(gau, lamp, 136, 1);
    EXPECT_TRUE(gau.children(lamp).empty());
    EXPECT_EQ(gau_records::failure_words(gau, failures), (std::vector<uint32_t>{1, 2, 0, 0, 0, 0}));
}

TEST(FinrowGau, CarriesBothLampPicturesAndNoSound) {
    gau::Module gau("finrow");
    for (uint32_t resource : {4096u, 8192u}) {
        const auto bitmap = gau_records::bitmap(gau, resource);
        ASSERT_TRUE(bitmap.has_value()) << resource;
        EXPECT_EQ(bitmap->width, 65) << resource;
        EXPECT_EQ(bitmap->height, 65) << resource;
        EXPECT_EQ(bitmap->bits, 8) << resource;
    }
    EXPECT_EQ(gau.image.resource("#10", "CLICK"), nullptr);
    for (const auto& imp : gau.image.imports()) EXPECT_NE(imp.dll, "DSOUND.dll");
}

}  // namespace
