/*
 * Keeps the table of variables known by number and name, and the values held for them. A
 * compile-time index leads from a number to its table row; info reads it, and lookup uses info for
 * numeric text but searches the names for other text. hold and let_go work on two arrays indexed
 * by variable number, one of values and one of held flags.
 */
#include "host/variables.h"

#include <cstdlib>

namespace host {

namespace {

constexpr std::array<VariableInfo, 19> kKnown = {{
    {kVarUnused, "unused", VarType::Number},
    {kVarClockSecond, "clock_second", VarType::Number},
    {kVarNavLights, "nav_lights", VarType::Number},
    {kVarLandingLights, "landing_lights", VarType::Number},
    {kVarAdfFrequency, "adf_frequency", VarType::Code},
    {kVarAdfExtendedMode, "adf_extended_mode", VarType::Number},
    {kVarAdfExtension, "adf_extension", VarType::Code},
    {kVarCom1Frequency, "com1_frequency", VarType::Code},
    {kVarNav1Frequency, "nav1_frequency", VarType::Code},
    {kVarNav2Frequency, "nav2_frequency", VarType::Code},
    {kVarPitch, "pitch", VarType::Number},
    {kVarBank, "bank", VarType::Number},
    {kVarMixture, "mixture", VarType::Number},
    {kVarEngineRawSpeed, "engine_raw_speed", VarType::Number},
    {kVarGeneratorSpeed, "generator_speed", VarType::Number},
    {kVarEngineState, "engine_state", VarType::Number},
    {kVarCarbHeat, "carb_heat", VarType::Number},
    {kVarFuelPressureRaw, "fuel_pressure_raw", VarType::Number},
    {kVarEngineSpeedScale, "engine_speed_scale", VarType::Number},
}};

// Where each number stands in kKnown (-1: not a variable of ours), so a read
// by number is one look-up, not a search.
constexpr std::array<int8_t, Variables::kMaxNumber> kIndexOf = [] {
    std::array<int8_t, Variables::kMaxNumber> index{};
    index.fill(-1);
    // A listed number of kMaxNumber or more would stop the build here, as a constant expression
    // may not index out of range.
    for (size_t i = 0; i < kKnown.size(); ++i) index[kKnown[i].number] = static_cast<int8_t>(i);
    return index;
}();

}  // namespace

Variables::Variables() {
    for (const auto& v : kKnown) type_of_[v.number] = static_cast<uint8_t>(v.type);
}

const std::array<VariableInfo, 19>& Variables::known() { return kKnown; }

const VariableInfo* Variables::info(uint32_t number) {
    // The range test must come first, as it guards the index read.
    if (number >= kMaxNumber || kIndexOf[number] < 0) return nullptr;
    return &kKnown[static_cast<size_t>(kIndexOf[number])];
}

std::optional<uint32_t> Variables::lookup(const std::string& number_or_name) {
    // strtoul would stop at once at the end of an empty string, which would then pass for the
    // number 0.
    if (number_or_name.empty()) return std::nullopt;
    char* end = nullptr;
    // Base 0 accepts prefixes: "0x10" is 16 and "010" is 8. Text with anything left over, such as
    // "12abc", is tried as a name.
    unsigned long number = std::strtoul(number_or_name.c_str(), &end, 0);
    if (*end == '\0') {
        if (info(static_cast<uint32_t>(number)) != nullptr) return static_cast<uint32_t>(number);
        return std::nullopt;
    }
    for (const auto& v : kKnown) {
        if (number_or_name == v.name) return v.number;
    }
    return std::nullopt;
}

bool Variables::hold(uint32_t number, HOST_VALUE value) {
    if (number >= kMaxNumber || !is_known(number)) return false;
    values_[number] = value;
    held_[number] = true;
    return true;
}

void Variables::let_go(uint32_t number) {
    // Only the flag is cleared; the old value stays in values_ until the next hold overwrites it.
    if (number < kMaxNumber) held_[number] = false;
}

}  // namespace host
