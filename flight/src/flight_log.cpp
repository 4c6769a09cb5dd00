// Reading recorded flights: the head lines, the column map, rows checked
// field by field, and the samples the replay takes between rows.
#include "flight/flight_log.h"

#include "host/input.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "flight/frequency_code.h"

namespace flight {

using namespace host;

namespace {

struct FieldInfo {
    const char* key;
    const char* column;  // the recorders' own column name
    const char* unit;
    double low;          // accepted values: low <= v < high (high included for the angles)
    double high;
};

// The order must follow LogField: info() takes a field's value as the index, and log_field_by_key
// turns an index back into a field. Date and time carry an empty range because parse_row reads
// them with parsers of their own and does not ask in_range about them.
constexpr FieldInfo kFields[kLogFieldCount] = {
    {"date", "Lcl Date", "yyyy-mm-dd", 0, 0},
    {"time", "Lcl Time", "hh:mm:ss", 0, 0},
    {"rpm", "E1 RPM", "rpm", 0.0, 5000.0},
    {"pitch", "Pitch", "degrees", -90.0, 90.0},
    {"roll", "Roll", "degrees", -180.0, 180.0},
    {"fuel_pressure", "E1 FPres", "psi", 0.0, 100.0},
    {"com1", "COM1", "MHz", 118.0, 137.0},
    {"com2", "COM2", "MHz", 118.0, 137.0},
    {"nav1", "NAV1", "MHz", 108.0, 118.0},
    {"nav2", "NAV2", "MHz", 108.0, 118.0},
};

// The replay cannot place or show a flight without these.
constexpr LogField kRequired[] = {LogField::Time, LogField::Rpm, LogField::Pitch, LogField::Roll};

const FieldInfo& info(LogField f) { return kFields[static_cast<int>(f)]; }

bool in_range(LogField f, double v) {
    const FieldInfo& i = info(f);
    // Angles may sit on either end of their range; the others below the top.
    if (f == LogField::Pitch || f == LogField::Roll) return v >= i.low && v <= i.high;
    // So 136.975 MHz passes for COM and 137.0 does not, the same bounds com_code_of_mhz sets. A
    // NaN fails the comparisons and is refused.
    return v >= i.low && v < i.high;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Seconds count from midnight of the log's first day and may run past 86400, so only the time of
// day is shown: 90061 gives 01:01:01. Adding 86400 before the second remainder brings negatives
// into range: -1 gives 86399, shown as 23:59:59.
std::string clock_text(double seconds) {
    const auto whole = static_cast<int64_t>(std::floor(seconds));
    const int64_t day = (whole % 86400 + 86400) % 86400;  // a time before the first day is still a time of day
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(day / 3600), static_cast<int>(day / 60 % 60),
                  static_cast<int>(day % 60));
    return buffer;
}

// Makes a field fit for a one-line message whatever it holds: at most 40 bytes are kept, and those
// outside printable ASCII become '?'.
std::string quoted(std::string_view field) {
    std::string text(field.substr(0, 40));
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    }
    return "'" + text + (field.size() > 40 ? "...'" : "'");
}

// Rounds to whole seconds before choosing the units, so 7199.6 becomes 7200 and reads "2 h 0 min".
// From two hours up the odd seconds are dropped.
std::string duration_text(double seconds) {
    const auto s = static_cast<long long>(std::llround(seconds));
    if (s < 120) return std::to_string(s) + " s";
    if (s < 7200) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
    return std::to_string(s / 3600) + " h " + std::to_string(s / 60 % 60) + " min";
}

// A stream writes up to six significant digits without padding zeros, so a limit reads 5000 where
// std::to_string would give 5000.000000.
std::string number_text(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last, so the day of the year needs no
    // leap test. 1970-01-01 becomes year 1969: era 4, year of era 369, day of year 306, day of era
    // 135080, and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // For months after February the added -3 wraps round in unsigned arithmetic and comes out
    // right: March gives 0, February gives 11.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Four digits at most, so the sum cannot overflow an int. Signs, blanks and empty text are
// refused, which leaves trimming to the callers.
std::optional<int> digits(std::string_view text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

// ------------------------------------------------------------ fields

const char* log_field_key(LogField field) { return info(field).key; }
const char* log_field_unit(LogField field) { return info(field).unit; }

std::optional<LogField> log_field_by_key(std::string_view key) {
    for (int i = 0; i < kLogFieldCount; ++i) {
        if (key == kFields[i].key) return static_cast<LogField>(i);
    }
    return std::nullopt;
}

// Blanks inside the quotes stay, and one pair of quotes is taken off at most. The size test keeps
// a lone quote from counting as both its opening and its closing mark.
std::string_view clean_field(std::string_view field) {
    field = trim(field);
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
    return field;
}

// Quotes do not protect a comma: "a,b" in quotes still gives two fields. An empty line gives one
// empty field. The fields are views into line and last only as long as its text does.
void split_fields(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    size_t start = 0;
    while (true) {
        const size_t comma = line.find(',', start);
        fields.push_back(clean_field(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
}

std::optional<double> parse_log_number(std::string_view text) {
    text = trim(text);
    // std::from_chars takes a minus sign but no plus, so a plus has to go first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const std::string_view body = !text.empty() && text.front() == '-' ? text.substr(1) : text;
    // Digits or a point must come first: no inf, nan or hexadecimal.
    if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body.front())) || body.front() == '.')) return std::nullopt;
    if (body.size() > 1 && (body[1] == 'x' || body[1] == 'X')) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The number must use up the whole text: without the end test "12.5 psi" would pass as 12.5.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Sets fault only when it returns nothing. The text names the value and the reason; parse_row adds
// what becomes of the field, and report the line and column.
std::optional<double> read_log_value(LogField field, std::string_view text, std::string& fault) {
    const auto value = parse_log_number(text);
    if (!value) {
        fault = quoted(trim(text)) + " is not a number";
        return std::nullopt;
    }
    if (!in_range(field, *value)) {
        fault = number_text(*value) + " " + log_field_unit(field) + " is out of range (" + number_text(info(field).low) +
                " to " + number_text(info(field).high) + ")";
        return std::nullopt;
    }
    return value;
}

std::optional<double> parse_log_time(std::string_view text) {
    text = trim(text);
    const size_t a = text.find(':');
    // With no first colon, b takes over a's npos, so the one test below covers both colons.
    const size_t b = a == std::string_view::npos ? a : text.find(':', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    const auto h = digits(text.substr(0, a));
    const auto m = digits(text.substr(a + 1, b - a - 1));
    const std::string_view second_text = text.substr(b + 1);
    const auto s = parse_log_number(second_text);
    // parse_log_number allows a sign, which seconds must not have: 12:30:-0 would otherwise pass
    // as 12:30:00.
    if (!h || !m || !s || second_text.empty() || second_text.front() == '-' || second_text.front() == '+') return std::nullopt;
    // Seconds up to 61 leave room for a leap second: 23:59:60 gives 86399.5, still before the next
    // midnight at 86400.
    if (*h > 23 || *m > 59 || *s < 0.0 || *s >= 61.0) return std::nullopt;
    // A leap second (:60) is a second of its own between :59 and the next
    // minute: it is put in the second half of :59, so that neither it nor the
    // row after it is taken for a repeat of the other.
    if (*s >= 60.0) return *h * 3600.0 + *m * 60.0 + 59.5 + (*s - 60.0) / 2;
    return *h * 3600.0 + *m * 60.0 + *s;
}

std::optional<int64_t> parse_log_date(std::string_view text) {
    text = trim(text);
    const size_t a = text.find('-');
    const size_t b = a == std::string_view::npos ? a : text.find('-', a + 1);
    // The year must fill exactly four characters, which also refuses text without any dash. Month
    // and day may have a single digit, as in 2024-1-5.
    if (a != 4 || b == std::string_view::npos) return std::nullopt;
    const auto y = digits(text.substr(0, a));
    const auto m = digits(text.substr(a + 1, b - a - 1));
    const auto d = digits(text.substr(b + 1));
    if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
    // February is listed with 29 days, and the leap test then refuses the 29th in common years:
    // 1900 divides by 100 but not by 400, so it has none.
    static constexpr int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*y % 4 == 0 && *y % 100 != 0) || *y % 400 == 0;
    if (*d > kDaysInMonth[*m - 1] || (*m == 2 && *d == 29 && !leap)) return std::nullopt;
    return days_from_civil(*y, static_cast<unsigned>(*m), static_cast<unsigned>(*d));
}

// Rounds to whole kHz before the integer division cuts down to tens of kHz, so a binary fraction
// just below the value does not lose a step. 121.975 gives 121975, then 12197, and less 10000 the
// digits 2197. The range test also refuses NaN and keeps the result within four digits.
std::optional<uint32_t> com_code_of_mhz(double mhz) {
    if (!(mhz >= 118.0 && mhz < 137.0)) return std::nullopt;
    const int64_t tens_of_khz = std::llround(mhz * 1000.0) / 10;
    return frequency_code::code_of(tens_of_khz - 10000, 4);
}

std::optional<uint32_t> nav_code_of_mhz(double mhz) {
    if (!(mhz >= 108.0 && mhz < 118.0)) return std::nullopt;
    const int64_t tens_of_khz = std::llround(mhz * 1000.0) / 10;
    return frequency_code::code_of(tens_of_khz - 10000, 4);
}

// ------------------------------------------------------------ column map

ColumnMap ColumnMap::built_in() {
    ColumnMap map;
    for (int i = 0; i < kLogFieldCount; ++i) map.columns[i] = kFields[i].column;
    return map;
}

// Starts from the built-in names, so the text need give only the columns that differ. When a
// quantity is named twice the later line wins. The first bad line ends the reading with an
// exception that carries its number.
ColumnMap ColumnMap::parse(const std::string& text, const std::string& source_name) {
    ColumnMap map = built_in();
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // A '#' starts a comment anywhere in the line, so a column name cannot contain one.
        // Without a '#', find gives npos and the whole line is kept.
        const std::string_view content = trim(std::string_view(line).substr(0, line.find('#')));
        if (content.empty()) continue;
        const std::string where = source_name + ":" + std::to_string(number) + ": ";
        const size_t equals = content.find('=');
        if (equals == std::string_view::npos) {
            throw FlightLogError(where + "expected '<quantity> = <column name>', for example 'rpm = E1 RPM'");
        }
        const std::string_view key = trim(content.substr(0, equals));
        const std::string_view column = trim(content.substr(equals + 1));
        const auto field = log_field_by_key(key);
        if (!field) {
            std::string known;
            for (const auto& f : kFields) known += std::string(known.empty() ? "" : ", ") + f.key;
            throw FlightLogError(where + "unknown quantity '" + std::string(key) + "' (known: " + known + ")");
        }
        // The header line is cut at every comma, so a name holding one could never match a column.
        if (column.empty() || column.find(',') != std::string_view::npos) {
            throw FlightLogError(where + "the column name for " + std::string(key) + " is empty or holds a comma");
        }
        map[*field] = std::string(column);
    }
    return map;
}

ColumnMap ColumnMap::read_file(const std::filesystem::path& path) {
    std::string text, why;
    if (!host::read_text_file(path, text, why)) throw FlightLogError(path.string() + ": " + why);
    return parse(text, path.string());
}

// ------------------------------------------------------------ reader

FlightLogReader::FlightLogReader(std::istream& in, std::string source_name, ColumnMap map)
    : in_(in), source_(std::move(source_name)) {
    // -1 marks a quantity the log has no column for; it must be ruled out before the number is
    // used as an index.
    column_of_.fill(-1);
    const std::string not_a_log = ": not a flight-data log: ";
    if (!read_line()) throw FlightLogError(source_ + not_a_log + "the file is empty");
    std::string_view first = text_;
    if (first.substr(0, 3) == "\xEF\xBB\xBF") first.remove_prefix(3);  // a byte-order mark
    if (first.substr(0, 14) != "#airframe_info") {
        throw FlightLogError(source_ + ":1:1" + not_a_log + "the first line does not start with #airframe_info");
    }
    if (const size_t at = first.find("airframe_name=\""); at != std::string_view::npos) {
        const size_t from = at + 15;
        // If the closing quote is lacking, find gives npos and the name runs to the end of the
        // line.
        airframe_ = std::string(first.substr(from, first.find('"', from) - from));
    }
    if (!read_line() || text_.empty() || text_[0] != '#') {
        throw FlightLogError(source_ + ":2:1" + not_a_log + "the second line does not give the columns' units (#...)");
    }
    if (!read_line()) throw FlightLogError(source_ + ":3:1" + not_a_log + "there is no line of column names");
    split_fields(text_, fields_);
    while (!fields_.empty() && fields_.back().empty()) fields_.pop_back();
    // The number of names is the number of fields each row must have, which is why empty names at
    // the end were dropped first.
    header_.assign(fields_.begin(), fields_.end());
    // Names must match exactly, and when a name occurs twice the first column is taken.
    for (int f = 0; f < kLogFieldCount; ++f) {
        const auto at = std::find(header_.begin(), header_.end(), map.columns[f]);
        if (at != header_.end()) column_of_[f] = static_cast<int>(at - header_.begin());
    }
    std::string missing;
    // Gathers all missing names for one message. Once this has passed, the time column is certain
    // to exist, and parse_row indexes it without a test.
    for (LogField f : kRequired) {
        if (!has_column(f)) {
            missing += std::string(missing.empty() ? "" : ", ") + "'" + map[f] + "' (" + log_field_key(f) + ")";
        }
    }
    if (!missing.empty()) {
        throw FlightLogError(source_ + ":3: the column names lack " + missing +
                             "; a column map (--columns) can name this aircraft's columns");
    }
}

// Moves what is left of the block to its front and reads more after it;
// the block grows only when one line fills it. False once the input has
// ended and nothing new was read.
bool FlightLogReader::refill() {
    if (input_ended_) return false;
    if (block_.empty()) block_.resize(64 * 1024);
    const size_t rest = block_end_ - block_start_;
    // The old and new places can overlap, so memcpy would not do.
    if (rest > 0 && block_start_ > 0) std::memmove(block_.data(), block_.data() + block_start_, rest);
    block_start_ = 0;
    block_end_ = rest;
    if (block_end_ == block_.size()) block_.resize(block_.size() * 2);
    in_.read(block_.data() + block_end_, static_cast<std::streamsize>(block_.size() - block_end_));
    const auto got = static_cast<size_t>(in_.gcount());
    block_end_ += got;
    // A file that fails partway is not a log that ends there.
    if (in_.bad()) throw FlightLogError(source_ + ": cannot be read to its end");
    // A short last read fails the stream but still delivers bytes: this call returns true for
    // them, and the next one returns false at the top.
    if (!in_) input_ended_ = true;
    return got > 0;
}

bool FlightLogReader::at_end() {
    while (block_start_ == block_end_) {
        if (!refill() && block_start_ == block_end_) return true;
    }
    return false;
}

bool FlightLogReader::read_line() {
    size_t searched = 0;  // bytes already known to hold no line end
    while (true) {
        // Taken afresh on each turn, because refill moves the unread bytes and may reallocate the
        // block. searched counts from block_start_, so it still holds after the move.
        const char* start = block_.data() + block_start_;
        const size_t available = block_end_ - block_start_;
        // An empty block may have no storage yet: memchr must not see its null pointer.
        const void* end = available > searched ? std::memchr(start + searched, '\n', available - searched) : nullptr;
        if (end != nullptr) {
            const size_t length = static_cast<size_t>(static_cast<const char*>(end) - start);
            text_ = std::string_view(start, length);
            block_start_ += length + 1;
            break;
        }
        searched = available;
        if (!refill()) {
            // The last line, without a line end; none at all when nothing is left.
            if (block_start_ == block_end_) return false;
            text_ = std::string_view(block_.data() + block_start_, block_end_ - block_start_);
            block_start_ = block_end_;
            break;
        }
    }
    // Counts blank lines, comments and the three head lines too, so a reported number is the
    // line's place in the log.
    ++line_;
    if (!text_.empty() && text_.back() == '\r') text_.remove_suffix(1);
    return true;
}

// Columns count from 1, and 0 means the whole row. The problem is tallied even when nobody
// listens.
void FlightLogReader::report(int column, std::string message) {
    ++tally_.problems;
    if (!on_problem) return;
    LogProblem problem{line_, column, {}, std::move(message)};
    if (column > 0 && static_cast<size_t>(column) <= header_.size()) problem.column_name = header_[column - 1];
    on_problem(problem);
}

std::string FlightLogReader::describe(const LogProblem& problem) const {
    std::string text = source_ + ":" + std::to_string(problem.line) + ": ";
    if (problem.column > 0) {
        text += "column " + std::to_string(problem.column);
        if (!problem.column_name.empty()) text += " (" + problem.column_name + ")";
        text += ": ";
    }
    return text + problem.message;
}

// Passes over blank, comment and refused lines until a row is kept. Only a kept row becomes last_,
// from which the next one takes the values it lacks.
bool FlightLogReader::next(LogRow& row) {
    while (read_line()) {
        const bool last_line = at_end();
        if (parse_row(row, last_line)) {
            last_ = row;
            have_last_ = true;
            ++tally_.rows;
            return true;
        }
    }
    return false;
}

// Each refusal comes before row and last_clock_ are written, so a skipped line leaves the caller's
// row as it was and the next line is compared with the last row kept.
bool FlightLogReader::parse_row(LogRow& row, bool last_line) {
    const std::string_view text = trim(text_);
    if (text.empty() || text.front() == '#') return false;  // blank lines and comments carry nothing
    // One pass cuts the line at its commas and looks for unreadable bytes;
    // only the fields the replay reads are then trimmed and unquoted.
    fields_.clear();
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* field_start = begin;
    for (const char* p = begin; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // Letters, digits, '.', '-' and bytes from 0x80 up all sort above the comma, so this one
        // test passes over nearly all of a normal row.
        if (c > ',') continue;
        if (c == ',') {
            fields_.emplace_back(field_start, static_cast<size_t>(p - field_start));
            field_start = p + 1;
        } else if (c < 0x20 && c != '\t') {
            ++tally_.skipped;
            report(0, last_line ? "the last line is damaged (unreadable bytes): skipped" : "unreadable bytes: row skipped");
            return false;
        }
    }
    fields_.emplace_back(field_start, static_cast<size_t>(end - field_start));
    const size_t expected = header_.size();
    size_t given = fields_.size();
    while (given > expected && clean_field(fields_[given - 1]).empty()) --given;  // trailing commas
    // Spare fields at the end were forgiven only while empty. Any other difference in count could
    // shift values into the wrong columns, so the whole row goes.
    if (given != expected) {
        ++tally_.skipped;
        if (given < expected && last_line) {
            report(0, "the last line is cut short (" + std::to_string(given) + " of " + std::to_string(expected) +
                          " fields): skipped");
        } else {
            report(0, std::to_string(given) + " fields where the column names give " + std::to_string(expected) +
                          ": row skipped");
        }
        return false;
    }

    for (const int column : column_of_) {
        if (column >= 0) fields_[column] = clean_field(fields_[column]);
    }

    // When: the time, and the date when the log has one.
    const int time_column = column_of_[static_cast<int>(LogField::Time)];
    const auto time = parse_log_time(fields_[time_column]);
    if (!time) {
        ++tally_.skipped;
        report(time_column + 1, quoted(fields_[time_column]) + " is not a time (hh:mm:ss): row skipped");
        return false;
    }
    // A row without a usable date starts on the day of the row before it, or on day 0 when it is
    // the first.
    double day = have_last_ ? std::floor(last_clock_ / 86400.0) : 0.0;
    const int date_column = column_of_[static_cast<int>(LogField::Date)];
    bool dated = false;
    if (date_column >= 0 && !fields_[date_column].empty()) {
        if (const auto date = parse_log_date(fields_[date_column])) {
            // Days count from the first date read, which therefore is day 0 whatever the calendar
            // says.
            if (!first_day_) first_day_ = *date;
            day = static_cast<double>(*date - *first_day_);
            dated = true;
        } else {
            // The row itself is kept: it goes on as an undated one, midnight rule included.
            report(date_column + 1, quoted(fields_[date_column]) + " is not a date (yyyy-mm-dd): the date before is held");
        }
    }
    // After 23:59:59 (86399) an undated 00:00:00 first gives 0. That is more than 43200 back, so
    // it becomes 86400, one second later.
    double when = day * 86400.0 + *time;
    // Undated rows that fall back by more than half a day crossed midnight.
    if (!dated && have_last_ && when < last_clock_ - 43200.0) when += 86400.0;
    if (have_last_ && when < last_clock_) {
        ++tally_.skipped;
        report(time_column + 1, "time " + clock_text(when) + " runs backwards (the row before is at " +
                                    clock_text(last_clock_) + "): row skipped");
        return false;
    }

    // Starting from the row before is what holds a value: an empty or refused field below simply
    // leaves it in place.
    row = have_last_ ? last_ : LogRow{};
    row.line = line_;
    row.repeated = have_last_ && when == last_clock_;
    if (row.repeated) ++tally_.repeated;
    const double gap = have_last_ ? when - last_clock_ : 0.0;
    // A gap above 1.5 s that reaches neither limit below is counted but not reported.
    if (gap > 1.5) {
        ++tally_.gaps;
        const std::string since = "no data for " + duration_text(gap) + " after " + clock_text(last_clock_);
        // Cutting all but one second puts this row one second after the last: a gap of 7201 s adds
        // 7200 to cut_.
        if (gap > kLongestFlownGap) {
            // Hours or days without a row (the recorder was off): not flown.
            cut_ += gap - 1.0;
            report(time_column + 1, since + ": the replay goes on at this row, the time between is not flown");
        } else if (gap > RecordedFlight::kLongestInterpolatedGap) {
            report(time_column + 1, since + ": the values before are held across the gap");
        }
    }
    // last_clock_ keeps the log's own time, for comparisons and messages; row.time is the
    // replay's, with all cut gaps taken out.
    last_clock_ = when;
    row.time = when - cut_;

    // Date and time stand before Rpm in LogField and were dealt with above, so the loop starts
    // after them.
    for (int f = static_cast<int>(LogField::Rpm); f < kLogFieldCount; ++f) {
        const int column = column_of_[f];
        if (column < 0 || fields_[column].empty()) continue;  // no data: the value before stands
        const auto field = static_cast<LogField>(f);
        std::string fault;
        const auto value = read_log_value(field, fields_[column], fault);
        if (!value) {
            ++tally_.fields_held;
            // A bad value costs only its own field; the rest of the row is still used. has() looks
            // at the bits carried over from earlier rows.
            report(column + 1, fault + (row.has(field) ? ": the value before is held" : ": no value yet, left unset"));
            continue;
        }
        row.values[f] = *value;
        // One bit for each field, so f must stay below 32. Copied along with the row, a bit once
        // set stays set for the rest of the log.
        row.known |= 1u << f;
    }
    return true;
}

// ------------------------------------------------------------ samples

namespace {

// A row's engine and attitude, without the radios.
AircraftSample motion_of_row(const LogRow& row) {
    // A quantity the log has not given yet is left as AircraftSample itself starts it.
    AircraftSample sample;
    if (row.has(LogField::Rpm)) sample.rpm = row[LogField::Rpm];
    if (row.has(LogField::Pitch)) sample.pitch = row[LogField::Pitch];
    if (row.has(LogField::Roll)) sample.roll = row[LogField::Roll];
    if (row.has(LogField::FuelPressure)) sample.fuel_pressure = row[LogField::FuelPressure];
    return sample;
}

}  // namespace

AircraftSample sample_of_row(const LogRow& row) {
    AircraftSample sample = motion_of_row(row);
    if (row.has(LogField::Com1)) sample.com1 = com_code_of_mhz(row[LogField::Com1]);
    if (row.has(LogField::Nav1)) sample.nav1 = nav_code_of_mhz(row[LogField::Nav1]);
    if (row.has(LogField::Nav2)) sample.nav2 = nav_code_of_mhz(row[LogField::Nav2]);
    return sample;
}

// Gives what sample_of_row gives, but keeps each radio's last conversion and repeats it only when
// the MHz change. Comparing doubles exactly works because a held value is copied unchanged from
// row to row. The known flag covers the first use, when there is nothing to compare with.
AircraftSample RowSampler::operator()(const LogRow& row) {
    auto code = [&row](Tuned& tuned, LogField field, std::optional<uint32_t> (*code_of_mhz)(double)) {
        if (!row.has(field)) return std::optional<uint32_t>();
        const double megahertz = row[field];
        if (!tuned.known || megahertz != tuned.megahertz) {
            tuned.code = code_of_mhz(megahertz);
            tuned.megahertz = megahertz;
            tuned.known = true;
        }
        return tuned.code;
    };
    AircraftSample sample = motion_of_row(row);
    sample.com1 = code(com1_, LogField::Com1, com_code_of_mhz);
    sample.nav1 = code(nav1_, LogField::Nav1, nav_code_of_mhz);
    sample.nav2 = code(nav2_, LogField::Nav2, nav_code_of_mhz);
    return sample;
}

// Holds three rows: previous_ and next_ on either side of the present time, and ahead_, read one
// further to see whether a second is repeated. The reader is used throughout the replay and must
// outlive this object.
RecordedFlight::RecordedFlight(FlightLogReader& reader) : reader_(reader) {
    have_ahead_ = reader_.next(ahead_);
    have_previous_ = next_second(previous_);
    if (!have_previous_) return;
    start_ = previous_.time;
    have_next_ = next_second(next_);
}

// Nothing is lost by dropping the earlier row of a repeated second, since parse_row built the
// later one on its values. On return ahead_ is the first row of another second, or the input has
// ended.
bool RecordedFlight::next_second(LogRow& row) {
    if (!have_ahead_) return false;
    row = ahead_;
    // A repeated second: the later row stands for it.
    while ((have_ahead_ = reader_.next(ahead_)) && ahead_.time == row.time) row = ahead_;
    return true;
}

void RecordedFlight::advance() { have_next_ = next_second(next_); }

// Times must not go back between calls, because rows already passed are not kept. Returns false
// without touching values when there are no rows or the last one is past.
bool RecordedFlight::values_at(double seconds, LogRow& values) {
    if (!have_previous_) return false;
    const double t = start_ + seconds;
    constexpr double kSlack = 1e-6;  // cycles land on the rows' seconds up to rounding
    // A loop, since one call may step over several rows.
    while (have_next_ && next_.time <= t + kSlack) {
        previous_ = next_;
        advance();
    }
    if (!have_next_ && t > previous_.time + kSlack) return false;

    values = previous_;
    values.time = t;
    if (!have_next_) return true;
    // Never zero: next_second merges rows of equal time, and parse_row refuses those that run
    // backwards.
    const double span = next_.time - previous_.time;
    if (span > kLongestInterpolatedGap) return true;
    // The slack lets a row become previous_ slightly early: at t = 2.9999999 the row of second 3
    // is already in use and the fraction is just below 0, hence the clamp.
    const double f = std::clamp((t - previous_.time) / span, 0.0, 1.0);
    // Needs the value on both sides; otherwise the one from previous_ stands. The radios are not
    // blended, as a frequency between two settings was never tuned, so they change at the row.
    auto blend = [&](LogField field, bool angle) {
        if (!previous_.has(field) || !next_.has(field)) return;
        const double a = previous_[field];
        double d = next_[field] - a;
        // The shorter way round; a turn of half a circle or less is that already.
        if (angle && !(d >= -180.0 && d <= 180.0)) d = std::remainder(d, 360.0);
        // Roll from 170 to -170 has d = -340, turned into 20. Halfway gives 180, which stays;
        // three quarters gives 185, brought back to -175. Blended angles thus end above -180 and
        // at most at 180.
        double v = a + f * d;
        if (angle && v > 180.0) v -= 360.0;
        if (angle && v <= -180.0) v += 360.0;
        values.values[static_cast<int>(field)] = v;
    };
    blend(LogField::Rpm, false);
    blend(LogField::Pitch, false);
    blend(LogField::Roll, true);
    blend(LogField::FuelPressure, false);
    return true;
}

}  // namespace flight
