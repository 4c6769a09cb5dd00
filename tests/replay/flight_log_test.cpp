// Reading recorded flights: fields, the column map, faults reported by line
// and column with the row skipped or the field held, and the values taken
// between rows.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "flight/flight_log.h"

namespace {

using flight::LogField;

// A small log: the head lines, then the rows given (each "time, rpm, pitch, roll").
std::string small_log(const std::vector<std::string>& rows, const std::string& names = "Lcl Date, Lcl Time, E1 RPM, Pitch, Roll") {
    std::string text = "#airframe_info, log_version=\"1.00\", airframe_name=\"Test\"\n#yyy-mm-dd, hh:mm:ss, rpm, deg, deg\n" +
                       names + "\n";
    for (const auto& row : rows) text += row + "\n";
    return text;
}

struct Read {
    std::vector<flight::LogRow> rows;
    std::vector<std::string> problems;
    flight::LogTally tally;
};

Read read_all(const std::string& text, flight::ColumnMap map = flight::ColumnMap::built_in()) {
    std::istringstream in(text);
    flight::FlightLogReader reader(in, "log.csv", map);
    Read read;
    reader.on_problem = [&](const flight::LogProblem& p) { read.problems.push_back(reader.describe(p)); };
    flight::LogRow row;
    while (reader.next(row)) read.rows.push_back(row);
    read.tally = reader.tally();
    return read;
}

TEST(LogFields, NumbersAreDigitsWithSignFractionAndExponentOnly) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"2400", 2400.0}, {"  12.5 ", 12.5}, {"+3", 3.0}, {"-0.25", -0.25}, {"1e3", 1000.0}, {".5", 0.5},
        {"", std::nullopt}, {"abc", std::nullopt}, {"1.2.3", std::nullopt}, {"inf", std::nullopt},
        {"nan", std::nullopt}, {"-inf", std::nullopt}, {"0x10", std::nullopt}, {"12 5", std::nullopt},
        {"--1", std::nullopt}, {"-", std::nullopt}, {"1e999", std::nullopt}, {"2400rpm", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(flight::parse_log_number(c.text), c.value) << "'" << c.text << "'";
}

TEST(LogFields, TimesAndDates) {
    EXPECT_EQ(flight::parse_log_time("09:12:03"), 9 * 3600 + 12 * 60 + 3);
    EXPECT_EQ(flight::parse_log_time(" 23:59:59 "), 86399);
    for (const char* bad : {"24:00:00", "12:60:00", "12:00", "-1:00:00", "12:00:-1", "ab:cd:ef", ""}) {
        EXPECT_FALSE(flight::parse_log_time(bad)) << bad;
    }
    EXPECT_EQ(flight::parse_log_date("1970-01-02"), 1);
    EXPECT_EQ(*flight::parse_log_date("2024-03-01") - *flight::parse_log_date("2024-02-28"), 2);  // a leap year
    for (const char* bad : {"2023-02-29", "2024-13-01", "2024-00-10", "24-01-01", "2024/01/01"}) {
        EXPECT_FALSE(flight::parse_log_date(bad)) << bad;
    }
}

TEST(LogFields, FrequenciesBecomeTheRadiosCodes) {
    const struct {
        double mhz;
        std::optional<uint32_t> com, nav;
    } cases[] = {
        {120.550, 0x2055, std::nullopt},
        {120.525, 0x2052, std::nullopt},  // the 25 kHz channel keeps its first two kHz digits
        {118.000, 0x1800, std::nullopt},
        {136.975, 0x3697, std::nullopt},
        {137.000, std::nullopt, std::nullopt},
        {110.80, std::nullopt, 0x1080},
        {108.00, std::nullopt, 0x0800},
        {117.95, std::nullopt, 0x1795},
        {107.95, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flight::com_code_of_mhz(c.mhz), c.com) << c.mhz;
        EXPECT_EQ(flight::nav_code_of_mhz(c.mhz), c.nav) << c.mhz;
    }
}

// A replay samples each row many times over and keeps the radios' codes
// between samples: what it sets must be what sample_of_row makes of the row,
// through a frequency that stays, changes, leaves the band, goes unknown and
// comes back.
TEST(LogFields, RowsSampledInTurnSetWhatEachRowSays) {
    struct Radios {
        std::optional<double> com1, nav1, nav2;
    };
    const Radios rows[] = {
        {120.550, 110.80, 114.30},
        {120.550, 110.80, 114.30},
        {121.500, 110.80, 114.30},  // COM1 tuned
        {140.000, 110.80, 114.30},  // outside the band: no code
        {121.500, std::nullopt, 114.30},  // NAV1 unknown
        {121.500, 109.20, 114.30},
        {120.550, 109.20, 108.00},
    };
    flight::RowSampler sampler;
    for (size_t i = 0; i < std::size(rows); ++i) {
        flight::LogRow row;
        row.line = i + 4;
        const std::pair<LogField, std::optional<double>> fields[] = {
            {LogField::Rpm, 2400.0 + i}, {LogField::Pitch, 1.5}, {LogField::Roll, -10.0 + i}, {LogField::FuelPressure, 18.0},
            {LogField::Com1, rows[i].com1}, {LogField::Nav1, rows[i].nav1}, {LogField::Nav2, rows[i].nav2},
        };
        for (const auto& [field, value] : fields) {
            if (!value) continue;
            row.values[static_cast<int>(field)] = *value;
            row.known |= 1u << static_cast<int>(field);
        }
        for (int sample = 0; sample < 2; ++sample) {
            const flight::AircraftSample sampled = sampler(row);
            const flight::AircraftSample expected = flight::sample_of_row(row);
            EXPECT_EQ(sampled.rpm, expected.rpm) << "row " << i;
            EXPECT_EQ(sampled.pitch, expected.pitch) << "row " << i;
            EXPECT_EQ(sampled.roll, expected.roll) << "row " << i;
            EXPECT_EQ(sampled.fuel_pressure, expected.fuel_pressure) << "row " << i;
            EXPECT_EQ(sampled.com1, expected.com1) << "row " << i;
            EXPECT_EQ(sampled.nav1, expected.nav1) << "row " << i;
            EXPECT_EQ(sampled.nav2, expected.nav2) << "row " << i;
        }
    }
}

TEST(ColumnMap, AFileRenamesSomeColumnsAndKeepsTheRest) {
    const auto map = flight::ColumnMap::parse("# a glider tug's recorder\nrpm = RPM  \n  roll=Bank Angle # degrees\n\n", "tug.map");
    EXPECT_EQ(map[LogField::Rpm], "RPM");
    EXPECT_EQ(map[LogField::Roll], "Bank Angle");
    EXPECT_EQ(map[LogField::Pitch], "Pitch");
    EXPECT_EQ(map[LogField::Time], "Lcl Time");

    // The log read through it.
    const auto read = read_all(small_log({"2026-05-14, 09:00:00, 2300, 3, -15"}, "Lcl Date, Lcl Time, RPM, Pitch, Bank Angle"), map);
    ASSERT_EQ(read.rows.size(), 1u);
    EXPECT_EQ(read.rows[0][LogField::Rpm], 2300);
    EXPECT_EQ(read.rows[0][LogField::Roll], -15);
}

TEST(ColumnMap, BadLinesAreNamedByFileAndLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"rpm = RPM\nrpm RPM\n", "tug.map:2: expected '<quantity> = <column name>'"},
        {"\nengine = RPM\n", "tug.map:2: unknown quantity 'engine'"},
        {"rpm =\n", "tug.map:1: the column name for rpm is empty"},
        {"rpm = A,B\n", "tug.map:1: the column name for rpm is empty or holds a comma"},
    };
    for (const auto& c : cases) {
        try {
            flight::ColumnMap::parse(c.text, "tug.map");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const flight::FlightLogError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(FlightLogReader, InputThatIsNoSuchLogIsRefusedWithTheLine) {
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "log.csv: not a flight-data log: the file is empty"},
        {"Lcl Date, Lcl Time, E1 RPM\n2026-05-14, 09:00:00, 2300\n",
         "log.csv:1:1: not a flight-data log: the first line does not start with #airframe_info"},
        {"#airframe_info\nLcl Date, Lcl Time\n", "log.csv:2:1: not a flight-data log: the second line"},
        {"#airframe_info\n#units\n", "log.csv:3:1: not a flight-data log: there is no line of column names"},
        {small_log({}, "Lcl Date, Lcl Time, Pitch, Roll"), "log.csv:3: the column names lack 'E1 RPM' (rpm)"},
        {small_log({}, "Lcl Date, E1 RPM, Pitch"), "lack 'Lcl Time' (time), 'Roll' (roll)"},
    };
    for (const auto& c : cases) {
        try {
            read_all(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const flight::FlightLogError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Each bad row or field: the message names the line and column, the row is
// skipped or the field held at the value before.
TEST(FlightLogReader, FaultsAreReportedByLineAndColumnAndSkippedOrHeld) {
    const std::string first = "2026-05-14, 09:00:00, 2300, 3, -15";
    const std::string third = "2026-05-14, 09:00:02, 2310, 4, -14";
    const struct {
        const char* name;
        std::string bad_row;
        const char* message;
        uint64_t skipped;
        uint64_t held;
    } cases[] = {
        {"non-numeric", "2026-05-14, 09:00:01, 23OO, 3, -15",
         "log.csv:5: column 3 (E1 RPM): '23OO' is not a number: the value before is held", 0, 1},
        {"negative rpm", "2026-05-14, 09:00:01, -5, 3, -15",
         "log.csv:5: column 3 (E1 RPM): -5 rpm is out of range (0 to 5000): the value before is held", 0, 1},
        {"pitch 400", "2026-05-14, 09:00:01, 2300, 400, -15",
         "log.csv:5: column 4 (Pitch): 400 degrees is out of range (-90 to 90): the value before is held", 0, 1},
        {"time backwards", "2026-05-14, 08:59:58, 2300, 3, -15",
         "log.csv:5: column 2 (Lcl Time): time 08:59:58 runs backwards (the row before is at 09:00:00): row skipped", 1, 0},
        {"date before the first", "2026-05-13, 23:59:59, 2300, 3, -15",
         "log.csv:5: column 2 (Lcl Time): time 23:59:59 runs backwards (the row before is at 09:00:00): row skipped", 1, 0},
        {"not a time", "2026-05-14, 9h00, 2300, 3, -15", "log.csv:5: column 2 (Lcl Time): '9h00' is not a time (hh:mm:ss): row skipped", 1, 0},
        {"too few fields", "2026-05-14, 09:00:01, 2300", "log.csv:5: 3 fields where the column names give 5: row skipped", 1, 0},
        {"unreadable bytes", std::string("2026-05-14, 09:00:01, 23\0\0", 26), "log.csv:5: unreadable bytes: row skipped", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_all(small_log({first, c.bad_row, third}));
        ASSERT_EQ(read.problems.size(), 1u);
        EXPECT_EQ(read.problems[0], c.message);
        EXPECT_EQ(read.tally.skipped, c.skipped);
        EXPECT_EQ(read.tally.fields_held, c.held);
        ASSERT_EQ(read.rows.size(), 3u - c.skipped);
        if (c.held) {
            // The held row carries the first row's values where its own were bad.
            EXPECT_EQ(read.rows[1][LogField::Rpm], 2300);
            EXPECT_EQ(read.rows[1][LogField::Pitch], 3);
        }
        EXPECT_EQ(read.rows.back()[LogField::Rpm], 2310);  // the rows after go on
    }
}

TEST(FlightLogReader, ACutLastLineIsSkippedAndSaidSo) {
    std::string text = small_log({"2026-05-14, 09:00:00, 2300, 3, -15", "2026-05-14, 09:00:01, 2310, 3, -15"});
    text += "2026-05-14, 09:00:02, 23";  // the power went here
    const auto read = read_all(text);
    ASSERT_EQ(read.problems.size(), 1u);
    EXPECT_EQ(read.problems[0], "log.csv:6: the last line is cut short (3 of 5 fields): skipped");
    EXPECT_EQ(read.tally.skipped, 1u);
    EXPECT_EQ(read.rows.size(), 2u);
}

TEST(FlightLogReader, EmptyFieldsHoldTheValueBeforeAndUnknownStaysUnknown) {
    const auto read = read_all(small_log({
        "2026-05-14, 09:00:00,     , 3, -15",
        "2026-05-14, 09:00:01, 2300,  , -15",
        "2026-05-14, 09:00:02,     ,  , ",
    }));
    ASSERT_EQ(read.rows.size(), 3u);
    EXPECT_TRUE(read.problems.empty());
    EXPECT_FALSE(read.rows[0].has(LogField::Rpm));
    EXPECT_TRUE(read.rows[0].has(LogField::Pitch));
    EXPECT_EQ(read.rows[1][LogField::Pitch], 3);
    EXPECT_EQ(read.rows[2][LogField::Rpm], 2300);
    EXPECT_EQ(read.rows[2][LogField::Roll], -15);
    EXPECT_FALSE(read.rows[2].has(LogField::Com1));  // no such column at all
}

TEST(FlightLogReader, WindowsLineEndsAndAByteOrderMark) {
    std::string text = "\xEF\xBB\xBF" + small_log({"2026-05-14, 09:00:00, 2300, 3, -15", "2026-05-14, 09:00:01, 2310, 3, -15"});
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    const auto read = read_all(text);
    EXPECT_TRUE(read.problems.empty()) << read.problems[0];
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(read.rows[1][LogField::Roll], -15);
}

// A leap second is a row of its own between :59 and the next minute: it
// and the row after it are both kept, in order, neither a repeat.
TEST(FlightLogReader, ALeapSecondIsASecondOfItsOwn) {
    const auto read = read_all(small_log({"2026-12-31, 23:59:59, 2300, 3, -15", "2026-12-31, 23:59:60, 2310, 3, -15",
                                          "2027-01-01, 00:00:00, 2320, 3, -15", "2027-01-01, 00:00:01, 2330, 3, -15"}));
    ASSERT_EQ(read.rows.size(), 4u);
    EXPECT_TRUE(read.problems.empty()) << read.problems[0];
    EXPECT_EQ(read.tally.repeated, 0u);
    for (size_t i = 1; i < read.rows.size(); ++i) {
        EXPECT_GT(read.rows[i].time, read.rows[i - 1].time) << "row " << i;
        EXPECT_EQ(read.rows[i][LogField::Rpm], 2300 + 10.0 * double(i));
    }
    EXPECT_EQ(read.rows[3].time - read.rows[0].time, 2.0);
}

// The reader takes the log in large blocks: rows cut by a block's end, a
// line longer than a block, and a last line without a line end read as
// any others, with their line numbers.
TEST(FlightLogReader, LongLinesAndRowsAcrossBlocksReadWhole) {
    std::vector<std::string> rows;
    for (int i = 0; i < 3000; ++i) {
        char row[96];
        std::snprintf(row, sizeof row, "2026-05-14, %02d:%02d:%02d, %4d,  %d,   -15", 9 + i / 3600, i / 60 % 60, i % 60,
                      2000 + i % 500, i % 7);
        rows.push_back(row);
        if (i == 1000) rows.push_back("# " + std::string(200 * 1024, 'x'));  // longer than a block
    }
    std::string text = small_log(rows);
    text.pop_back();  // the last row has no line end
    text += "\n2026-05-14, 09:50:00, 3, 0, 0\r\n2026-05-14, 09:50:01, 33, ";
    const auto read = read_all(text);
    ASSERT_EQ(read.rows.size(), 3001u);
    ASSERT_EQ(read.problems.size(), 1u);
    EXPECT_EQ(read.problems[0], "log.csv:3006: the last line is cut short (4 of 5 fields): skipped");
    for (int i = 0; i < 3000; ++i) {
        const auto& row = read.rows[i];
        ASSERT_EQ(row.line, static_cast<uint64_t>(4 + i + (i > 1000))) << i;
        ASSERT_EQ(row[LogField::Rpm], 2000 + i % 500) << i;
        ASSERT_EQ(row[LogField::Pitch], i % 7) << i;
    }
    EXPECT_EQ(read.rows[3000][LogField::Rpm], 3);
}

TEST(FlightLogReader, RowsAcrossMidnightGoOnInTime) {
    // With a date the next day is placed by it; without one, a time that
    // falls back by more than half a day is after midnight.
    const auto dated = read_all(small_log({"2026-05-14, 23:59:59, 2300, 3, -15", "2026-05-15, 00:00:01, 2300, 3, -15"}));
    ASSERT_EQ(dated.rows.size(), 2u);
    EXPECT_EQ(dated.rows[1].time - dated.rows[0].time, 2.0);
    const auto undated = read_all(small_log({"23:59:59, 2300, 3, -15", "00:00:00, 2300, 3, -15"}, "Lcl Time, E1 RPM, Pitch, Roll"));
    ASSERT_EQ(undated.rows.size(), 2u);
    EXPECT_EQ(undated.rows[1].time - undated.rows[0].time, 1.0);
}

TEST(FlightLogReader, HoursWithoutARowAreNotFlown) {
    // A day's second flight in the same log: the replay does not fly the
    // afternoon on the ground in between.
    const auto read = read_all(small_log({
        "2026-05-14, 09:00:00, 2300, 3, -15",
        "2026-05-14, 09:00:30, 2300, 3, -15",
        "2026-05-14, 14:30:00, 0, 0, 0",
        "2026-05-14, 14:30:01, 0, 0, 0",
    }));
    ASSERT_EQ(read.rows.size(), 4u);
    EXPECT_EQ(read.rows[1].time - read.rows[0].time, 30.0);  // held, but flown
    EXPECT_EQ(read.rows[2].time - read.rows[1].time, 1.0);
    EXPECT_EQ(read.rows[3].time - read.rows[2].time, 1.0);
    EXPECT_EQ(read.problems, (std::vector<std::string>{
                                 "log.csv:5: column 2 (Lcl Time): no data for 30 s after 09:00:00: the values before are held across the gap",
                                 "log.csv:6: column 2 (Lcl Time): no data for 5 h 29 min after 09:00:30: the replay goes on at this row, "
                                 "the time between is not flown"}));
}

// ---------------------------------------------------------------- between rows

struct Flight {
    std::istringstream in;
    flight::FlightLogReader reader;
    flight::RecordedFlight flight;
    explicit Flight(const std::string& text) : in(text), reader(in, "log.csv"), flight(reader) {}
    flight::LogRow at(double seconds) {
        flight::LogRow values;
        EXPECT_TRUE(flight.values_at(seconds, values)) << seconds;
        return values;
    }
};

TEST(RecordedFlight, ValuesRunStraightFromRowToRowAndFrequenciesStep) {
    Flight f(small_log(
        {
            "2026-05-14, 09:00:00, 1000, 0, 170, 120.550",
            "2026-05-14, 09:00:01, 2000, 4, -170, 121.800",
            // 09:00:02 is missing: the line runs on to the row after.
            "2026-05-14, 09:00:03, 2400, 8, -170, 121.800",
            "2026-05-14, 09:00:03, 2600, 8, -170, 121.800",  // the same second again: the later row stands
            "2026-05-14, 09:00:30, 1000, 0, 0, 121.800",     // nothing for 27 s
        },
        "Lcl Date, Lcl Time, E1 RPM, Pitch, Roll, COM1"));
    flight::LogRow v = f.at(0.5);
    EXPECT_DOUBLE_EQ(v[LogField::Rpm], 1500);
    EXPECT_DOUBLE_EQ(v[LogField::Pitch], 2);
    EXPECT_NEAR(std::fabs(v[LogField::Roll]), 180, 1e-9);  // across the wings-inverted end, not through 0
    EXPECT_DOUBLE_EQ(v[LogField::Com1], 120.550);
    EXPECT_EQ(v.line, 4u);

    v = f.at(2.0);
    EXPECT_DOUBLE_EQ(v[LogField::Rpm], 2300);  // half way from 2000 to the repeated second's 2600
    EXPECT_DOUBLE_EQ(v[LogField::Com1], 121.800);

    v = f.at(10.0);
    EXPECT_DOUBLE_EQ(v[LogField::Rpm], 2600);  // held across the long gap
    EXPECT_EQ(v.line, 7u);  // the later row of the repeated second

    EXPECT_DOUBLE_EQ(f.at(30.0)[LogField::Rpm], 1000);
    flight::LogRow beyond;
    EXPECT_FALSE(f.flight.values_at(30.0 + 1.0 / 18, beyond));
    EXPECT_EQ(f.reader.tally().repeated, 1u);
    EXPECT_EQ(f.reader.tally().gaps, 2u);
}

}  // namespace
