/*
 * Holds what is known about the use of the host variables and applies it both ways:
 * read_variable_value checks typed text and turns it into a value, decoded_value turns a current
 * value into text with its unit. Limits for plain numbers come from the kUses table, while limits
 * for frequency codes are in the switch of read_variable_value, because a simple range cannot say
 * which digits are allowed.
 */
#include "flight/variable_use.h"

#include <cmath>
#include <cstdio>

#include "flight/stored_state.h"
#include "host/input.h"

namespace flight {

using namespace host;

namespace {

// Stands in for "no limit" in rows whose value has no natural range.
constexpr double kAnyNumber = 1e15;

struct Use {
    uint32_t number;
    VariableUse use;
};

// The first row is also the answer for numbers that are not listed, so kVarUnused must stay on
// top. Rows with 0 for both limits are codes, which are checked elsewhere and do not use these
// limits.
const Use kUses[] = {
    {kVarUnused, {"", -kAnyNumber, kAnyNumber, "read by displays that ignore it"}},
    {kVarClockSecond, {"s", 0, 59, "second of the minute"}},
    {kVarNavLights, {"", 0, 1, "0 off, 1 on"}},
    {kVarLandingLights, {"", 0, 1, "0 off, 1 on"}},
    {kVarAdfFrequency, {"kHz", 0, 0, "BCD hundreds, tens, units of kHz"}},
    {kVarAdfExtendedMode, {"", -kAnyNumber, kAnyNumber, "0 plain, anything else extended"}},
    {kVarAdfExtension, {"", 0, 0, "BCD thousands (group 2) and tenths (group 0)"}},
    {kVarCom1Frequency, {"MHz", 0, 0, "BCD, 118.00 to 136.97 MHz without the leading 1"}},
    {kVarNav1Frequency, {"MHz", 0, 0, "BCD, 108.00 to 117.95 MHz without the leading 1"}},
    {kVarNav2Frequency, {"MHz", 0, 0, "BCD, 108.00 to 117.95 MHz without the leading 1"}},
    {kVarPitch, {"deg", -90, 90, "nose up positive"}},
    {kVarBank, {"deg", -180, 180, "left wing down positive"}},
    {kVarMixture, {"", 0, 16384, "0 cut-off to 16384 full rich"}},
    {kVarEngineRawSpeed, {"", 0, 65535, "rpm = value x engine_speed_scale / 65535"}},
    {kVarGeneratorSpeed, {"rpm", 0, 10000, "half the engine's rpm"}},
    {kVarEngineState, {"", 0, 1, "0 stopped, 1 running"}},
    {kVarCarbHeat, {"", 0, 1, "0 off, 1 on"}},
    {kVarFuelPressureRaw, {"psi x 1024", 0, 102400, "psi = value / 1024"}},
    {kVarEngineSpeedScale, {"", 1, 65535, "rpm of a raw speed of 65535"}},
};

// Each nibble of the code a decimal digit.
bool all_decimal(uint32_t code) {
    // Goes from the lowest nibble up and stops when nothing but zeros is left, so a code of 0
    // passes; 0x1A50 fails at its A.
    for (; code != 0; code >>= 4) {
        if ((code & 0xF) > 9) return false;
    }
    return true;
}

std::string printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// Gives a usable row for any number, so callers need no test for a missing one.
const VariableUse& variable_use(uint32_t number) {
    for (const auto& u : kUses) {
        if (u.number == number) return u.use;
    }
    return kUses[0].use;
}

// Returns false with the reason in why. The caller must read the member of value that fits the
// variable's type, since just that one is filled.
bool read_variable_value(uint32_t number, std::string_view text, HOST_VALUE& value, std::string& why) {
    const VariableInfo* info = Variables::info(number);
    if (info == nullptr) {
        why = "is for no host variable";
        return false;
    }
    value = HOST_VALUE{};
    if (info->type == VarType::Number) {
        const VariableUse& use = variable_use(number);
        return read_real_number(text, use.min, use.max, value.number, why);
    }
    int64_t code = 0;
    if (!read_whole_number(text, 0, UINT32_MAX, code, why)) return false;
    // Returns false itself, so a case can store the reason and leave in one statement.
    const auto bad = [&](const char* what) {
        why = std::string("must be ") + what + ", not '" + shown_text(text) + "'";
        return false;
    };
    const uint32_t c = static_cast<uint32_t>(code);
    switch (number) {
        case kVarCom1Frequency:
            // With decimal nibbles the codes sort in the same order as the frequencies, so two
            // comparisons are enough for the band. 0x2150 (121.50 MHz) passes; 0x21A0 lies between
            // the limits but has a digit that is not decimal.
            if (c > 0xFFFF || !all_decimal(c) || c < 0x1800 || c > 0x3697) {
                return bad("a COM frequency code 0x1800 to 0x3697 (118.00 to 136.97 MHz, decimal digits)");
            }
            break;
        case kVarNav1Frequency:
        case kVarNav2Frequency:
            if (c > 0xFFFF || !all_decimal(c) || c < 0x0800 || c > 0x1795) {
                return bad("a NAV frequency code 0x0800 to 0x1795 (108.00 to 117.95 MHz, decimal digits)");
            }
            break;
        case kVarAdfFrequency:
            if (c > 0x999 || !all_decimal(c)) return bad("an ADF code 0x000 to 0x999 (decimal digits)");
            break;
        case kVarAdfExtension:
            // The mask lets through groups 0 and 2 alone. 0x105 passes, 0x110 fails for its middle
            // group and 0x205 for its thousands.
            if ((c & ~0xF0Fu) != 0 || ((c >> 8) & 0xF) > 1 || (c & 0xF) > 9) {
                return bad("an ADF extension 0x000 to 0x109 (thousands 0 or 1, tenths 0 to 9)");
            }
            break;
        // Codes without a case here may use the full 32 bits.
        default:
            break;
    }
    value.code = c;
    return true;
}

std::string decoded_value(const Variables& variables, uint32_t number) {
    const uint32_t code = variables.code(number);
    switch (number) {
        case kVarCom1Frequency:
        case kVarNav1Frequency:
        case kVarNav2Frequency:
            // The live COM code has four digits like the NAV ones, so it takes the NAV text:
            // 0x2150 reads 121.50 MHz. The five-digit com_standby_text would misplace the point.
            return nav_frequency_text(code);
        case kVarAdfFrequency:
            // The frequency passed in lacks thousands and tenths, so the extension variable is
            // read as well.
            return adf_frequency_text(code, variables.code(kVarAdfExtension));
        case kVarEngineRawSpeed:
            // The raw speed is a share of 65535: 13107 is one fifth, so with a scale of 5000 it
            // reads 1000 rpm.
            return printed("%.0f rpm", variables.number(number) * variables.number(kVarEngineSpeedScale) / 65535.0);
        case kVarFuelPressureRaw:
            return printed("%.1f psi", variables.number(number) / 1024.0);
        default:
            break;
    }
    const VariableUse& use = variable_use(number);
    if (Variables::info(number) && Variables::info(number)->type == VarType::Number && use.unit[0] != '\0') {
        // Rounds to three decimals first, and %g then drops the zeros at the end: 12.5 in a unit
        // of s reads "12.5 s".
        return printed("%g ", std::round(variables.number(number) * 1000) / 1000) + use.unit;
    }
    // An empty result means that there is no decoded form to show beside the raw value.
    return "";
}

}  // namespace flight
