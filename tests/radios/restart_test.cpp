// The radios flight flown on the bench's script runner, then the bench
// started again on the same state directory: the second flight starts with
// the standby frequencies the first one left.
#include <sstream>

#include "flight/script.h"
#include "radio_panel.h"

namespace {

class BenchRestart : public radios::RadioPanel {};

TEST_F(BenchRestart, SecondFlightShowsTheStandbysOfTheFirst) {
    std::ostringstream transcript;
    flight::ScriptRunner runner(*panel, WEXA_NATIVE_GAUGE_DIR, transcript);
    runner.run_file(std::filesystem::path(WEXA_FLIGHTS_DIR) / "radios.flight");
    // The flight swapped the standbys in: the old actives are now standby.
    EXPECT_NE(transcript.str().find("com1_set) value 8453 [0x2105]"), std::string::npos) << transcript.str();
    EXPECT_EQ(stored(radios::kNavCom), radios::words({0x1080, 0x22900}));
    EXPECT_EQ(stored(radios::kNavAdf), radios::words({0x0800, 0x0350, 0x0000}));

    open_panel();
    host::Gauge& navcom = panel->add_gauge(radios::gauge_file("morvane"));
    host::Gauge& navadf = panel->add_gauge(radios::gauge_file("sardel"));
    panel->start();
    panel->cycle();
    EXPECT_STREQ(navcom.elements[2].text.get(), "110.80");
    EXPECT_STREQ(navcom.elements[4].text.get(), "122.90");
    EXPECT_STREQ(navadf.elements[2].text.get(), "108.00");
    EXPECT_STREQ(navadf.elements[4].text.get(), " 350");
    EXPECT_TRUE(message_boxes().empty());
}

}  // namespace
