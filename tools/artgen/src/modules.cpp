/*
 * Ties module names to the pictures they need and the functions that draw them. Each table row
 * describes one picture, and kModules joins the tables to their names; modules and findModule give
 * read-only access to that one static array. A new module needs both a table and a kModules entry,
 * because lookups search kModules alone.
 */
#include "modules.hpp"

#include "art.hpp"

#include <algorithm>
#include <array>

namespace artgen {
namespace {

using namespace art;

// resource, width, height, window colour, draw
constexpr Picture kBrannoc[] = {
    {256, 90, 100, false, masterBackground},
    {512, 19, 56, false, masterRockerOn},
    {515, 19, 56, false, masterRockerOff},
};
// Resource numbers repeat between modules, as 8192 does here and in the next table, so a number
// identifies a picture only together with its module.
constexpr Picture kPellun[] = {
    {4096, 60, 78, false, blackBackground},
    {8192, 26, 43, false, navToggleOn},
    {8195, 26, 43, false, navToggleOff},
};
constexpr Picture kRavolt[] = {
    {4096, 60, 78, false, blackBackground},
    {8192, 26, 43, false, landToggleOn},
    {8195, 26, 43, false, landToggleOff},
};
// The lamp is drawn round a fixed centre of 32.5, half of 65, so a new size here needs matching
// changes there.
constexpr Picture kFinrow[] = {
    {4096, 65, 65, false, lampDark},
    {8192, 65, 65, false, lampLit},
};
constexpr Picture kMorvane[] = {
    {4096, 501, 154, false, navComFace},
    {8192, 61, 35, false, identKnobPulled},
    {12288, 61, 52, false, comKnobCentrePulled},
};
constexpr Picture kSardel[] = {
    {4096, 501, 154, false, navAdfFace},
    {8192, 61, 35, false, identKnobPulled},
};
constexpr Picture kKalvoder[] = {
    {4096, 302, 302, false, tachDial},
    {8192, 15, 221, false, tachDrumStrip},
    {8195, 15, 20, true, tachDrumWindow},
    {8197, 130, 21, false, tachNeedle},
};
constexpr Picture kDobrel[] = {
    {4096, 204, 162, false, fuelPressDial},
    {8192, 120, 9, false, fuelPressNeedle},
    {12288, 204, 51, false, fuelPressCover},
};
constexpr Picture kWistam[] = {
    {4096, 31, 115, false, carbHeatBackground},
    {8192, 31, 115, false, carbHeatKnobCold},
    {8195, 31, 115, false, carbHeatKnobHot},
};
// The lever's shaft is drawn down to y = 85, exactly the height given here.
constexpr Picture kYorlen[] = {
    {101, 36, 103, false, mixtureSlot},
    {102, 36, 85, false, mixtureLever},
};
constexpr Picture kZephan[] = {
    {4096, 256, 256, false, attitudeFace},
    {4112, 11, 21, false, attitudeBankPointer},
    {4128, 256, 256, false, attitudeHorizon},
    {4131, 256, 256, true, attitudeWindow},
};

constexpr std::array kModules = {
    Module{"brannoc", kBrannoc, true},   // master switch
    Module{"pellun", kPellun, true},     // nav lights
    Module{"ravolt", kRavolt, true},     // landing light
    Module{"finrow", kFinrow, false},    // generator warning light
    Module{"morvane", kMorvane, false},  // NAV/COM radio
    Module{"sardel", kSardel, false},    // NAV/ADF radio
    Module{"kalvoder", kKalvoder, false},  // tachometer
    Module{"dobrel", kDobrel, false},    // fuel pressure
    Module{"wistam", kWistam, false},    // carburettor heat
    Module{"yorlen", kYorlen, false},    // mixture
    Module{"zephan", kZephan, false},    // standby attitude
};

}  // namespace

std::span<const Module> modules() { return kModules; }

// Matches the whole name, case included. The result points into static storage, so callers never
// free it; an unknown name gives null, which main turns into exit code 2.
const Module* findModule(std::string_view name) {
    auto it = std::find_if(kModules.begin(), kModules.end(), [&](const Module& m) { return m.name == name; });
    return it == kModules.end() ? nullptr : &*it;
}

}  // namespace artgen
