// Numbers on the command line are read as in flights and panel files: the
// whole word, decimal unless 0x, within the option's range ("--frame-every
// 1x" is refused, not taken as 1).
#include <CLI/CLI.hpp>

#include <sstream>

#include "bench.h"
#include "host/input.h"

namespace bench {

CLI::Validator whole_number(int64_t min, int64_t max) {
    std::ostringstream description;
    description << "INT in [" << min << " - " << max << "]";
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            int64_t value = 0;
            std::string why;
            if (!host::read_whole_number(text, min, max, value, why)) return "the value " + why;
            text = std::to_string(value);  // what CLI11 converts next: plain decimal
            return {};
        },
        description.str());
}

CLI::Validator real_number(double min, double max) {
    std::ostringstream description;
    description << "NUMBER in [" << min << " - " << max << "]";
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            double value = 0;
            std::string why;
            if (!host::read_real_number(text, min, max, value, why)) return "the value " + why;
            return {};
        },
        description.str());
}

}  // namespace bench
