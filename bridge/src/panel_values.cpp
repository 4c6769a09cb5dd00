/*
 * Translates between the simulator's units and the host variables and codes that the panel works
 * with. apply_reading() carries a reading to the aircraft model and the variables. In the other
 * direction, quantities_moved_by() tells which quantities an event touches, and panel_value() then
 * reads what the panel holds for them, ready to be sent. The two directions must use the same
 * scales, or a value sent would not match the one the simulator answers with.
 */
#include "bridge/panel_values.h"

#include <cmath>

#include "flight/aircraft.h"
#include "flight/flight_log.h"

namespace bridge {

namespace {

constexpr double kMixtureFullRich = 16384.0;

// Group 0 is the lowest digit: in 0x2290, group 3 is 2 and group 0 is 0.
uint32_t digit(uint32_t code, int group) { return (code >> (4 * group)) & 0xF; }

// Four BCD digits as a number (0x2290 -> 2290).
int decimal_of(uint32_t code) {
    return static_cast<int>(digit(code, 3) * 1000 + digit(code, 2) * 100 + digit(code, 1) * 10 + digit(code, 0));
}

// A missing value reads as off; where missing and off must differ, the caller tests for presence
// first.
bool on(const std::optional<double>& v) { return v && *v >= 0.5; }

// The events that move one quantity, by range of event numbers.
struct EventRange {
    // Both ends belong to the range, so a single event has first equal to last.
    uint32_t first;
    uint32_t last;
    Quantity quantity;
};

constexpr EventRange kEventRanges[] = {
    {flight::kEventNavLightsOn, flight::kEventNavLightsOff, Quantity::NavLights},
    {flight::kEventLandingLightsOn, flight::kEventLandingLightsOff, Quantity::LandingLights},
    {flight::kEventMixtureSet, flight::kEventMixtureSet, Quantity::Mixture},
    {flight::kEventCarbHeatToggle, flight::kEventCarbHeatToggle, Quantity::CarbHeat},
    {0x10064, 0x10067, Quantity::Com1},  // COM1 MHz and kHz steps
    {0x10068, 0x1006B, Quantity::Nav1},
    {0x1006C, 0x1006F, Quantity::Nav2},
    {0x10070, 0x10072, Quantity::Adf},   // ADF digit wheels up
    {0x10082, 0x10084, Quantity::Adf},   // and down
    {0x100AB, 0x100AB, Quantity::Com1},  // set (a tune or a swap)
    {0x100AC, 0x100AC, Quantity::Nav1},
    {0x100AD, 0x100AD, Quantity::Nav2},
    {0x100B2, 0x100B2, Quantity::Adf},
    {0x1024A, 0x1024B, Quantity::Adf},   // set with tenths, with a thousands digit
};

}  // namespace

// The code leaves out the leading 1 and the last 5 kHz. 0x2290 is 122.90; 0x2052 gives 120.52, and
// its final 2 marks a 25 kHz channel, so 0.005 is added to make 120.525. A final 7 is treated
// alike.
double com_mhz_of_code(uint32_t code) {
    const int tens_of_khz = decimal_of(code & 0xFFFF);
    const double extra = (digit(code, 0) == 2 || digit(code, 0) == 7) ? 0.005 : 0.0;
    return 100.0 + tens_of_khz / 100.0 + extra;
}

double nav_mhz_of_code(uint32_t code) { return 100.0 + decimal_of(code & 0xFFFF) / 100.0; }

// The main code holds three digits; the extension holds the thousands in group 2 and the tenths in
// group 0. Code 0x234 with extension 0x105 is 1234.5 kHz.
double adf_khz_of_codes(uint32_t code, uint32_t extension) {
    return digit(extension, 2) * 1000.0 + decimal_of(code & 0xFFF) + digit(extension, 0) / 10.0;
}

void adf_codes_of_khz(double khz, uint32_t& code, uint32_t& extension) {
    // Rounding to tenths before the digits are split lets a carry run through: 999.96 becomes
    // 10000 tenths, so code 0x000 and extension 0x100, which is 1000.0 kHz.
    const long tenths = std::lround(khz * 10.0);
    const auto whole = static_cast<uint32_t>(tenths / 10);
    code = (whole / 100 % 10) << 8 | (whole / 10 % 10) << 4 | (whole % 10);
    extension = (whole / 1000 % 10) << 8 | static_cast<uint32_t>(tenths % 10);
}

// A quantity missing from the reading does not have its own variable written. The bridge relies on
// this: it takes out values the panel has just sent, so the panel's setting stays until the
// simulator answers or the hold runs out.
void apply_reading(flight::AircraftPanel& host, const Reading& latest) {
    host::Variables& vars = host.variables();
    flight::AircraftSample sample;
    sample.rpm = latest[Quantity::Rpm];
    sample.pitch = latest[Quantity::Pitch];
    sample.roll = latest[Quantity::Roll];
    // A pressure from the simulator wins. Without one it is worked out from whether the engine
    // runs, and with neither running nor rpm known it stays unset.
    if (latest[Quantity::FuelPressure]) {
        sample.fuel_pressure = latest[Quantity::FuelPressure];
    } else if (latest[Quantity::Running] || latest[Quantity::Rpm]) {
        // Reading rpm without a test is sound here: if running is missing, the condition above has
        // made sure that rpm is there. Any rpm above zero counts as running.
        const bool running = latest[Quantity::Running] ? on(latest[Quantity::Running]) : *latest[Quantity::Rpm] > 0.0;
        sample.fuel_pressure = flight::Aircraft::settled_fuel_pressure(running, latest[Quantity::Throttle].value_or(0.0));
    }
    if (latest[Quantity::Com1]) sample.com1 = flight::com_code_of_mhz(*latest[Quantity::Com1]);
    if (latest[Quantity::Nav1]) sample.nav1 = flight::nav_code_of_mhz(*latest[Quantity::Nav1]);
    if (latest[Quantity::Nav2]) sample.nav2 = flight::nav_code_of_mhz(*latest[Quantity::Nav2]);
    host.aircraft().apply_sample(sample);

    if (latest[Quantity::Running]) {
        const bool running = on(latest[Quantity::Running]);
        // The state goes both to the variable and to the model's controls, so that the two agree.
        vars.set_number(host::kVarEngineState, running ? 1.0 : 0.0);
        host.aircraft().controls().engine_running = running;
    }
    if (latest[Quantity::Throttle]) host.aircraft().controls().throttle = *latest[Quantity::Throttle];
    // Taken from the model after the sample went in, because the reading itself may hold no rpm.
    const double rpm = host.aircraft().rpm();
    // An alternator switch the simulator does not report is not taken as off, so the generator
    // still follows the engine.
    const bool alternator_switched_off = latest[Quantity::MasterAlternator] && !on(latest[Quantity::MasterAlternator]);
    const bool bus_not_charged = on(latest[Quantity::LowVoltage]);
    // Written on each call, unlike its neighbours. At 2400 rpm it is 1200; with the alternator off
    // or low voltage reported it is 0, whatever the rpm.
    vars.set_number(host::kVarGeneratorSpeed, alternator_switched_off || bus_not_charged ? 0.0 : rpm * 0.5);

    // Scaled to whole steps: 0.75 becomes 12288. panel_value() divides by the same constant.
    if (latest[Quantity::Mixture]) vars.set_number(host::kVarMixture, std::round(*latest[Quantity::Mixture] * kMixtureFullRich));
    if (latest[Quantity::CarbHeat]) vars.set_number(host::kVarCarbHeat, on(latest[Quantity::CarbHeat]) ? 1.0 : 0.0);
    if (latest[Quantity::NavLights]) vars.set_number(host::kVarNavLights, on(latest[Quantity::NavLights]) ? 1.0 : 0.0);
    if (latest[Quantity::LandingLights]) {
        vars.set_number(host::kVarLandingLights, on(latest[Quantity::LandingLights]) ? 1.0 : 0.0);
    }
    // Code and extension are written together; a new code beside an old extension would show wrong
    // thousands or tenths.
    if (latest[Quantity::Adf]) {
        uint32_t code = 0, extension = 0;
        adf_codes_of_khz(*latest[Quantity::Adf], code, extension);
        vars.set_code(host::kVarAdfFrequency, code);
        vars.set_code(host::kVarAdfExtension, extension);
    }
    if (latest[Quantity::Clock]) host.aircraft().set_clock(*latest[Quantity::Clock]);
}

// Covers the quantities listed in kEventRanges; for the others nullopt makes the bridge skip the
// send. A quantity added to that table needs a case here as well, or its events lead to nothing.
std::optional<double> panel_value(const host::Variables& vars, Quantity q) {
    switch (q) {
        case Quantity::NavLights: return vars.number(host::kVarNavLights) != 0.0 ? 1.0 : 0.0;
        case Quantity::LandingLights: return vars.number(host::kVarLandingLights) != 0.0 ? 1.0 : 0.0;
        case Quantity::Mixture: return vars.number(host::kVarMixture) / kMixtureFullRich;
        case Quantity::CarbHeat: return vars.number(host::kVarCarbHeat) != 0.0 ? 1.0 : 0.0;
        case Quantity::Com1: return com_mhz_of_code(vars.code(host::kVarCom1Frequency));
        case Quantity::Nav1: return nav_mhz_of_code(vars.code(host::kVarNav1Frequency));
        case Quantity::Nav2: return nav_mhz_of_code(vars.code(host::kVarNav2Frequency));
        case Quantity::Adf: return adf_khz_of_codes(vars.code(host::kVarAdfFrequency), vars.code(host::kVarAdfExtension));
        default: return std::nullopt;
    }
}

// Tells what moved, not to which value; the bridge reads that from the variables afterwards, so
// several steps of a knob in one cycle end in one send. Events outside the table give an empty
// list.
std::vector<Quantity> quantities_moved_by(uint32_t event) {
    std::vector<Quantity> moved;
    for (const auto& range : kEventRanges) {
        if (event >= range.first && event <= range.last) moved.push_back(range.quantity);
    }
    return moved;
}

}  // namespace bridge
