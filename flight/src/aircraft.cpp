/*
 * Models the aircraft behind the gauges by writing host variables. Each cycle begin_cycle runs
 * step, which advances the clock and then, unless recorded input is on, moves engine speed, fuel
 * pressure and attitude towards targets taken from the controls. Samples bypass those dynamics and
 * set the state directly. Gauge events change variables such as mixture and carburettor heat,
 * which step reads back, so an event takes effect on the engine at the next step. Engine speed and
 * fuel pressure live in members and reach the gauges only through publish_engine.
 */
#include "flight/aircraft.h"

#include "host/host.h"
#include "host/portable_math.h"

#include <algorithm>
#include <cmath>

namespace flight {

using namespace host;

namespace {

constexpr double kIdleRpm = 700.0;
constexpr double kFullThrottleRpm = 2550.0;
constexpr double kEngineTimeConstant = 1.2;   // seconds to close most of a speed change
constexpr double kMixtureFullRich = 16384.0;
constexpr double kCarbHeatRpmDrop = 80.0;
constexpr double kPitchRate = 4.0;            // degrees per second
constexpr double kBankRate = 12.0;

// Stops exactly at the target instead of overshooting; max_step must not be negative. At 18 cycles
// a second, pitch moves at most 4/18, about 0.22 degrees, a cycle.
double approach(double current, double target, double max_step) {
    if (current < target) return std::min(target, current + max_step);
    return std::max(target, current - max_step);
}

}  // namespace

Aircraft::Aircraft(Variables& variables) : vars_(variables) { reset(); }

void Aircraft::begin_cycle() { step(host::Host::kCycleSeconds); }

// Leaves dynamics_ and recorded_ as they are, so a reset does not change which parts of step run.
void Aircraft::reset() {
    controls_ = AircraftControls{};
    radios_ = RadioState{};
    seconds_ = 0.0;
    rpm_ = 0.0;
    fuel_psi_ = 0.0;
    vars_.set_number(kVarUnused, 0.0);
    vars_.set_number(kVarClockSecond, 0.0);
    vars_.set_number(kVarNavLights, 0.0);
    vars_.set_number(kVarLandingLights, 0.0);
    vars_.set_code(kVarAdfFrequency, 0x0350);
    vars_.set_number(kVarAdfExtendedMode, 0.0);
    vars_.set_code(kVarAdfExtension, 0x0000);
    vars_.set_code(kVarCom1Frequency, 0x2290);
    vars_.set_code(kVarNav1Frequency, 0x1080);
    vars_.set_code(kVarNav2Frequency, 0x1130);
    vars_.set_number(kVarPitch, 0.0);
    vars_.set_number(kVarBank, 0.0);
    vars_.set_number(kVarMixture, kMixtureFullRich);
    vars_.set_number(kVarCarbHeat, 0.0);
    vars_.set_number(kVarEngineSpeedScale, kSpeedScale);
    publish_engine();
}

void Aircraft::publish_engine() {
    // An rpm equal to kSpeedScale gives 65535; a reader needs the published scale to turn the raw
    // value back into rpm.
    vars_.set_number(kVarEngineRawSpeed, rpm_ * 65535.0 / kSpeedScale);
    vars_.set_number(kVarEngineState, controls_.engine_running ? 1.0 : 0.0);
    // The generator turns at half the engine's speed.
    vars_.set_number(kVarGeneratorSpeed, rpm_ * 0.5);
    vars_.set_number(kVarFuelPressureRaw, fuel_psi_ * 1024.0);
}

void Aircraft::apply_sample(const AircraftSample& sample) {
    if (sample.rpm) {
        rpm_ = std::max(0.0, *sample.rpm);
        // The rpm alone decides whether the engine runs: a sample of 0 stops it, and one above 0
        // starts it.
        controls_.engine_running = rpm_ > 0.0;
    }
    if (sample.fuel_pressure) fuel_psi_ = std::max(0.0, *sample.fuel_pressure);
    publish_engine();
    if (sample.pitch) {
        vars_.set_number(kVarPitch, *sample.pitch);
        // Moving the target along with the value keeps step from pulling the attitude back once
        // the dynamics take over again.
        controls_.pitch_target = *sample.pitch;
    }
    if (sample.roll) {
        // The simulator reports bank with the left wing down positive.
        vars_.set_number(kVarBank, -*sample.roll);
        // The target keeps the sample's sign, right wing down positive; step negates it when it
        // writes the variable.
        controls_.bank_target = *sample.roll;
    }
    if (sample.com1) vars_.set_code(kVarCom1Frequency, *sample.com1);
    if (sample.nav1) vars_.set_code(kVarNav1Frequency, *sample.nav1);
    if (sample.nav2) vars_.set_code(kVarNav2Frequency, *sample.nav2);
}

void Aircraft::set_clock(double seconds) {
    seconds_ = seconds;
    vars_.set_number(kVarClockSecond, std::floor(std::fmod(seconds_, 60.0)));
}

void Aircraft::step(double seconds) {
    if (!dynamics_ || seconds <= 0.0) return;
    seconds_ += seconds;
    vars_.set_number(kVarClockSecond, std::floor(std::fmod(seconds_, 60.0)));
    if (recorded_) return;

    // A mixture pulled to idle cut-off starves the engine.
    const double mixture = vars_.number(kVarMixture) / kMixtureFullRich;
    // This latches: step never sets engine_running again, so enriching the mixture afterwards does
    // not restart the engine. Full rich is 16384, so settings up to 1310 stop it.
    if (controls_.engine_running && mixture < 0.08) controls_.engine_running = false;

    double target = 0.0;
    double psi_target = 0.0;
    if (controls_.engine_running) {
        const double throttle = std::clamp(controls_.throttle, 0.0, 1.0);
        target = kIdleRpm + throttle * (kFullThrottleRpm - kIdleRpm);
        // Leaning past best power loses speed; so does hot intake air.
        if (mixture < 0.7) target *= 1.0 - 0.35 * (0.7 - mixture);
        // Taken off after the mixture factor: full throttle at mixture 0.5 gives 2550 * 0.93 =
        // 2371.5, less 80 is 2291.5 rpm.
        if (vars_.number(kVarCarbHeat) != 0.0) target -= kCarbHeatRpmDrop;
        psi_target = settled_fuel_pressure(true, throttle);
    }
    // The exponential makes the result independent of how time is cut into steps while the target
    // holds. One cycle of 1/18 s closes about 4.5% of the gap.
    const double blend = 1.0 - portable::exp(-seconds / kEngineTimeConstant);
    rpm_ += (target - rpm_) * blend;
    // The blend only nears zero, so a stopped engine's last few rpm are cut off here.
    if (!controls_.engine_running && rpm_ < 5.0) rpm_ = 0.0;
    fuel_psi_ += (psi_target - fuel_psi_) * blend;
    if (fuel_psi_ < 0.01) fuel_psi_ = 0.0;
    publish_engine();

    vars_.set_number(kVarPitch, approach(vars_.number(kVarPitch), controls_.pitch_target, kPitchRate * seconds));
    // The simulator reports bank with the left wing down positive.
    vars_.set_number(kVarBank, approach(vars_.number(kVarBank), -controls_.bank_target, kBankRate * seconds));
}

double Aircraft::settled_fuel_pressure(bool running, double throttle) {
    return running ? 16.0 + 6.0 * std::clamp(throttle, 0.0, 1.0) : 0.0;
}

bool Aircraft::apply_event(uint32_t event, uint32_t value) {
    switch (event) {
        case kEventCarbHeatToggle:
            vars_.set_number(kVarCarbHeat, vars_.number(kVarCarbHeat) != 0.0 ? 0.0 : 1.0);
            return true;
        case kEventMixtureSet:
            // The value is unsigned, so only the upper end needs a limit.
            vars_.set_number(kVarMixture, std::min<double>(value, kMixtureFullRich));
            return true;
        case kEventNavLightsOn:
            vars_.set_number(kVarNavLights, 1.0);
            return true;
        case kEventNavLightsOff:
            vars_.set_number(kVarNavLights, 0.0);
            return true;
        case kEventLandingLightsOn:
            vars_.set_number(kVarLandingLights, 1.0);
            return true;
        case kEventLandingLightsOff:
            vars_.set_number(kVarLandingLights, 0.0);
            return true;
        default:
            // Anything not handled above goes to the radios, whose answer tells the caller whether
            // the event was acted on.
            return apply_radio_event(vars_, radios_, event, value);
    }
}

const char* Aircraft::event_name(uint32_t event) {
    switch (event) {
        case kEventCarbHeatToggle: return "carb_heat_toggle";
        case kEventMixtureSet: return "mixture_set";
        case kEventNavLightsOn: return "nav_lights_on";
        case kEventNavLightsOff: return "nav_lights_off";
        case kEventLandingLightsOn: return "landing_lights_on";
        case kEventLandingLightsOff: return "landing_lights_off";
        default: return radio_event_name(event);
    }
}

}  // namespace flight
