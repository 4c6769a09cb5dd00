/*
 * Converts between a whole number and a code that holds one decimal digit in each four bits.
 */
#include "flight/frequency_code.h"

namespace flight::frequency_code {

int32_t number_of(uint32_t code, int groups) {
    int32_t n = 0;
    for (int group = groups - 1; group >= 0; --group) n = n * 10 + static_cast<int32_t>(digit(code, group));
    return n;
}

std::optional<uint32_t> code_of(int64_t number, int groups) {
    if (number < 0) return std::nullopt;
    uint32_t code = 0;
    for (int group = 0; group < groups; ++group) {
        code |= static_cast<uint32_t>(number % 10) << (4 * group);
        number /= 10;
    }
    // Digits left over do not fit: 12345 in four groups leaves 1, so there is no code.
    if (number != 0) return std::nullopt;
    return code;
}

}  // namespace flight::frequency_code
