// The light switches' records, word for word. Both modules are built from
// one source, so their records are checked together here; what tells
// ravolt.gau from pellun.gau is checked in gau_ravolt_test.cpp.
#include <gtest/gtest.h>

#include "electrical_records.h"

namespace {

using gau_records::MouseArea;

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
    gau_records::check_head(gau, background, 4096, 0, 0, 0, 0x00000001);
    ASSERT_EQ(gau.children(background).size(), 1u);
    const uint32_t off = gau.children(background)[0];
    const uint32_t failures = gau.word(off, 0x2C);
    gau_records::check_head(gau, off, 8195, 17, 24, failures, 0x00000003);
    gau_records::check_icon_tail(gau, off, 0, 2);
    ASSERT_EQ(gau.children(off).size(), 1u);
    const uint32_t on = gau.children(off)[0];
    gau_records::check_head(gau, on, 8192, 17, 24, failures, 0x40000003);
    gau_records::check_icon_tail(gau, on, 0, 2);
    EXPECT_TRUE(gau.children(on).empty());
    EXPECT_EQ(gau_records::failure_words(gau, failures), (std::vector<uint32_t>{1, 0, 0, 0, 0, 0}));
}

TEST_P(LightSwitchRecords, OneClickAreaOverTheSwitch) {
    gau::Module gau(GetParam().module);
    gau_records::Sections sections(GetParam().module);
    EXPECT_NE(gau_records::check_mouse_list(gau, sections,
                                            {
                                                MouseArea{1, 0, 0, 0, 0, -1, 0, 0, false},
                                                MouseArea{2, 0, 0, 40, 60, 5, 0, 0x20000000, true},
                                                MouseArea{3, 0, 0, 0, 0, -1, 0, 0, false},
                                            }),
              0u);
}

TEST_P(LightSwitchRecords, CarriesItsPicturesAndTheClick) {
    gau::Module gau(GetParam().module);
    struct Expected {
        uint32_t resource;
        int32_t width, height;
    };
    for (const Expected& e : {Expected{4096, 60, 78}, Expected{8192, 26, 43}, Expected{8195, 26, 43}}) {
        const auto bitmap = gau_records::bitmap(gau, e.resource);
        ASSERT_TRUE(bitmap.has_value()) << e.resource;
        EXPECT_EQ(bitmap->width, e.width) << e.resource;
        EXPECT_EQ(bitmap->height, e.height) << e.resource;
        EXPECT_EQ(bitmap->bits, 8) << e.resource;
    }
    EXPECT_FALSE(gau_records::bitmap(gau, 8198).has_value()) << "the off-icon's second picture does not exist";
    gau_records::Sections sections(GetParam().module);
    gau_records::check_click_and_dsound(gau, sections);
}

INSTANTIATE_TEST_SUITE_P(Modules, LightSwitchRecords,
                         ::testing::Values(LightSwitchGau{"pellun", "Nav Lights Switch"},
                                           LightSwitchGau{"ravolt", "Landing Lights Switch"}),
                         [](const auto& info) { return std::string(info.param.module); });

}  // namespace
