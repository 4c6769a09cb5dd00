/*
 * Parses numbers and loads files for the bench within limits the caller gives, and words the
 * reason when input is refused. The number readers check the spelling first, then the range, and
 * quote the offending text through shown_text so control bytes cannot garble the message. Files
 * are read whole into a local buffer under a byte cap. The readers share one contract: on true the
 * result is set and why is left alone, on false why is set and the result keeps its old value.
 */
#include "host/input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <cstdio>
#include <cstdlib>

namespace host {

namespace {

// Opens a file to read its bytes as they are; -1 with errno set when it cannot.
int open_for_reading(const std::filesystem::path& path) {
#if defined(_WIN32)
    return ::_wopen(path.c_str(), O_RDONLY | O_BINARY);  // no CRLF translation
#else
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

std::string range_text(int64_t min, int64_t max) {
    return "from " + std::to_string(min) + " to " + std::to_string(max);
}

std::string range_text(double min, double max) {
    char text[96];
    std::snprintf(text, sizeof text, "from %.10g to %.10g", min, max);
    return text;
}

bool is_digit(char c, bool hex) {
    if (c >= '0' && c <= '9') return true;
    return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// Expects a character is_digit has accepted; anything else would fall through to the last line and
// give a meaningless value.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

}  // namespace

bool read_whole_number(std::string_view text, int64_t min, int64_t max, int64_t& value, std::string& why) {
    const std::string refused = "must be a whole number " + range_text(min, max) + ", not '" + shown_text(text) + "'";
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++at;
    const bool hex = text.size() >= at + 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
    if (hex) at += 2;
    // Nothing follows the sign or prefix, so empty text, "-" and "0x" all end here.
    if (at == text.size()) {
        why = refused;
        return false;
    }
    // Magnitudes up to 2^64 - 1 are read exactly; anything larger is out of
    // every range the bench has.
    uint64_t magnitude = 0;
    bool too_large = false;
    const unsigned base = hex ? 16 : 10;
    for (; at < text.size(); ++at) {
        if (!is_digit(text[at], hex)) {
            why = refused;
            return false;
        }
        const unsigned digit = static_cast<unsigned>(digit_value(text[at]));
        // Tests before multiplying, since unsigned overflow would wrap silently. In decimal,
        // 1844674407370955161 may still take a final 5, which gives exactly 2^64 - 1, but a 6
        // lowers the bound to 1844674407370955160 and is refused.
        if (magnitude > (UINT64_MAX - digit) / base) too_large = true;
        if (!too_large) magnitude = magnitude * base + digit;
    }
    constexpr uint64_t kLargestNegative = uint64_t{1} << 63;  // |INT64_MIN|
    if (too_large || magnitude > (negative ? kLargestNegative : static_cast<uint64_t>(INT64_MAX))) {
        why = refused;
        return false;
    }
    // Negates without overflow: for magnitude 2^63, subtracting 1 gives INT64_MAX, whose negative
    // less 1 is INT64_MIN. Zero is split off because 0 - 1 would wrap.
    const int64_t signed_value =
        negative ? (magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1) : static_cast<int64_t>(magnitude);
    if (signed_value < min || signed_value > max) {
        why = refused;
        return false;
    }
    value = signed_value;
    return true;
}

bool read_real_number(std::string_view text, double min, double max, double& value, std::string& why) {
    const std::string refused = "must be a number " + range_text(min, max) + ", not '" + shown_text(text) + "'";
    // Plain decimal notation only: strtod alone would also take hex floats,
    // "inf", "nan" and leading blanks.
    size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." does not.
    size_t digits = 0;
    while (at < text.size() && is_digit(text[at], false)) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && is_digit(text[at], false)) ++at, ++digits;
    }
    bool good = digits > 0;
    if (good && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
        size_t exponent_digits = 0;
        while (at < text.size() && is_digit(text[at], false)) ++at, ++exponent_digits;
        good = exponent_digits > 0;
    }
    if (!good || at != text.size()) {
        why = refused;
        return false;
    }
    // strtod needs a terminating null, which a string_view does not promise.
    const std::string copy(text);
    const double parsed = std::strtod(copy.c_str(), nullptr);
    // Well-formed text can still overflow: "1e999" parses to infinity.
    if (!std::isfinite(parsed) || parsed < min || parsed > max) {
        why = refused;
        return false;
    }
    // Negative zero compares equal to 0.0, so "-0" is stored as plain zero.
    value = parsed == 0.0 ? 0.0 : parsed;
    return true;
}

std::string shown_text(std::string_view text, size_t limit) {
    std::string shown;
    // The limit counts input bytes; an escaped byte takes four characters in the result.
    const size_t kept = text.size() > limit ? limit : text.size();
    for (size_t i = 0; i < kept; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Tabs and bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable; a newline
        // becomes \x0A.
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    if (kept < text.size()) shown += "... (" + std::to_string(text.size()) + " bytes)";
    return shown;
}

std::string_view without_byte_order_mark(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

bool read_file_bounded(const std::filesystem::path& path, size_t max_bytes, std::string& text, std::string& why) {
    std::error_code ec;
    // With an error code this does not throw; a missing path yields false and the open below
    // reports why.
    if (std::filesystem::is_directory(path, ec)) {
        why = "is a directory, not a file";
        return false;
    }
    int fd;
    do {
        fd = open_for_reading(path);  // a pipe's open waits for its writer
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Worded before close, which may overwrite errno.
            why = std::string("cannot be read to its end: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        // Checked before appending, so content never outgrows the cap; a file of exactly max_bytes
        // is accepted.
        if (content.size() + static_cast<size_t>(got) > max_bytes) {
            why = "is larger than " + std::to_string(max_bytes >> 20) + " MiB, more than the bench reads";
            ::close(fd);
            return false;
        }
        content.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    text = std::move(content);
    return true;
}

bool read_text_file(const std::filesystem::path& path, std::string& text, std::string& why) {
    return read_file_bounded(path, kMaxTextFileBytes, text, why);
}

}  // namespace host
