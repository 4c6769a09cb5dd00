// What tells the landing-light switch from the navigation-light switch in
// the shipped files: its name and its pictures; the click is the same.
#include <gtest/gtest.h>

#include "gau_records.h"

namespace {

TEST(RavoltGau, DiffersFromPellunInNameAndArtOnly) {
    gau::Module landing("ravolt");
    gau::Module nav("pellun");
    EXPECT_NE(landing.header().gauge_name, nav.header().gauge_name);
    // Resources are looked up by type and name; "#2" is the number of the bitmap type and "#10"
    // that of RCDATA.
    for (const char* picture : {"#8192", "#8195"}) {
        const pe::Resource* mine = landing.image.resource("#2", picture);
        const pe::Resource* theirs = nav.image.resource("#2", picture);
        // The pointers are null when a picture is missing, so the test must stop here before their
        // bytes are read.
        ASSERT_TRUE(mine && theirs) << picture;
        EXPECT_NE(mine->bytes, theirs->bytes) << picture << ": the landing switch has art of its own";
    }
    const pe::Resource* background = landing.image.resource("#2", "#4096");
    const pe::Resource* nav_background = nav.image.resource("#2", "#4096");
    ASSERT_TRUE(background && nav_background);
    // The bytes are compared, so a redrawn background of the same size would fail.
    EXPECT_EQ(background->bytes, nav_background->bytes) << "both stand on the plain black background";
    const pe::Resource* click = landing.image.resource("#10", "CLICK");
    const pe::Resource* nav_click = nav.image.resource("#10", "CLICK");
    ASSERT_TRUE(click && nav_click);
    EXPECT_EQ(click->bytes, nav_click->bytes);
    gau::Module master("brannoc");
    const pe::Resource* master_click = master.image.resource("#10", "CLICK");
    ASSERT_NE(master_click, nullptr);
    // Comparing with one of the two is enough, since the landing and navigation clicks were
    // already found equal.
    EXPECT_EQ(click->bytes, master_click->bytes) << "one click in all three switches";
}

}  // namespace
