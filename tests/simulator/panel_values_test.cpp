// The simulator's values on the real panel: each recorded FlightGear datagram
// set through the bridge's conversions, then the gauges read as a pilot
// would (needle through its scale, horizon, radio windows), and the host
// variables the other gauges read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bridge/datagrams.h"
#include "bridge/panel_values.h"
#include "flight/flight_log.h"
#include "flight/readings.h"
#include "replay_panel.h"

namespace {

using bridge::Quantity;

class SimulatorOnPanel : public replay_test::PanelTest {
protected:
    bridge::DatagramReader reader{bridge::BridgeMap::read_file(
        (std::filesystem::path(WEXA_SIMULATOR_DIR) / "flightgear" / "c172p.bridge").string())};
    bridge::Reading latest;
    std::vector<std::string> datagrams;

    void SetUp() override {
        start_default_panel();
        panel.aircraft().set_recorded_input(true);
        std::ifstream in(std::filesystem::path(WEXA_REPLAY_DATA) / "flightgear-sample.txt");
        std::string line;
        while (std::getline(in, line)) datagrams.push_back(line.substr(line.find('\t') + 1));
        click("brannoc", 65, 50);  // battery
        click("brannoc", 20, 50);  // alternator
    }
    // Flies the datagrams up to `line` (1-based), one a cycle.
    void fly_to(size_t line) {
        std::vector<std::string> problems;
        for (size_t i = flown_; i < line; ++i) {
            reader.read(datagrams[i], latest, problems);
            bridge::apply_reading(panel, latest);
            panel.cycle();
        }
        flown_ = line;
    }
    double var(uint32_t number) { return panel.variables().number(number); }
    uint32_t code(uint32_t number) { return panel.variables().code(number); }

private:
    size_t flown_ = 0;
};

TEST_F(SimulatorOnPanel, GaugesShowTheRecordedFlight) {
    struct Check {
        size_t line;
        double rpm, pitch, roll;
        double com1, nav1, nav2;  // what the windows show, MHz
    };
    const Check checks[] = {
        {1, 1715, 4.38, 1.08, 118.30, 112.00, 112.40},
        {400, 2531, 6.60, 13.89, 118.30, 112.00, 112.40},
        {600, 2547, 7.26, 15.39, 121.50, 113.90, 112.40},
        {1201, 1572, 0.42, -3.22, 121.50, 113.90, 112.40},
    };
    for (const Check& c : checks) {
        fly_to(c.line);
        const flight::PanelReadings shown = flight::PanelReader(panel).read();
        ASSERT_TRUE(shown.rpm && shown.pitch && shown.roll && shown.com1 && shown.nav1 && shown.nav2);
        EXPECT_NEAR(*shown.rpm, c.rpm, c.rpm * 0.01) << "line " << c.line << ": tachometer within 1 %";
        EXPECT_NEAR(*shown.pitch, c.pitch, 0.5) << "line " << c.line;
        EXPECT_NEAR(*shown.roll, c.roll, 0.5) << "line " << c.line << ": right wing down positive, as the simulator";
        EXPECT_DOUBLE_EQ(*shown.com1, c.com1) << "line " << c.line;
        EXPECT_DOUBLE_EQ(*shown.nav1, c.nav1) << "line " << c.line;
        EXPECT_DOUBLE_EQ(*shown.nav2, c.nav2) << "line " << c.line;
        // Engine running, alternator on line, bus charged: the lamp is dark.
        EXPECT_EQ(shown.generator_lamp, std::optional<bool>(false)) << "line " << c.line;
    }
}

TEST_F(SimulatorOnPanel, EveryVariableTheGaugesReadFollowsTheSimulator) {
    fly_to(1);
    EXPECT_EQ(var(host::kVarEngineState), 1.0);
    EXPECT_NEAR(var(host::kVarGeneratorSpeed), 1715 / 2.0, 1e-9);
    EXPECT_EQ(var(host::kVarMixture), 16384.0);  // full rich
    EXPECT_EQ(var(host::kVarCarbHeat), 1.0);
    EXPECT_EQ(var(host::kVarNavLights), 0.0);
    EXPECT_EQ(code(host::kVarAdfFrequency), 0x0200u);
    EXPECT_EQ(code(host::kVarAdfExtension), 0u);
    EXPECT_EQ(code(host::kVarCom1Frequency), 0x1830u);
    EXPECT_EQ(var(host::kVarClockSecond), 7.0);  // SimT 7.78
    // The c172p gives no fuel pressure: the aircraft model's pump figure at
    // throttle 0.75, not the simulator's 0.
    EXPECT_NEAR(var(host::kVarFuelPressureRaw) / 1024.0, flight::Aircraft::settled_fuel_pressure(true, 0.75), 1e-9);

    fly_to(400);
    EXPECT_EQ(var(host::kVarCarbHeat), 0.0);  // off at 15 s
    fly_to(500);
    EXPECT_EQ(var(host::kVarNavLights), 1.0);
    EXPECT_EQ(var(host::kVarLandingLights), 0.0);
    fly_to(700);
    EXPECT_EQ(var(host::kVarLandingLights), 1.0);
    EXPECT_EQ(var(host::kVarClockSecond), 42.0);  // SimT 42.72
}

TEST_F(SimulatorOnPanel, TheGeneratorLampFollowsTheSimulatorsElectricalSystem) {
    fly_to(1);
    std::vector<std::string> problems;
    struct Case {
        const char* datagram;
        bool lit;
    };
    const Case cases[] = {
        {"MasterAlt=0,LowVolt=1", true},   // the simulator's alternator off: the bus is not charged
        {"MasterAlt=1,LowVolt=0", false},  // back on line
        {"MasterAlt=1,LowVolt=1", true},   // on, but the bus runs down
        {"LowVolt=0,E1 RPM=0,Running=0", true},  // engine stopped: the generator stands still
        {"E1 RPM=2300,Running=1", false},
    };
    for (const Case& c : cases) {
        reader.read(c.datagram, latest, problems);
        bridge::apply_reading(panel, latest);
        panel.cycle();
        EXPECT_EQ(flight::PanelReader(panel).read().generator_lamp, std::optional<bool>(c.lit)) << c.datagram;
    }
}

TEST(RadioCodes, FrequenciesGoBothWays) {
    struct Com {
        double mhz;
        uint32_t code;
    };
    for (const Com c : {Com{118.0, 0x1800}, Com{118.025, 0x1802}, Com{121.5, 0x2150}, Com{136.975, 0x3697}}) {
        EXPECT_EQ(flight::com_code_of_mhz(c.mhz), std::optional<uint32_t>(c.code)) << c.mhz;
        EXPECT_NEAR(bridge::com_mhz_of_code(c.code), c.mhz, 1e-9) << std::hex << c.code;
    }
    EXPECT_NEAR(bridge::nav_mhz_of_code(0x1395), 113.95, 1e-9);
    struct Adf {
        double khz;
        uint32_t code, extension;
    };
    for (const Adf a : {Adf{200, 0x200, 0}, Adf{350.5, 0x350, 0x005}, Adf{1250.5, 0x250, 0x105}, Adf{1799.9, 0x799, 0x109}}) {
        uint32_t code = 0, extension = 0;
        bridge::adf_codes_of_khz(a.khz, code, extension);
        EXPECT_EQ(code, a.code) << a.khz;
        EXPECT_EQ(extension, a.extension) << a.khz;
        EXPECT_NEAR(bridge::adf_khz_of_codes(code, extension), a.khz, 1e-9) << a.khz;
    }
}

TEST(GaugeEvents, EachMovesTheQuantityTheSimulatorIsToldOf) {
    struct Case {
        uint32_t event;
        std::vector<Quantity> moved;
    };
    const Case cases[] = {
        {0x10208, {Quantity::NavLights}},     {0x10209, {Quantity::NavLights}},
        {0x1020B, {Quantity::LandingLights}}, {0x1020C, {Quantity::LandingLights}},
        {0x100ED, {Quantity::Mixture}},       {0x10023, {Quantity::CarbHeat}},
        {0x100AB, {Quantity::Com1}},          {0x10067, {Quantity::Com1}},
        {0x100AC, {Quantity::Nav1}},          {0x1006F, {Quantity::Nav2}},
        {0x100B2, {Quantity::Adf}},           {0x10083, {Quantity::Adf}},
        {0x1024B, {Quantity::Adf}},
        {0x10132, {}},  // a NAV ident: nothing in the simulator to set
    };
    for (const Case& c : cases) EXPECT_EQ(bridge::quantities_moved_by(c.event), c.moved) << std::hex << c.event;
}

}  // namespace
