// What the bench reads from a person: numbers, text files, and their words
// quoted back in messages.
//
// Every number the bench reads from a person (flight scripts, panel files,
// command-line options) goes through one reader: the whole word must be the
// number, it is decimal unless it starts with 0x, and it must lie in the
// range the caller gives. A refused number comes back with a reason that
// reads after the name of what was asked for ("the cycle count must be ...").
//
// Words quoted back in messages are shown so that nothing in them hides:
// control bytes and NULs escaped, a long word cut with its length said.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace host {

// A whole number: optional sign, decimal digits, or 0x and hex digits.
// False with `why` ("must be a whole number from 1 to 16384, not '1x'").
bool read_whole_number(std::string_view text, int64_t min, int64_t max, int64_t& value, std::string& why);

// A real number in decimal notation (an exponent allowed: 1e3, 2.5e-1),
// finite and within [min, max]. False with `why` as above.
bool read_real_number(std::string_view text, double min, double max, double& value, std::string& why);

// The text as a message may quote it: bytes below 0x20 (tab aside), 0x7F and
// NUL as \xNN; more than `limit` bytes cut, with the full length said.
std::string shown_text(std::string_view text, size_t limit = 60);

// The text of a file without a UTF-8 byte-order mark at its start: editors
// on Windows write one, and the first word must still be a command.
std::string_view without_byte_order_mark(std::string_view text);

// The most a flight, a panel file or a column map may hold: far beyond any
// written by hand, and a file that never ends (/dev/zero) is refused early.
inline constexpr size_t kMaxTextFileBytes = size_t{16} << 20;
// The most a recorded flight log may hold: days of flight at a row a second.
inline constexpr size_t kMaxLogFileBytes = size_t{128} << 20;

// Reads a whole file of at most `max_bytes` (a pipe or /dev/stdin too, read
// once). False with `why` ("is a directory, not a file", "cannot be read:
// ...", "is larger than ...") when it cannot: a read that fails part-way is
// an error, never a shorter file.
bool read_file_bounded(const std::filesystem::path& path, size_t max_bytes, std::string& text, std::string& why);
// A text file of a flight or a panel: read_file_bounded with kMaxTextFileBytes.
bool read_text_file(const std::filesystem::path& path, std::string& text, std::string& why);

}  // namespace host
