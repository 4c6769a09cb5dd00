// The generator warning light's records in finrow.gau, word for word: a
// lamp icon over the dark lamp, lit at load, on host variable 136; no sound.
#include <gtest/gtest.h>

#include "gau_records.h"

namespace {

TEST(FinrowGau, HeaderNamesTheLamp) {
    gau::Module gau("finrow");
    EXPECT_EQ(gau.header().gauge_name, "QRT Quarne Master Generator Light");
    EXPECT_EQ(gau.header().default_size, 57u);
}

TEST(FinrowGau, LampIconCoversTheDarkLampAndShowsLitAtLoad) {
    gau::Module gau("finrow");
    const uint32_t background = gau.background();
    gau::expect_head(gau, background, {gau::kStaticImage, 4096, 0, 0, 0, 0, 0x00000003}, 0u);
    ASSERT_EQ(gau.children(background).size(), 1u);
    const uint32_t lamp = gau.children(background)[0];
    const uint32_t failures = gau.failures(lamp);
    ASSERT_NE(failures, 0u);
    gau::expect_head(gau, lamp, {gau::kIcon, 8192, 0, 0, 0, 0, 0x00000007}, failures);
    gau::expect_icon(gau, lamp, 136, 1);
    EXPECT_TRUE(gau.children(lamp).empty());
    EXPECT_EQ(gau::failure_list(gau, failures), (gau::Failures{{1, 2}}));
}

TEST(FinrowGau, CarriesBothLampPicturesAndNoSound) {
    gau::Module gau("finrow");
    gau::expect_bitmaps(gau, {{4096, 65, 65}, {8192, 65, 65}});
    EXPECT_EQ(gau.image.resource("#10", "CLICK"), nullptr);
    for (const auto& imp : gau.image.imports()) EXPECT_NE(imp.dll, "DSOUND.dll");
}

}  // namespace
