// The bridge's quantities as the host variables the gauges read, and back.
//
// Reads: a Reading (the simulator's latest values, in the bridge's units).
// Sets:  engine speed (135, with the scale 154), engine running (137),
//        generator speed (136), fuel pressure (152), pitch (77), bank (79,
//        left wing down positive), mixture (130, 0..16384), carburettor heat
//        (141), nav and landing lights (10, 14), COM1/NAV1/NAV2 (23, 24, 27
//        as BCD codes), ADF (16 and its extension 18), the clock's second (5).
//
// The generator turns at half the engine's speed while the simulator's
// alternator is on line: with its alternator switched off, or its low-voltage
// warning lit (the bus is not being charged), the bridge reports it stopped,
// so the generator warning light follows the simulator's electrical system.
// A simulator that gives no fuel pressure (the bridge file reads none) gets
// the aircraft model's engine-driven pump figure for its throttle.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "bridge/datagrams.h"
#include "flight/aircraft_panel.h"
#include "flight/source.h"
#include "host/host.h"

namespace bridge {

// Sets the host variables from everything `latest` holds.
void apply_reading(flight::AircraftPanel& host, const Reading& latest);

// What the panel has for a quantity it sends, in the bridge's units (the
// value the aircraft model holds after applying the gauges' events).
std::optional<double> panel_value(const host::Variables& vars, Quantity q);

// The quantities a gauge's event changes (none for an event the simulator
// has no use for, such as a radio's ident).
std::vector<Quantity> quantities_moved_by(uint32_t event);

// Radio codes and frequencies. COM codes keep 10 kHz: a code ending in 2 or
// 7 is the 25 kHz channel x.x25 or x.x75.
double com_mhz_of_code(uint32_t code);
double nav_mhz_of_code(uint32_t code);
// ADF: hundreds, tens and units of kHz in `code`; thousands (group 2) and
// tenths (group 0) in `extension`.
double adf_khz_of_codes(uint32_t code, uint32_t extension);
void adf_codes_of_khz(double khz, uint32_t& code, uint32_t& extension);

}  // namespace bridge
