// Recorded flights: the CSV logs that the flight-data recorders of light
// aircraft write at one row a second, read as a stream.
//
//   #airframe_info, log_version="1.00", airframe_name="...", ...
//   #yyy-mm-dd, hh:mm:ss, hh:mm, ident, degrees, ...        (units)
//     Lcl Date, Lcl Time, UTCOfst, AtvWpt, Latitude, ...      (column names)
//   2026-05-14, 09:12:03,  +02:00, ...                        (one row a second)
//
// Fields are padded with spaces; an empty field means no data for that
// sample, and the last value read stands for it. Column sets differ between
// aircraft; a column map names the columns of the quantities the panel shows.
// Timestamps may repeat or skip a second; a log cut by a power failure ends
// in a damaged line.
//
// Faults in the log never stop a replay once the column names are read: a
// bad field is held at its last good value, a row that cannot be placed in
// time is skipped, and each fault is reported with its line and column.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "flight/aircraft.h"

namespace flight {

// A log that cannot be replayed at all: not such a log, a column missing
// that the replay needs, a column map that does not read.
class FlightLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a recorded flight tells the panel, one entry per column of the map.
enum class LogField : int {
    Date,           // yyyy-mm-dd
    Time,           // hh:mm:ss, local time
    Rpm,            // engine revolutions per minute
    Pitch,          // degrees, nose up positive
    Roll,           // degrees, right wing down positive
    FuelPressure,   // psi
    Com1,           // active frequencies, MHz
    Com2,
    Nav1,
    Nav2,
};
inline constexpr int kLogFieldCount = 10;

// The word a column map file uses for a field ("rpm"), and its unit.
const char* log_field_key(LogField field);
const char* log_field_unit(LogField field);
std::optional<LogField> log_field_by_key(std::string_view key);

// Which column of a log holds each field.
struct ColumnMap {
    std::array<std::string, kLogFieldCount> columns;

    const std::string& operator[](LogField f) const { return columns[static_cast<int>(f)]; }
    std::string& operator[](LogField f) { return columns[static_cast<int>(f)]; }

    // The recorders' own names: Lcl Date, Lcl Time, E1 RPM, Pitch, Roll,
    // E1 FPres, COM1, COM2, NAV1, NAV2.
    static ColumnMap built_in();
    // A map file: `<field> = <column name>` a line, `#` starts a comment.
    // Fields not named keep the built-in column. Throws FlightLogError
    // naming the file and line of a bad line.
    static ColumnMap parse(const std::string& text, const std::string& source_name);
    static ColumnMap read_file(const std::filesystem::path& path);
};

// One row of the log, as the replay uses it. Every field holds the last
// good value read for it; `known` says which fields have had one at all.
struct LogRow {
    uint64_t line = 0;    // line number in the file, from 1
    double time = 0.0;    // seconds since midnight before the first row, less long gaps
    std::array<double, kLogFieldCount> values{};
    uint32_t known = 0;   // bit per LogField
    bool repeated = false;  // same second as the row before

    bool has(LogField f) const { return (known >> static_cast<int>(f)) & 1u; }
    double operator[](LogField f) const { return values[static_cast<int>(f)]; }
};

// One fault found in the log: where, and what was done about it.
struct LogProblem {
    uint64_t line = 0;
    int column = 0;          // 1-based field number; 0 for the whole line
    std::string column_name; // the header's name of that column, when known
    std::string message;
};

// Counts of what the reader met, for the summary at the end.
struct LogTally {
    uint64_t rows = 0;             // rows handed to the replay
    uint64_t skipped = 0;          // rows left out
    uint64_t repeated = 0;         // rows that repeat the second before
    uint64_t fields_held = 0;      // bad fields replaced by the last good value
    uint64_t gaps = 0;             // steps of more than a second between rows
    uint64_t problems = 0;         // everything reported through on_problem
};

// Reads a log row by row; keeps nothing of a row once the next is read, so
// a log of any length costs the same memory.
class FlightLogReader {
public:
    // A step between rows longer than this is not flown: the rows after it
    // follow the row before it by a second (the recorder was off).
    static constexpr double kLongestFlownGap = 600.0;

    // Reads the three head lines. Throws FlightLogError when the input is
    // not such a log or lacks the time, rpm, pitch or roll column.
    FlightLogReader(std::istream& in, std::string source_name, ColumnMap map = ColumnMap::built_in());

    // The next row that can be placed in time; false at the end of the log.
    bool next(LogRow& row);

    // Told of every fault as it is found (the reader goes on).
    std::function<void(const LogProblem&)> on_problem;

    const LogTally& tally() const { return tally_; }
    const std::string& source_name() const { return source_; }
    const std::string& airframe_name() const { return airframe_; }
    // Whether the log has a column for the field.
    bool has_column(LogField f) const { return column_of_[static_cast<int>(f)] >= 0; }
    // "file:line: column N (name): message"
    std::string describe(const LogProblem& problem) const;

private:
    std::istream& in_;
    std::string source_;
    std::string airframe_;
    std::vector<std::string> header_;
    std::array<int, kLogFieldCount> column_of_{};  // index into a row's fields, -1 when absent
    uint64_t line_ = 0;
    LogTally tally_;
    LogRow last_;          // the last row handed out (held values)
    bool have_last_ = false;
    double last_clock_ = 0.0;  // the last row's time as the log has it
    double cut_ = 0.0;         // seconds of long gaps left out of the rows' times
    std::optional<int64_t> first_day_;
    // The log is read in large blocks and cut into lines in place: a line
    // is a view into the block, kept until the next line is read.
    std::vector<char> block_;
    size_t block_start_ = 0;  // the unread part of the block
    size_t block_end_ = 0;
    bool input_ended_ = false;
    std::string_view text_;   // the line being read
    std::vector<std::string_view> fields_;

    bool read_line();
    bool refill();
    bool at_end();
    void report(int column, std::string message);
    bool parse_row(LogRow& row, bool last_line);
};

// Splits a CSV line at its commas, each field trimmed of spaces (and of one
// pair of double quotes around it).
void split_fields(std::string_view line, std::vector<std::string_view>& fields);
// A field as split_fields leaves it: trimmed of spaces and of one pair of
// double quotes around it.
std::string_view clean_field(std::string_view field);

// A field's number: optional sign, digits, optional fraction and exponent,
// spaces around. Nothing for anything else (also for inf and nan).
std::optional<double> parse_log_number(std::string_view text);
// A value of one of the quantities after the time (rpm to NAV2): a number
// within the quantity's range. Nothing, with the reason in `fault`, else.
std::optional<double> read_log_value(LogField field, std::string_view text, std::string& fault);
// "hh:mm:ss" as seconds since midnight; "yyyy-mm-dd" as days since 1970-01-01.
std::optional<double> parse_log_time(std::string_view text);
std::optional<int64_t> parse_log_date(std::string_view text);

// What the panel shows at a moment of a recorded flight, made from the rows
// around it: rpm, attitude and fuel pressure move in straight lines from one
// row to the next; frequencies stay as the earlier row has them. Across a
// step of more than kLongestInterpolatedGap seconds the values before it are
// held (nothing was recorded; a straight line would be invented).
class RecordedFlight {
public:
    static constexpr double kLongestInterpolatedGap = 10.0;

    explicit RecordedFlight(FlightLogReader& reader);

    // False when the log has no row at all.
    bool has_rows() const { return have_previous_; }
    // Seconds since midnight of the first row.
    double start_time() const { return start_; }
    // The recorded values `seconds` after the first row, for times that
    // never go back: `values.time` is that time, `values.line` the line of
    // the row at or before it. False once the time lies beyond the last row.
    bool values_at(double seconds, LogRow& values);
    // The line of the row at or before the last sampled time.
    uint64_t line() const { return previous_.line; }
    // Time and values of the rows around the last sampled time.
    const LogRow& row_before() const { return previous_; }

private:
    FlightLogReader& reader_;
    LogRow previous_;
    LogRow next_;
    LogRow ahead_;  // the row read after next_, to see whether it repeats its second
    bool have_previous_ = false;
    bool have_next_ = false;
    bool have_ahead_ = false;
    double start_ = 0.0;

    bool next_second(LogRow& row);
    void advance();
};

// Frequencies in MHz as the host's codes: COM 120.550 as 0x2055 (the 25 kHz
// channels' last digit kept as the radios keep it, 120.525 as 0x2052), NAV
// 110.80 as 0x1080. Nothing outside the band.
std::optional<uint32_t> com_code_of_mhz(double mhz);
std::optional<uint32_t> nav_code_of_mhz(double mhz);

// What a row of recorded values sets on the aircraft.
AircraftSample sample_of_row(const LogRow& row);

// sample_of_row for rows that follow one another, as a replay takes them (18
// times a row): a radio's code is worked out again only when its frequency
// changes, and is the code sample_of_row gives.
class RowSampler {
public:
    AircraftSample operator()(const LogRow& row);

private:
    struct Tuned {
        bool known = false;  // a frequency has been worked out
        double megahertz = 0.0;
        std::optional<uint32_t> code;
    };
    Tuned com1_, nav1_, nav2_;
};

}  // namespace flight
