// What a flight leaves in the state directory for the next one, read back
// for people: the radios' standby frequencies in the settings store and the
// tachometer's hour-meter file.
//
// The radios keep their settings records as binary registry values, each
// field a little-endian 32-bit BCD frequency code:
//   WXRAD001 (NAV/COM, 8 bytes):  NAV standby, COM standby
//   WXRAD101 (NAV/ADF, 12 bytes): NAV standby, ADF standby, ADF extension
// The hour meter's file holds five little-endian 32-bit drum positions:
// thousands, hundreds, tens and units (each in sixths of a digit) and the
// tenths drum's ticks (108 a tenth of an hour).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace flight {

// NAV code (tuning number, 0x0800) -> "108.00 MHz".
std::string nav_frequency_text(uint32_t code);
// COM standby with its 1 kHz digit (0x118000 or 0x23525) -> "118.000 MHz".
std::string com_standby_text(uint32_t code);
// ADF frequency and extension (0x0350, 0x0105) -> "1350.5 kHz".
std::string adf_frequency_text(uint32_t freq, uint32_t ext);

struct StoredField {
    std::string name;  // "nav_standby"
    uint32_t code;
    std::string text;  // the frequency it stands for
};

struct StoredRadio {
    std::string value_name;  // "WXRAD001"
    std::string radio;       // "NAV/COM"
    bool present = false;    // false: the radio starts from its defaults
    size_t size = 0;
    std::string problem;     // a size the radio would not expect
    std::vector<StoredField> fields;
};

// Decodes one settings value's bytes (by its value name).
StoredRadio decode_radio_settings(const std::string& value_name, const std::vector<uint8_t>& bytes);

struct HourMeter {
    bool present = false;
    size_t size = 0;
    int32_t drums[5] = {-1, -1, -1, -1, -1};  // as in the file: thousands .. tenths ticks
    std::string reading;                      // "0012.3 h", or why there is none
};

HourMeter decode_hour_meter(const std::vector<uint8_t>& bytes, bool present);
// Reads the hour-meter file (kHourMeterFile) in the directory.
HourMeter read_hour_meter(const std::filesystem::path& state_dir);

}  // namespace flight
