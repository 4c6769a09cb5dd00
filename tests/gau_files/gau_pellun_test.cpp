// The light switches' records, word for word. Both modules are built from
// one source, so their records are checked together here; what tells
// ravolt.gau from pellun.gau is checked in gau_ravolt_test.cpp.
#include <gtest/gtest.h>

#include "gau_records.h"

namespace {

using gau::MouseArea;

// Pairs a module with the gauge name its header must carry. Each test below takes one such pair as
// its parameter and so runs once for pellun and once for ravolt; the name is the only expectation
// that differs, and all other literals must hold for both modules. A change to the records of just
// one module will therefore fail here for that module.
struct LightSwitchGau {
    const char* module;
    const char* gauge_name;
};

class LightSwitchRecords : public ::testing::TestWithParam<LightSwitchGau> {};

TEST_P(LightSwitchRecords, HeaderNamesTheSwitch) {
    gau::Module gau(GetParam().module);
    EXPECT_EQ(gau.header().gauge_name, GetParam().gauge_name);
    EXPECT_EQ(gau.header().default_size, 38u);
}

TEST_P(LightSwitchRecords, SwitchIsAPairOfIconsOnOneSpot) {
    gau::Module gau(GetParam().module);
    const uint32_t background = gau.background();
    gau::expect_head(gau, background, {gau::kStaticImage, 4096, 0, 0, 0, 0, 0x00000001}, 0u);
    ASSERT_EQ(gau.children(background).size(), 1u);
    const uint32_t off = gau.children(background)[0];
    // Taken from the outer icon and then expected in the inner one too, so both must point at one
    // list; its contents are checked once, at the end.
    const uint32_t failures = gau.failures(off);
    gau::expect_head(gau, off, {gau::kIcon, 8195, 17, 24, 0, 0, 0x00000003}, failures);
    gau::expect_icon(gau, off, 0, 2);
    ASSERT_EQ(gau.children(off).size(), 1u);
    // The second icon is nested in the first, not placed beside it. Both sit at 17, 24 with
    // pictures of 26 by 43, and they differ in bitmap and in the flag bit 0x40000000.
    const uint32_t on = gau.children(off)[0];
    gau::expect_head(gau, on, {gau::kIcon, 8192, 17, 24, 0, 0, 0x40000003}, failures);
    gau::expect_icon(gau, on, 0, 2);
    EXPECT_TRUE(gau.children(on).empty());
    EXPECT_EQ(gau::failure_list(gau, failures), (gau::Failures{{1, 0}}));
}

TEST_P(LightSwitchRecords, OneClickAreaOverTheSwitch) {
    gau::Module gau(GetParam().module);
    EXPECT_NE(gau::expect_mouse_list(gau,
                                     {
                                         MouseArea{1, 0, 0, 0, 0, -1, 0, 0, false},
                                         MouseArea{2, 0, 0, 40, 60, 5, 0, 0x20000000, true},
                                         MouseArea{3, 0, 0, 0, 0, -1, 0, 0, false},
                                     }),
              0u);
}

TEST_P(LightSwitchRecords, CarriesItsPicturesAndTheClick) {
    gau::Module gau(GetParam().module);
    gau::expect_bitmaps(gau, {{4096, 60, 78}, {8192, 26, 43}, {8195, 26, 43}});
    EXPECT_EQ(gau.image.resource("#2", "#8198"), nullptr) << "the off-icon's second picture does not exist";
    gau::expect_click_and_dsound(gau);
}

// The last argument names each run after its module instead of a number. GoogleTest wants these
// names unique and made of letters, digits and underscores, so a module name with any other
// character would need converting first.
INSTANTIATE_TEST_SUITE_P(Modules, LightSwitchRecords,
                         ::testing::Values(LightSwitchGau{"pellun", "Nav Lights Switch"},
                                           LightSwitchGau{"ravolt", "Landing Lights Switch"}),
                         [](const auto& info) { return std::string(info.param.module); });

}  // namespace
