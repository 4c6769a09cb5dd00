// The panel read back from what its gauges show, and a recorded flight of
// our own (tests/replay/circuit.csv, written by tools/flightlog) replayed
// through the real panel: the tachometer, horizon, fuel pressure and radio
// displays follow the log, and the hour meter adds the log's engine time.
#include <cmath>
#include <fstream>

#include "flight/flight_log.h"
#include "flight/readings.h"
#include "flight/replay.h"
#include "flight/script.h"
#include "replay_panel.h"

namespace {

using namespace replay_test;
using flight::Compared;

class PanelReadingsTest : public PanelTest {
protected:
    flight::PanelReadings show(const flight::AircraftSample& sample) {
        panel.aircraft().set_recorded_input(true);
        panel.aircraft().apply_sample(sample);
        panel.cycle();
        return flight::PanelReader(panel).read();
    }
};

TEST_F(PanelReadingsTest, NeedlesReadBackThroughTheirScales) {
    start_default_panel();
    const struct {
        double rpm, shown_rpm, psi, shown_psi;
    } cases[] = {
        {0, 0, 0, 0},
        {650, 650, 12.5, 12.5},
        {1234.5, 1234.5, 20, 20},
        {2999, 2999, 22.75, 22.75},
        {3300, 3300, 30, 30},
        {3450, 3300, 29.5, 29.5},  // the tachometer's needle stops at 3300
    };
    for (const auto& c : cases) {
        const auto shown = show({.rpm = c.rpm, .fuel_pressure = c.psi});
        ASSERT_TRUE(shown.rpm && shown.fuel_pressure);
        EXPECT_NEAR(*shown.rpm, c.shown_rpm, 0.01) << c.rpm;
        EXPECT_NEAR(*shown.fuel_pressure, c.shown_psi, 0.001) << c.psi;
    }
}

TEST_F(PanelReadingsTest, TheHorizonAndTheRadioDisplays) {
    start_default_panel();
    const struct {
        double pitch, roll, shown_pitch;
    } attitudes[] = {{10, 25, 10}, {-5, -30, -5}, {50, 0, 43}, {-60, 179, -43}};
    for (const auto& a : attitudes) {
        const auto shown = show({.pitch = a.pitch, .roll = a.roll});
        ASSERT_TRUE(shown.pitch && shown.roll);
        EXPECT_NEAR(*shown.pitch, a.shown_pitch, 1e-9) << a.pitch;
        EXPECT_NEAR(*shown.roll, a.roll, 1e-9) << a.roll;
    }
    const auto shown = show({.com1 = flight::com_code_of_mhz(120.525), .nav1 = flight::nav_code_of_mhz(113.90),
                             .nav2 = flight::nav_code_of_mhz(109.65)});
    EXPECT_EQ(shown.com1, 120.52);  // the display's last digit is 10 kHz
    EXPECT_EQ(shown.nav1, 113.90);
    EXPECT_EQ(shown.nav2, 109.65);
}

TEST_F(PanelReadingsTest, ARecordedBankIsTheBankTheModelFliesForARightTurn) {
    // A right turn flown by the model and a log's right-wing-down roll must
    // put the same bank into the simulator's variable.
    host::Variables vars;
    flight::Aircraft model(vars);
    model.controls().bank_target = 25;
    model.step(10.0);
    host::Variables recorded_vars;
    flight::Aircraft recorded(recorded_vars);
    recorded.apply_sample({.roll = 25});
    EXPECT_EQ(recorded_vars.number(host::kVarBank), vars.number(host::kVarBank));
}

TEST_F(PanelReadingsTest, TheHourMeterReadsItsDrums) {
    // 1234.5 hours in the meter's file: drums in sixths of a digit, then the ticks.
    std::ofstream file("KALVODER.DAT", std::ios::binary);
    for (int32_t word : {6 * 1, 6 * 2, 6 * 3, 6 * 4, 540}) file.write(reinterpret_cast<const char*>(&word), 4);
    file.close();
    start_default_panel();
    const auto shown = show({});
    ASSERT_TRUE(shown.hour_meter);
    EXPECT_NEAR(*shown.hour_meter, 1234.5, 1e-9);
}

// ---------------------------------------------------------------- the recorded flight

TEST_F(PanelTest, OurRecordedCircuitReplaysOnTheGauges) {
    start_default_panel();
    click("brannoc", 65, 50);  // battery
    click("brannoc", 20, 50);  // alternator: the generator lamp can light

    std::ifstream log(data_file("circuit.csv"), std::ios::binary);
    flight::FlightLogReader reader(log, "circuit.csv");
    std::vector<std::string> problems;
    reader.on_problem = [&](const flight::LogProblem& p) { problems.push_back(reader.describe(p)); };
    flight::RecordedFlight flight(reader);
    flight::FlightReplay replay(panel, flight);
    uint64_t lamp_wrong = 0, lamp_checked = 0;
    replay.run_to_end([&] {
        // The lamp shows a slow generator: lit with the engine stopped, out at power.
        const auto& r = replay.recorded();
        const auto lamp = replay.readings().generator_lamp;
        ASSERT_TRUE(lamp);
        if (r.has(flight::LogField::Rpm) && (r[flight::LogField::Rpm] == 0 || r[flight::LogField::Rpm] > 1000)) {
            ++lamp_checked;
            lamp_wrong += *lamp != (r[flight::LogField::Rpm] == 0);
        }
    });

    // The log's own damage, as written: one second twice, one missing, the last line cut.
    EXPECT_EQ(reader.tally().repeated, 1u);
    EXPECT_EQ(reader.tally().gaps, 1u);
    EXPECT_EQ(reader.tally().skipped, 1u);
    EXPECT_EQ(reader.tally().fields_held, 0u);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("the last line is cut short"), std::string::npos) << problems[0];

    // 13:30 of log at 18 cycles a second, every cycle compared.
    const auto& c = replay.comparison();
    EXPECT_EQ(c.difference(Compared::Rpm).samples, 13u * 60 * 18 + 30 * 18 + 1);
    EXPECT_LE(c.difference(Compared::Rpm).largest_relative, 0.01);
    EXPECT_LE(c.difference(Compared::Pitch).largest, 0.5);
    EXPECT_LE(c.difference(Compared::Roll).largest, 0.5);
    EXPECT_LE(c.difference(Compared::FuelPressure).largest, 0.05);
    for (Compared radio : {Compared::Com1, Compared::Nav1, Compared::Nav2}) {
        // Shown as recorded, to the display's 10 kHz.
        EXPECT_GT(c.difference(radio).samples, 0u) << flight::compared_name(radio);
        EXPECT_LE(c.difference(radio).largest, 0.0051) << flight::compared_name(radio);
    }
    EXPECT_GT(lamp_checked, 1000u);
    EXPECT_EQ(lamp_wrong, 0u);

    // The engine ran 12:45 of it: the meter counts that time by the minute
    // and shows two more tenths than the 0000.1 a new meter starts at.
    EXPECT_NEAR(replay.engine_seconds(), 12 * 60 + 45, 1.0);
    ASSERT_TRUE(replay.hour_meter_start() && replay.readings().hour_meter);
    EXPECT_NEAR(*replay.hour_meter_start(), 0.1, 1.0 / 1080);
    const double advanced = *replay.readings().hour_meter - *replay.hour_meter_start();
    EXPECT_NEAR(advanced, replay.engine_seconds() / 3600.0, 1.0 / 60);
    EXPECT_EQ(std::floor(*replay.readings().hour_meter * 10 + 1e-9), 3);  // 0000.3 on the drums
}

TEST_F(PanelTest, AScriptThatStopsThePanelLeavesTheReplayNothingToRead) {
    start_default_panel();
    std::ifstream log(data_file("circuit.csv"), std::ios::binary);
    flight::FlightLogReader reader(log, "circuit.csv");
    flight::RecordedFlight flight(reader);
    flight::FlightReplay replay(panel, flight);
    std::ostringstream transcript;
    flight::ScriptRunner script(panel, WEXA_NATIVE_GAUGE_DIR, transcript);
    script.execute("start", "test");
    script.on_cycle = [&] { replay.record(); };
    script.run_text("run 10s\nstop\n", "alongside.flight");
    replay.run_to_end();  // the log flies on with the gauges gone
    EXPECT_TRUE(replay.finished());
    EXPECT_EQ(replay.comparison().difference(Compared::Rpm).samples, 180u);
    EXPECT_FALSE(replay.readings().rpm);
    EXPECT_FALSE(replay.readings().hour_meter);
}

TEST(FlightComparison, KeepsTheLargestDifferenceAndWhen) {
    flight::FlightComparison comparison;
    flight::LogRow recorded;
    recorded.known = 1u << static_cast<int>(flight::LogField::Rpm);
    const struct {
        double seconds, recorded, shown;
        uint64_t line;
    } samples[] = {{0, 2000, 2001, 4}, {1, 2000, 1980, 5}, {2, 1000, 1005, 6}, {3, 0, 0, 7}};
    for (const auto& s : samples) {
        recorded.values[static_cast<int>(flight::LogField::Rpm)] = s.recorded;
        recorded.line = s.line;
        flight::PanelReadings shown;
        shown.rpm = s.shown;
        comparison.add(recorded, s.seconds, shown);
    }
    const auto& d = comparison.difference(Compared::Rpm);
    EXPECT_EQ(d.samples, 4u);
    EXPECT_EQ(d.largest, 20);
    EXPECT_EQ(d.at_seconds, 1);
    EXPECT_EQ(d.line, 5u);
    EXPECT_DOUBLE_EQ(d.largest_relative, 0.01);
    EXPECT_EQ(comparison.difference(Compared::Pitch).samples, 0u);
    EXPECT_EQ(comparison.summary()[0], "rpm: largest difference 20.0 rpm (1.00 % at most) at 0:01 (line 5): recorded 2000.0, shown 1980.0; 4 cycles compared");
}

// A replay that draws no plot keeps no series, and compares all the same.
TEST(FlightComparison, WithoutThePlotsSeriesTheDifferencesAreTheSame) {
    flight::FlightComparison plotted(flight::PlotSeriesKept::Yes);
    flight::FlightComparison unplotted(flight::PlotSeriesKept::No);
    flight::LogRow recorded;
    for (flight::LogField f : {flight::LogField::Rpm, flight::LogField::Roll, flight::LogField::Com1}) {
        recorded.known |= 1u << static_cast<int>(f);
    }
    for (int cycle = 0; cycle < 400; ++cycle) {
        recorded.values[static_cast<int>(flight::LogField::Rpm)] = 2000.0 + cycle;
        recorded.values[static_cast<int>(flight::LogField::Roll)] = std::sin(cycle * 0.1) * 30.0;
        recorded.values[static_cast<int>(flight::LogField::Com1)] = 120.55;
        recorded.line = 4 + cycle / 18;
        flight::PanelReadings shown;
        shown.rpm = 2000.0 + cycle + (cycle % 7);
        shown.roll = std::sin(cycle * 0.1) * 29.0;
        shown.com1 = 120.55;
        shown.pitch = 1.0;  // shown, never recorded
        plotted.add(recorded, cycle / 18.0, shown);
        unplotted.add(recorded, cycle / 18.0, shown);
    }
    EXPECT_EQ(unplotted.summary(), plotted.summary());
    for (int i = 0; i < flight::kComparedCount; ++i) {
        const auto q = static_cast<Compared>(i);
        EXPECT_EQ(unplotted.difference(q).samples, plotted.difference(q).samples) << flight::compared_name(q);
        EXPECT_EQ(unplotted.difference(q).largest, plotted.difference(q).largest) << flight::compared_name(q);
        EXPECT_TRUE(unplotted.series(q).empty()) << flight::compared_name(q);
    }
    for (Compared q : {Compared::Rpm, Compared::Pitch, Compared::Roll, Compared::Com1}) {
        EXPECT_FALSE(plotted.series(q).empty()) << flight::compared_name(q);
    }
    EXPECT_EQ(plotted.difference(Compared::Rpm).largest, 6.0);
}

TEST(PlotSeries, StaysWithinItsBucketsAndKeepsEveryExtreme) {
    flight::PlotSeries series(8, 1.0);
    for (int s = 0; s < 100; ++s) series.add(s, s == 37 ? 500.0 : 1.0, s == 90 ? -3.0 : 1.0);
    EXPECT_LE(series.buckets().size(), 8u);
    EXPECT_EQ(series.bucket_seconds(), 16.0);
    float highest = -1e9f, lowest = 1e9f;
    for (const auto& b : series.buckets()) {
        ASSERT_TRUE(b.has_recorded && b.has_shown);
        highest = std::max(highest, b.recorded_high);
        lowest = std::min(lowest, b.shown_low);
    }
    EXPECT_EQ(highest, 500.0f);
    EXPECT_EQ(lowest, -3.0f);
}

}  // namespace
