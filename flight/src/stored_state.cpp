/*
 * Turns the stored bytes of the radio settings and of the tachometer's hour meter into labelled
 * text. decode_radio_settings picks the layout by the value's name and reads it as 32-bit words;
 * read_hour_meter fetches the file and passes its bytes to decode_hour_meter. Input of the wrong
 * length is described in the result and does not throw. The NAV and ADF texts also serve
 * decoded_value for live variables.
 */
#include "flight/stored_state.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "flight/frequency_code.h"
#include "flight/gauges.h"

namespace flight {

namespace {

// Puts the lowest byte first whatever the machine's own order: 00 08 00 00 gives 0x0800. The
// caller must make sure that four bytes are there, as no bound is checked.
uint32_t word_at(const std::vector<uint8_t>& bytes, size_t offset) {
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

std::string printed(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string nav_frequency_text(uint32_t code) {
    // The leading 1 of the MHz is left out: 0x0800 is 108.00.
    return printed("%.2f MHz", 100.0 + frequency_code::number_of(code, 4) / 100.0);
}

// Takes five digits where the NAV text takes four, so the last one counts thousandths: 0x21500
// gives 21.5 and reads 121.500 MHz.
std::string com_standby_text(uint32_t code) {
    return printed("%.3f MHz", 100.0 + frequency_code::number_of(code, 5) / 1000.0);
}

// One frequency is spread over two codes: freq 0x350 with ext 0x105 gives 1000 + 350 + 0.5, or
// 1350.5 kHz.
std::string adf_frequency_text(uint32_t freq, uint32_t ext) {
    const int32_t thousands = frequency_code::digit(ext, 2) != 0 ? 1000 : 0;
    const int32_t whole = thousands + frequency_code::number_of(freq, 3);
    return printed("%.1f kHz", whole + frequency_code::digit(ext, 0) / 10.0);
}

StoredRadio decode_radio_settings(const std::string& value_name, const std::vector<uint8_t>& bytes) {
    StoredRadio radio;
    radio.value_name = value_name;
    radio.present = true;
    radio.size = bytes.size();
    const bool nav_com = value_name == kNavComSettingsValue;
    radio.radio = nav_com ? "NAV/COM" : value_name == kNavAdfSettingsValue ? "NAV/ADF" : "?";
    // Two words for NAV/COM and three for NAV/ADF. A name that is neither is labelled "?" and read
    // with the 12-byte layout.
    const size_t expected = nav_com ? 8 : 12;
    if (bytes.size() != expected) {
        radio.problem = std::to_string(bytes.size()) + " bytes where the radio keeps " + std::to_string(expected);
    }
    // A short value: the radio takes what is there, the rest of its record
    // is whatever the memory held, so only whole fields are shown.
    auto field = [&](size_t offset, const char* name, auto text_of) {
        // With 6 bytes, a field at offset 4 would need 8 and is left out.
        if (offset + 4 > bytes.size()) return;
        const uint32_t code = word_at(bytes, offset);
        radio.fields.push_back(StoredField{name, code, text_of(code)});
    };
    field(0, "nav_standby", nav_frequency_text);
    if (nav_com) {
        field(4, "com_standby", com_standby_text);
    } else if (bytes.size() >= 12) {
        const uint32_t freq = word_at(bytes, 4), ext = word_at(bytes, 8);
        const std::string text = adf_frequency_text(freq, ext);
        // Both entries carry the same text, since neither word alone gives the full frequency;
        // that is also why they are shown together or not at all.
        radio.fields.push_back(StoredField{"adf_standby", freq, text});
        radio.fields.push_back(StoredField{"adf_standby_ext", ext, text});
    }
    return radio;
}

// Reads up to five drum positions of four bytes each; a missing file gives a reading that says so.
HourMeter decode_hour_meter(const std::vector<uint8_t>& bytes, bool present) {
    HourMeter meter;
    meter.present = present;
    meter.size = bytes.size();
    if (!present) {
        meter.reading = "no file yet: the tachometer makes one reading 0000.1 h";
        return meter;
    }
    // As the tachometer reads it: a value cut short, and every one after
    // it, reads -1.
    for (size_t i = 0; i < 5 && (i + 1) * 4 <= bytes.size(); ++i) meter.drums[i] = static_cast<int32_t>(word_at(bytes, i * 4));
    for (int32_t drum : meter.drums) {
        if (drum < 0) {
            meter.reading = "the file holds " + std::to_string(bytes.size()) + " bytes, not 20: the drums read -1";
            return meter;
        }
    }
    // Six steps make one digit on the hour drums, and 108 on the tenths drum. Dividing before
    // multiplying drops a partly turned digit: drums 6, 12, 0, 30 and 540 give 1000 + 200 + 0 + 5
    // and 5 tenths, or "1205.5 h".
    const long hours = meter.drums[0] / 6 * 1000L + meter.drums[1] / 6 * 100L + meter.drums[2] / 6 * 10L + meter.drums[3] / 6;
    char text[48];
    std::snprintf(text, sizeof text, "%04ld.%d h", hours, meter.drums[4] / 108);
    meter.reading = text;
    return meter;
}

HourMeter read_hour_meter(const std::filesystem::path& state_dir) {
    std::ifstream in(state_dir / kHourMeterFile, std::ios::binary);
    // A file that cannot be opened counts as not yet made.
    if (!in) return decode_hour_meter({}, false);
    // Reading stops at 64 bytes, well over the 20 that are used, so a longer file is reported with
    // a size of 64.
    std::vector<uint8_t> bytes;
    char byte;
    while (bytes.size() < 64 && in.get(byte)) bytes.push_back(static_cast<uint8_t>(byte));
    return decode_hour_meter(bytes, true);
}

}  // namespace flight
