// The master switch's records in brannoc.gau, word for word: the rocker's
// icon chain, the four click areas, the bus names in binding order, the
// click and its sound-list entry, DirectSound by ordinal.
#include <gtest/gtest.h>

#include "gau_records.h"

namespace {

using gau::MouseArea;

// Compares the records in the built brannoc module with literal values: header, icon chain, mouse
// list, name table, bitmaps and click. Each test loads the module afresh and shares nothing with
// the others, so they pass or fail on their own. The icon test starts at the background and goes
// down through the child lists, while the name test works backwards, from a string's address to
// the one table that points at it. A deliberate change to the gauge's records needs the literals
// here changed with it.
TEST(BrannocGau, HeaderNamesTheMasterSwitch) {
    gau::Module gau("brannoc");
    const gau::Header header = gau.header();
    EXPECT_EQ(header.gauge_name, "QRT Quarne Master Switch");
    EXPECT_EQ(header.default_size, 38u);
}

TEST(BrannocGau, EachRockerHalfIsAPairOfIconsOnOneSpot) {
    gau::Module gau("brannoc");
    const uint32_t background = gau.background();
    gau::expect_head(gau, background, {gau::kStaticImage, 256, 0, 0, 0, 0, 0x00000001}, 0u);

    struct Icon {
        const char* name;
        uint32_t resource;
        int32_t x, y;
        uint32_t flags;
    };
    // Nesting order, outermost first. The entries form pairs on one position, x 47 and then x 28;
    // within a pair the second differs by its bitmap and by the extra flag bit 0x40000000.
    const Icon chain[] = {
        {"batt_off", 515, 47, 20, 0x00000003},
        {"batton", 512, 47, 20, 0x40000003},
        {"gen_off", 515, 28, 20, 0x00000003},
        {"genon", 512, 28, 20, 0x40000003},
    };
    uint32_t parent = background;
    uint32_t shared_failures = 0;
    for (const Icon& icon : chain) {
        SCOPED_TRACE(icon.name);
        const auto children = gau.children(parent);
        ASSERT_EQ(children.size(), 1u) << "each element the only child of the one above";
        const uint32_t element = children[0];
        // The list's address is not known beforehand, so the first icon supplies it and the later
        // icons must hold the same address. A second list with equal contents would fail.
        if (shared_failures == 0) shared_failures = gau.failures(element);
        gau::expect_head(gau, element, {gau::kIcon, icon.resource, icon.x, icon.y, 0, 0, icon.flags}, shared_failures);
        gau::expect_icon(gau, element, 0, 2);
        parent = element;
    }
    // After the loop parent is the fourth icon, genon, so this closes the chain: a fifth icon
    // nested below it would fail here.
    EXPECT_TRUE(gau.children(parent).empty());
    EXPECT_EQ(gau::failure_list(gau, shared_failures), (gau::Failures{{1, 0}}));
}

// Read as x, y, width and height, the middle column starts at x 35 and ends at 35 + 22 = 57, where
// the battery area begins. It is split at y 12 + 40 = 52, so its two halves meet without
// overlapping.
TEST(BrannocGau, FourClickAreasOverTheRocker) {
    gau::Module gau("brannoc");
    EXPECT_NE(gau::expect_mouse_list(gau,
                                     {
                                         MouseArea{1, 0, 0, 0, 0, -1, 0, 0, false},
                                         MouseArea{2, 57, 12, 22, 80, 5, 0, 0x20000000, true},  // battery
                                         MouseArea{2, 12, 12, 22, 80, 5, 0, 0x20000000, true},  // alternator
                                         MouseArea{2, 35, 12, 22, 40, 1, 0, 0x20000000, true},  // both on
                                         MouseArea{2, 35, 52, 22, 40, 2, 0, 0x20000000, true},  // both off
                                         MouseArea{3, 0, 0, 0, 0, -1, 0, 0, false},
                                     }),
              0u);
}

TEST(BrannocGau, BindsTheBusNamesInOrder) {
    const std::vector<std::string> names = {
        "batt1_on",   "volts_on",    "startvolts1_on", "gen_on",      "nav_on",      "land_on",
        "pitot_on",   "strobe_on",   "av_on",          "lowvolts_on", "gen2_on",     "volts2_on",
        "startvolts2_on", "batt2_on", "flaps_on",      "gen3_on",     "volts3_on",   "startvolts3_on",
        "batt3_on",   "gen4_on",     "volts4_on",      "startvolts4_on", "batt4_on", "acamps_on",
        "aclamp_off", "acamps2_on",  "aclamp2_off",    "acamps3_on",  "aclamp3_off", "acamps4_on",
        "aclamp4_off", "spare0",     "spare1",         "spare2",      "spare3",      "spare4",
        "spare5",     "spare6",      "spare7",         "spare8",      "spare9"};
    // The loop below runs only as far as this list, so a name lost in an edit would shorten the
    // check unnoticed without this count.
    ASSERT_EQ(names.size(), 41u);
    gau::Module gau("brannoc");
    const auto first = gau.image.find_string(names[0]);
    ASSERT_TRUE(first.has_value());
    // The table holds each name's address followed by its group.
    const auto tables = gau.image.find({pe::Word{*first}});
    // The first name's address may occur only once in the image; with a second match it would be
    // unclear which one starts the table.
    ASSERT_EQ(tables.size(), 1u);
    for (size_t i = 0; i < names.size(); ++i) {
        // Entries are 8 bytes apart, so names[2] is read through the address at offset 16. Only
        // the name is compared, not the group in the other four bytes.
        EXPECT_EQ(gau.image.string_va(gau.word(tables[0], uint32_t(8 * i))), names[i]) << i;
    }
}

TEST(BrannocGau, CarriesItsPicturesAndTheClick) {
    gau::Module gau("brannoc");
    gau::expect_bitmaps(gau, {{256, 90, 100}, {512, 19, 56}, {515, 19, 56}});
    gau::expect_click_and_dsound(gau);
}

}  // namespace
