// A small aircraft model behind the panel, so that the gauges are live.
//
// It owns the simulator variables the gauges read: the clock, the engine
// (speed, state, fuel pressure, the generator), the attitude, the controls the
// gauges move (mixture, carburettor heat, lights) and the radios. Each event
// a gauge sends is applied to the variables it concerns; the bench's controls
// (engine start and stop, throttle, attitude targets) stand in for the pilot's
// hands on the parts of the aircraft that have no gauge here.
#pragma once

#include <cstdint>
#include <optional>

#include "flight/source.h"
#include "host/variables.h"

namespace flight {

// Events the model understands.
inline constexpr uint32_t kEventCarbHeatToggle = 0x10023;
inline constexpr uint32_t kEventMixtureSet = 0x100ED;
inline constexpr uint32_t kEventNavLightsOn = 0x10208;
inline constexpr uint32_t kEventNavLightsOff = 0x10209;
inline constexpr uint32_t kEventLandingLightsOn = 0x1020B;
inline constexpr uint32_t kEventLandingLightsOff = 0x1020C;

struct AircraftControls {
    bool engine_running = false;
    double throttle = 0.0;      // 0 idle .. 1 full
    double pitch_target = 0.0;  // degrees, nose up positive
    double bank_target = 0.0;   // degrees, right wing down positive (a right turn)
};

// What a recorded flight or a live feed says the aircraft is doing at one
// moment. A quantity left empty keeps what the aircraft had.
struct AircraftSample {
    std::optional<double> rpm;            // engine speed; the engine runs while above 0
    std::optional<double> pitch;          // degrees, nose up positive
    std::optional<double> roll;           // degrees, right wing down positive
    std::optional<double> fuel_pressure;  // psi
    std::optional<uint32_t> com1;         // active frequencies as host codes
    std::optional<uint32_t> nav1;
    std::optional<uint32_t> nav2;
};

// State of the radios that no host variable shows.
struct RadioState {
    bool nav1_ident = false;
    bool nav2_ident = false;
    bool adf_ident = false;
};

// As a flight source, the model moves on by one host cycle at the start of
// each and applies every event the gauges send.
class Aircraft : public FlightSource {
public:
    explicit Aircraft(host::Variables& variables);

    void begin_cycle() override;
    bool take_event(uint32_t event, uint32_t value) override { return apply_event(event, value); }

    // Puts every variable at its value for an aircraft parked, engine off.
    void reset();
    // Moves the aircraft on by `seconds` (one host cycle is 1/18 s). With the
    // dynamics off, nothing changes but through events and direct sets.
    void step(double seconds);
    void set_dynamics(bool on) { dynamics_ = on; }
    bool dynamics() const { return dynamics_; }
    // Recorded input: the clock runs, but engine speed, fuel pressure and
    // attitude are what apply_sample() last set, not what the controls
    // would make of them. The gauges' own events still act.
    void set_recorded_input(bool on) { recorded_ = on; }
    bool recorded_input() const { return recorded_; }
    // Sets the aircraft's state from a recorded or fed sample, at once.
    void apply_sample(const AircraftSample& sample);
    // Sets the simulation clock (a simulator's own); it runs on from there.
    void set_clock(double seconds);

    // Applies a gauge's event; false when the model does not know it.
    bool apply_event(uint32_t event, uint32_t value);
    // A readable name for an event, or nullptr.
    static const char* event_name(uint32_t event);

    AircraftControls& controls() { return controls_; }
    const RadioState& radios() const { return radios_; }
    double rpm() const { return rpm_; }
    double seconds() const { return seconds_; }

    // Engine speed scale factor the model publishes: rpm = raw * factor / 65535.
    static constexpr double kSpeedScale = 16384.0;
    // The engine-driven pump's pressure, psi, once settled at that throttle.
    static double settled_fuel_pressure(bool running, double throttle);

private:
    host::Variables& vars_;
    AircraftControls controls_;
    RadioState radios_;
    bool dynamics_ = true;
    bool recorded_ = false;
    double seconds_ = 0.0;
    double rpm_ = 0.0;
    double fuel_psi_ = 0.0;

    void publish_engine();
};

// Radio events (tuning, transfers, idents); defined with the radio model.
bool apply_radio_event(host::Variables& vars, RadioState& radios, uint32_t event, uint32_t value);
const char* radio_event_name(uint32_t event);

}  // namespace flight
