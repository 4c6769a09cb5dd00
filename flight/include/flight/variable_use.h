// What a person may give a host variable, and how its value reads.
//
// Numbers are read by the one number reader (decimal, an exponent allowed)
// within the variable's range; codes are whole numbers (0x.. for the radios'
// BCD codes) that must stand for a frequency the radio can tune. A refused
// value comes back with a reason that reads after "the value ". Flight
// scripts and the served page read values through here, so both refuse the
// same values with the same words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/variables.h"

namespace flight {

struct VariableUse {
    const char* unit;     // "deg", "psi x 1024", "" for none
    double min, max;      // numbers only
    const char* meaning;  // a few words for the inspector
};

const VariableUse& variable_use(uint32_t number);
bool read_variable_value(uint32_t number, std::string_view text, HOST_VALUE& value, std::string& why);
// The value as a person reads it: a frequency decoded ("122.90 MHz"), a
// number with its unit; "" when there is nothing to add to the raw value.
std::string decoded_value(const host::Variables& variables, uint32_t number);

}  // namespace flight
