// The tachometer's hour meter through the real host: counting, the drums and
// their carries, and the data file "KALVODER.DAT" in the current directory.
//
// The drum callbacks run inside the elements update, before the gauge reads
// the clock and the engine state for the update: each evaluation sees what
// was set before the previous cycle. The tables below are written with that
// one-cycle lag in mind.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include "engine_fixture.h"
#include "platform/native.h"
#include "platform/native_files.h"

namespace {

using engine_test::file_bytes;
using engine_test::gauge_file;
using engine_test::PanelTest;
using engine_test::values_of;
using engine_test::words;
using engine_test::write_bytes;

constexpr const char* kDataFile = "KALVODER.DAT";
// The digit strip (221 rows) travels behind its 20-row window.
constexpr double kDrumTravel = 221 - 20;

// A reading in the file's order: thousands, hundreds, tens, units, ticks.
using Reading = std::vector<int32_t>;

class HourMeter : public PanelTest {
protected:
    host::Gauge* tachometer = nullptr;

    // Puts the tachometer on the panel, with a data file of these bytes
    // already there (none when `file` is null).
    void start_with(const std::vector<uint8_t>* file) {
        if (file != nullptr) write_bytes(kDataFile, *file);
        tachometer = &panel.add_gauge(gauge_file("kalvoder"));
        panel.start();
        ASSERT_EQ(tachometer->elements.size(), 7u);
    }
    void start_with(const Reading& reading) {
        const std::vector<uint8_t> bytes = words(reading);
        start_with(&bytes);
    }

    void fly(double clock_second, double engine_state, int cycles) {
        set(host::kVarClockSecond, clock_second);
        set(host::kVarEngineState, engine_state);
        panel.run(cycles);
    }
    // Engine stopped and started again at clock second 0: from the next
    // cycle on, every cycle counts one tick.
    void start_counting() {
        fly(0, 0, 1);
        fly(0, 1, 1);
    }

    // What the drums show, as a reading: drum i of the dial's children.
    Reading shown() const {
        auto drum = [&](int element, double turn) {
            return static_cast<int32_t>(std::lround(tachometer->elements.at(element).offset_y / kDrumTravel * turn));
        };
        return {drum(5, 60), drum(4, 60), drum(3, 60), drum(2, 60), drum(1, 1080)};
    }
    Reading in_file() const { return values_of(file_bytes(kDataFile)); }
};

// Temporary files a save left in the current directory.
size_t temporary_files() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        count += entry.path().extension() == ".TMP";
    }
    return count;
}

// State faults the platform reported since `first`, as one text.
std::string faults_since(uint64_t first) {
    std::string text;
    for (uint64_t i = first; i < platform_state_fault_count(); ++i) text += std::string(platform_state_fault(i)) + "\n";
    return text;
}

TEST_F(HourMeter, NewMeterFileHolds00001Hours) {
    const uint64_t moves = platform_file_moves();
    start_with(nullptr);
    EXPECT_EQ(file_bytes(kDataFile), words({0, 0, 0, 0, 108}));
    EXPECT_EQ(platform_file_moves(), moves + 1) << "created through a temporary file";
    EXPECT_EQ(temporary_files(), 0u);
    panel.cycle();
    EXPECT_EQ(shown(), (Reading{0, 0, 0, 0, 108}));
}

TEST_F(HourMeter, CountsOnlyDuringTheSecondTheEngineWasLastSeenStopped) {
    start_with(nullptr);
    struct Leg {
        double clock, state;
        int cycles;
        int32_t ticks;  // after the leg
        const char* what;
    };
    const Leg legs[] = {
        {17, 0, 3, 108, "stopped: nothing counts, the stop latch follows the clock"},
        {17, 1, 5, 112, "started at 17: counts from the second evaluation on"},
        {18, 1, 4, 113, "one lagging evaluation at 17, then nothing at 18"},
        {17.9, 1, 3, 115, "17.9 cuts to 17"},
        {40, 0, 3, 116, "stopped at 40"},
        {40, 1, 3, 118, "restarted: 40 is now the counting second"},
        {17, 1, 3, 119, "17 no longer counts"},
        {40, -1, 3, 119, "a negative state is neither stopped nor running"},
        {40, 0.5, 3, 121, "any state above 0 runs"},
    };
    for (const Leg& leg : legs) {
        fly(leg.clock, leg.state, leg.cycles);
        EXPECT_EQ(shown()[4], leg.ticks) << leg.what;
    }
}

TEST_F(HourMeter, UnitsDrumRollsOverWithTheTenthsDrum) {
    start_with(Reading{0, 0, 0, 5, 971});
    start_counting();
    int32_t units = 5;
    for (int32_t tick = 972; tick <= 1080; ++tick) {
        panel.cycle();
        // Above 972, every count divisible by 18 moves the units a sixth of
        // a digit: 990, 1008, 1026, 1044, 1062, 1080.
        if (tick > 972 && tick % 18 == 0) ++units;
        ASSERT_EQ(shown(), (Reading{0, 0, 0, units, tick % 1080})) << "tick " << tick;
    }
    EXPECT_EQ(units, 11);
}

// One counting evaluation from each reading; each case flies its own panel
// in its own directory, and kill leaves the reading in the file.
TEST(HourMeterCarries, CarriesRunThroughEveryDrumInOneStep) {
    struct Case {
        Reading before, after;
    };
    const Case cases[] = {
        {{0, 0, 0, 59, 1079}, {0, 0, 6, 0, 0}},
        {{0, 0, 54, 59, 1079}, {0, 6, 0, 0, 0}},
        {{0, 54, 54, 59, 1079}, {6, 0, 0, 0, 0}},
        {{54, 54, 54, 59, 1079}, {0, 0, 0, 0, 0}},   // 9999.9 rolls over to 0000.0
        {{0, 0, 0, 61, 1079}, {0, 0, 0, 62, 0}},     // out of range: never carries
        {{0, 0, 0, 5, 1085}, {0, 0, 0, 5, 1086}},    // past an hour: never resets
        {{-1, -1, -1, -1, -1}, {-1, -1, -1, -1, 0}},  // a short file's -1 counts up
    };
    for (const Case& c : cases) {
        engine_test::WorkDirectory directory;
        flight::AircraftPanel flight{flight::PanelOptions{.aircraft_dynamics = false}};
        write_bytes(kDataFile, words(c.before));
        flight.add_gauge(gauge_file("kalvoder"));
        flight.start();
        flight.variables().set_number(host::kVarEngineState, 0);
        flight.cycle();
        flight.variables().set_number(host::kVarEngineState, 1);
        flight.run(2);  // one evaluation latches, the next counts
        flight.kill_all();
        EXPECT_EQ(values_of(file_bytes(kDataFile)), c.after) << "from " << ::testing::PrintToString(c.before);
    }
}

TEST_F(HourMeter, AFullTenthAfter9999_9Reads0000_0) {
    start_with(Reading{54, 54, 54, 54, 972});
    start_counting();
    panel.run(107);
    EXPECT_EQ(shown(), (Reading{54, 54, 54, 59, 1079}));
    panel.cycle();
    EXPECT_EQ(shown(), (Reading{0, 0, 0, 0, 0}));
    EXPECT_EQ(in_file(), (Reading{0, 0, 0, 0, 0}));
}

TEST_F(HourMeter, ShortFileReadsMinusOneAndIsNotSavedUntilTheCountReachesZero) {
    std::vector<uint8_t> short_file = words({1, 2});
    short_file.push_back(7);  // part of a third value
    start_with(&short_file);
    panel.run(20);
    EXPECT_EQ(file_bytes(kDataFile), short_file) << "-1 ticks are not saved";
    start_counting();
    EXPECT_EQ(file_bytes(kDataFile), short_file);
    panel.cycle();  // -1 counts to 0
    EXPECT_EQ(file_bytes(kDataFile), words({1, 2, -1, -1, 0}));
}

TEST_F(HourMeter, LongerFileIsReadForItsFirst20BytesAndCutBackAtTheNextSave) {
    std::vector<uint8_t> long_file = words({1, 2, 3, 4, 108, 99});
    start_with(&long_file);
    panel.cycle();
    EXPECT_EQ(shown(), (Reading{1, 2, 3, 4, 108}));
    EXPECT_EQ(file_bytes(kDataFile), words({1, 2, 3, 4, 108}));
}

TEST_F(HourMeter, WritesOnlyWhenTheReadingChanges) {
    start_with(nullptr);
    const std::vector<uint8_t> created = file_bytes(kDataFile);
    uint64_t moves = platform_file_moves();
    fly(17, 0, 18 * 60);  // a minute with the engine stopped
    EXPECT_EQ(platform_file_moves(), moves) << "an unchanged reading is not written again";
    EXPECT_EQ(file_bytes(kDataFile), created);

    // A minute of running from second 18 on: the 18 evaluations at second
    // 17 count 108 -> 126; 114, 120 and 126 are saved.
    fly(18, 1, 18);
    moves = platform_file_moves();
    for (int second = 19; second < 60 + 18; ++second) fly(second % 60, 1, 18);
    fly(18, 1, 1);  // the last evaluation at 17 comes one cycle late
    EXPECT_EQ(platform_file_moves(), moves + 3);
    EXPECT_EQ(in_file(), (Reading{0, 0, 0, 0, 126}));
}

TEST_F(HourMeter, KillSavesTicksCountedSinceTheLastSave) {
    start_with(nullptr);
    start_counting();
    panel.cycle();  // 109: not divisible by 6, so the update does not save it
    EXPECT_EQ(in_file(), (Reading{0, 0, 0, 0, 108}));
    panel.kill_all();
    EXPECT_EQ(in_file(), (Reading{0, 0, 0, 0, 109}));
}

TEST_F(HourMeter, WorksOnWhenTheFileCanBeNeitherReadNorCreated) {
    std::filesystem::create_directory(kDataFile);  // in the way of every file operation
    start_with(nullptr);
    EXPECT_FALSE(tachometer->failed);
    panel.cycle();
    EXPECT_EQ(shown(), (Reading{0, 0, 0, 0, 108}));
    start_counting();
    panel.run(10);
    EXPECT_EQ(shown(), (Reading{0, 0, 0, 0, 118}));
    panel.kill_all();
    EXPECT_TRUE(std::filesystem::is_directory(kDataFile));
    EXPECT_EQ(temporary_files(), 0u) << "a failed save leaves no temporary file";
}

TEST_F(HourMeter, FailedSaveLeavesTheOldFileIsReportedOnceAndTheNextSaveGoesThrough) {
    start_with(nullptr);
    struct stat before{};
    ASSERT_EQ(stat(kDataFile, &before), 0);
    const uint64_t faults = platform_state_fault_count();
    platform_files_fail("KAL*.TMP", PLATFORM_FILE_WRITE, ENOSPC);  // a full disk
    start_counting();
    panel.run(12);  // 114 and 120: two saves that fail
    EXPECT_EQ(shown()[4], 120);
    struct stat after{};
    ASSERT_EQ(stat(kDataFile, &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the old file is untouched";
    EXPECT_EQ(in_file(), (Reading{0, 0, 0, 0, 108}));
    EXPECT_EQ(temporary_files(), 0u);
    EXPECT_EQ(platform_state_fault_count(), faults + 1) << faults_since(faults);
    EXPECT_NE(faults_since(faults).find("No space left on device"), std::string::npos) << faults_since(faults);

    platform_files_reset_faults();
    panel.run(6);  // 126
    EXPECT_EQ(in_file(), (Reading{0, 0, 0, 0, 126}));
}

// 1234.5 hours: a record worth keeping.
const Reading kStoredReading = {6, 12, 18, 24, 540};

TEST(HourMeterKeepsItsRecord, AFileThatCannotBeReadIsNeverWrittenOver) {
    struct Case {
        uint32_t calls;
        int error;
        const char* reason;
    };
    const Case cases[] = {
        {PLATFORM_FILE_READ, EIO, "Input/output error"},
        {PLATFORM_FILE_OPEN_READ, EIO, "Input/output error"},
        {PLATFORM_FILE_OPEN_READ, EACCES, "Permission denied"},  // locked by someone else for a moment
    };
    for (const Case& c : cases) {
        engine_test::WorkDirectory directory;
        const std::vector<uint8_t> stored = words(kStoredReading);
        write_bytes(kDataFile, stored);
        const uint64_t faults = platform_state_fault_count();
        const uint64_t moves = platform_file_moves();
        platform_files_fail(kDataFile, c.calls, c.error);
        {
            flight::AircraftPanel flight{flight::PanelOptions{.aircraft_dynamics = false}};
            host::Gauge& tachometer = flight.add_gauge(gauge_file("kalvoder"));
            flight.start();
            EXPECT_FALSE(tachometer.failed);
            // Engine running for two simulated minutes, with saves due all the way.
            flight.variables().set_number(host::kVarEngineState, 0);
            flight.cycle();
            flight.variables().set_number(host::kVarEngineState, 1);
            flight.run(18 * 120);
            flight.kill_all();
        }
        platform_files_reset_faults();
        EXPECT_EQ(file_bytes(kDataFile), stored) << c.reason;
        EXPECT_EQ(platform_file_moves(), moves) << c.reason;
        EXPECT_EQ(temporary_files(), 0u);
        const std::string reported = faults_since(faults);
        EXPECT_NE(reported.find(directory.path().string() + "/KALVODER.DAT"), std::string::npos) << reported;
        EXPECT_NE(reported.find(c.reason), std::string::npos) << reported;

        // Without the fault the next flight shows the stored reading.
        flight::AircraftPanel next{flight::PanelOptions{.aircraft_dynamics = false}};
        next.add_gauge(gauge_file("kalvoder"));
        next.start();
        next.kill_all();
        EXPECT_EQ(values_of(file_bytes(kDataFile)), kStoredReading) << c.reason;
    }
}

TEST_F(HourMeter, StartsAt0000_1AndCountsWhileItsFileCannotBeRead) {
    write_bytes(kDataFile, words(kStoredReading));
    platform_files_fail(kDataFile, PLATFORM_FILE_READ, EIO);
    start_with(nullptr);
    platform_files_reset_faults();  // the fault passes; the record is still unknown to this flight
    start_counting();
    panel.run(12);
    EXPECT_EQ(shown(), (Reading{0, 0, 0, 0, 120}));
    panel.kill_all();
    EXPECT_EQ(in_file(), kStoredReading);
}

TEST_F(HourMeter, AFileDeletedDuringTheFlightIsWrittenAgain) {
    start_with(kStoredReading);
    set(host::kVarEngineState, 0);
    panel.run(3);
    const uint64_t moves = platform_file_moves();
    panel.run(18);
    EXPECT_EQ(platform_file_moves(), moves) << "with the file there and nothing changed, nothing is written";

    std::filesystem::remove(kDataFile);
    panel.cycle();  // 540 ticks: a save point
    EXPECT_EQ(in_file(), kStoredReading) << "the next save point writes it again";

    std::filesystem::remove(kDataFile);
    panel.kill_all();
    EXPECT_EQ(in_file(), kStoredReading) << "kill writes it again";
    EXPECT_EQ(temporary_files(), 0u);
}

}  // namespace
