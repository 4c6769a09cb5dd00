// The simulator variables the host keeps, by the host's numbers.
//
// Each variable has a type: most are doubles; the radio frequencies are
// unsigned 32-bit codes kept in the first four bytes of a HOST_VAR's value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "frame/records.h"

namespace host {

enum class VarType : uint32_t {
    Number = 1,  // a double
    Code = 2,    // an unsigned 32-bit code (BCD radio frequencies)
};

struct VariableInfo {
    uint32_t number;
    const char* name;
    VarType type;
};

// The numbers the panel's gauges read; each also has a readable name for
// scripts and transcripts.
inline constexpr uint32_t kVarUnused = 1;  // read by displays that ignore it
inline constexpr uint32_t kVarClockSecond = 5;
inline constexpr uint32_t kVarNavLights = 10;
inline constexpr uint32_t kVarLandingLights = 14;
inline constexpr uint32_t kVarAdfFrequency = 16;
inline constexpr uint32_t kVarAdfExtendedMode = 17;
inline constexpr uint32_t kVarAdfExtension = 18;
inline constexpr uint32_t kVarCom1Frequency = 23;
inline constexpr uint32_t kVarNav1Frequency = 24;
inline constexpr uint32_t kVarNav2Frequency = 27;
inline constexpr uint32_t kVarPitch = 77;  // degrees, nose up positive
inline constexpr uint32_t kVarBank = 79;   // degrees, left wing down positive
inline constexpr uint32_t kVarMixture = 130;
inline constexpr uint32_t kVarEngineRawSpeed = 135;
inline constexpr uint32_t kVarGeneratorSpeed = 136;
inline constexpr uint32_t kVarEngineState = 137;
inline constexpr uint32_t kVarCarbHeat = 141;
inline constexpr uint32_t kVarFuelPressureRaw = 152;
inline constexpr uint32_t kVarEngineSpeedScale = 154;

class Variables {
public:
    static constexpr uint32_t kMaxNumber = 256;

    Variables();

    // The known variables, in number order.
    static const std::array<VariableInfo, 19>& known();
    static const VariableInfo* info(uint32_t number);
    // By number ("130") or by name ("mixture"); nothing when neither matches.
    static std::optional<uint32_t> lookup(const std::string& number_or_name);

    bool is_known(uint32_t number) const { return type_code(number) != 0; }
    VarType type(uint32_t number) const {
        const uint8_t t = type_code(number);
        return t != 0 ? static_cast<VarType>(t) : VarType::Number;
    }

    double number(uint32_t number) const { return is_known(number) ? values_[number].number : 0.0; }
    uint32_t code(uint32_t number) const { return is_known(number) ? values_[number].code : 0; }
    // The value as a gauge's HOST_VAR carries it (unknown numbers read 0).
    HOST_VALUE value(uint32_t number) const { return is_known(number) ? values_[number] : HOST_VALUE{}; }

    // Type and value at once, as a gauge's read wants them, in one look-up
    // (unknown numbers read as a number 0).
    void read(uint32_t number, uint32_t& type, HOST_VALUE& value) const {
        const uint8_t t = number < kMaxNumber ? type_of_[number] : 0;
        type = t != 0 ? t : static_cast<uint32_t>(VarType::Number);
        value = t != 0 ? values_[number] : HOST_VALUE{};
    }

    // Setting an unknown number does nothing and returns false. The aircraft
    // sets a dozen variables every cycle: these are one look-up each.
    bool set_number(uint32_t number, double value) {
        const uint8_t t = type_code(number);
        if (t == 0) return false;
        if (held_[number]) return true;
        HOST_VALUE v{};
        if (t == static_cast<uint8_t>(VarType::Code)) {
            v.code = static_cast<uint32_t>(value);
        } else {
            v.number = value;
        }
        values_[number] = v;
        return true;
    }
    bool set_code(uint32_t number, uint32_t value) {
        const uint8_t t = type_code(number);
        if (t == 0) return false;
        if (held_[number]) return true;
        HOST_VALUE v{};
        if (t == static_cast<uint8_t>(VarType::Code)) {
            v.code = value;
        } else {
            v.number = static_cast<double>(value);
        }
        values_[number] = v;
        return true;
    }

    // A held variable keeps the value it was held at: the aircraft model, a
    // recorded flight or a live feed writing it change nothing (their sets
    // still return true) until it is let go. hold() on an unknown number
    // does nothing and returns false.
    bool hold(uint32_t number, HOST_VALUE value);
    void let_go(uint32_t number);
    bool held(uint32_t number) const { return number < kMaxNumber && held_[number]; }

private:
    // The VarType of a known number; 0 for any other number.
    uint8_t type_code(uint32_t number) const { return number < kMaxNumber ? type_of_[number] : 0; }

    std::array<HOST_VALUE, kMaxNumber> values_{};
    std::array<uint8_t, kMaxNumber> type_of_{};  // the VarType of each known number, 0 for the others
    std::array<bool, kMaxNumber> held_{};
};

}  // namespace host
