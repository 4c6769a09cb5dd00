// The hour meter's data file on its own: reading files of every length, the
// bytes a save writes, and saves that fail or are cut short at every step.
#include <sys/wait.h>
#include <unistd.h>

#include "engine_fixture.h"
#include "hour_meter_file.h"

namespace {

using engine_test::file_bytes;
using engine_test::WorkDirectory;
using engine_test::words;
using engine_test::write_bytes;

using Reading = std::vector<int32_t>;

struct Loaded {
    bool opened;
    bool exact;
    Reading values;
};

Loaded load() {
    int32_t values[kHourMeterValueCount] = {7, 7, 7, 7, 7};
    bool exact = false;
    const bool opened = read_hour_meter_file(kStandardFileSteps, values, &exact);
    return {opened, exact, Reading(values, values + kHourMeterValueCount)};
}

TEST(HourMeterFile, ReadsFiveValuesAndMinusOneForWhatIsMissing) {
    const std::vector<uint8_t> full = words({1, -2, 0x12345678, INT32_MIN, 1079});
    struct Case {
        size_t length;  // bytes of `full` (and beyond) in the file
        Reading values;
        bool exact;
    };
    const Case cases[] = {
        {20, {1, -2, 0x12345678, INT32_MIN, 1079}, true},
        {0, {-1, -1, -1, -1, -1}, false},
        {3, {-1, -1, -1, -1, -1}, false},
        {4, {1, -1, -1, -1, -1}, false},
        {11, {1, -2, -1, -1, -1}, false},
        {19, {1, -2, 0x12345678, INT32_MIN, -1}, false},
        {21, {1, -2, 0x12345678, INT32_MIN, 1079}, false},
        {40, {1, -2, 0x12345678, INT32_MIN, 1079}, false},
    };
    for (const Case& c : cases) {
        WorkDirectory directory;
        std::vector<uint8_t> bytes(c.length, 0xEE);
        std::copy_n(full.begin(), std::min<size_t>(c.length, full.size()), bytes.begin());
        write_bytes(kHourMeterFileName, bytes);
        const Loaded loaded = load();
        EXPECT_TRUE(loaded.opened) << c.length;
        EXPECT_EQ(loaded.values, c.values) << c.length << " bytes";
        EXPECT_EQ(loaded.exact, c.exact) << c.length << " bytes";
    }
}

TEST(HourMeterFile, MissingFileIsNotOpenedAndLeavesTheValues) {
    WorkDirectory directory;
    const Loaded loaded = load();
    EXPECT_FALSE(loaded.opened);
    EXPECT_EQ(loaded.values, (Reading{7, 7, 7, 7, 7}));
}

TEST(HourMeterFile, SaveWritesTwentyLittleEndianBytesInPlaceOfTheOldFile) {
    WorkDirectory directory;
    write_bytes(kHourMeterFileName, std::vector<uint8_t>(33, 0xAB));
    const int32_t reading[] = {6, 54, 0, 59, -1};
    ASSERT_TRUE(write_hour_meter_file(kStandardFileSteps, reading));
    EXPECT_EQ(file_bytes(kHourMeterFileName),
              (std::vector<uint8_t>{6, 0, 0, 0, 54, 0, 0, 0, 0, 0, 0, 0, 59, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(std::filesystem::exists(kHourMeterTempFileName));
}

// ------------------------------------------------------------ file steps a test controls
//
// The steps count themselves; the one numbered `target` fails or ends the
// process there, as a crash would.

enum class Fault { Fail, Crash };

Fault fault = Fault::Fail;
int target = -1;
int step = 0;
size_t torn_bytes = 0;  // a crash in the write step gets this much onto the disk first

bool at_target() { return step++ == target; }

// A crash: no buffer is flushed, no file is closed tidily.
[[noreturn]] void crash() { _exit(0); }

FILE* open_step(const char* name, const char* mode) {
    if (at_target()) {
        if (fault == Fault::Crash) crash();
        return nullptr;
    }
    return fopen(name, mode);
}
size_t read_step(void* buffer, size_t size, size_t count, FILE* file) { return fread(buffer, size, count, file); }
int error_step(FILE* file) { return ferror(file); }
size_t write_step(const void* buffer, size_t size, size_t count, FILE* file) {
    if (at_target()) {
        if (fault == Fault::Crash) {
            fwrite(buffer, 1, std::min(torn_bytes, size * count), file);
            fflush(file);
            crash();
        }
        return count / 2;  // a short write, as on a full disk
    }
    return fwrite(buffer, size, count, file);
}
int close_step(FILE* file) {
    if (at_target()) {
        if (fault == Fault::Crash) crash();
        fclose(file);
        return EOF;  // the buffered bytes could not be written
    }
    return fclose(file);
}
BOOL WINAPI move_step(LPCSTR existing, LPCSTR replacement, DWORD flags) {
    if (at_target()) {
        if (fault == Fault::Crash) crash();
        return FALSE;
    }
    const BOOL moved = MoveFileExA(existing, replacement, flags);
    // A crash just after the move: the new file must already be in place.
    if (fault == Fault::Crash && step++ == target) crash();
    return moved;
}
BOOL WINAPI remove_step(LPCSTR name) { return DeleteFileA(name); }

const HOUR_METER_FILE_STEPS kCountedSteps = {
    .open = open_step,
    .read = read_step,
    .error = error_step,
    .write = write_step,
    .close = close_step,
    .move = move_step,
    .remove = remove_step,
};

constexpr int kMoveStep = 3;  // open, write, close, then the move
const int32_t kOld[] = {0, 6, 12, 18, 540};
const int32_t kNew[] = {0, 6, 12, 24, 558};

TEST(HourMeterFile, SaveThatFailsAtAnyStepLeavesTheOldFileAndNoTemporaryFile) {
    for (int failing = 0; failing <= kMoveStep; ++failing) {
        WorkDirectory directory;
        ASSERT_TRUE(write_hour_meter_file(kStandardFileSteps, kOld));
        const std::vector<uint8_t> old_bytes = file_bytes(kHourMeterFileName);
        fault = Fault::Fail;
        target = failing;
        step = 0;
        EXPECT_FALSE(write_hour_meter_file(kCountedSteps, kNew)) << "failing step " << failing;
        EXPECT_EQ(file_bytes(kHourMeterFileName), old_bytes) << "failing step " << failing;
        EXPECT_FALSE(std::filesystem::exists(kHourMeterTempFileName)) << "failing step " << failing;
    }
    target = -1;
}

// Runs a save in a child process that dies at step `at` (after `torn`
// bytes of the write, when it dies there); true when the save finished.
bool save_crashing_at(int at, size_t torn) {
    const pid_t child = fork();
    if (child == 0) {
        fault = Fault::Crash;
        target = at;
        step = 0;
        torn_bytes = torn;
        write_hour_meter_file(kCountedSteps, kNew);
        _exit(1);  // got through without reaching the crash
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(HourMeterFile, SaveCutShortAtAnyStepLeavesTheOldReadingOrTheNewOne) {
    struct Crash {
        int at;
        size_t torn;
        bool new_reading;
    };
    std::vector<Crash> crashes = {{0, 0, false}, {2, 0, false}, {3, 0, false}, {4, 0, true}};
    for (size_t torn = 0; torn <= kHourMeterFileBytes; ++torn) crashes.push_back({1, torn, false});
    for (const Crash& c : crashes) {
        WorkDirectory directory;
        ASSERT_TRUE(write_hour_meter_file(kStandardFileSteps, kOld));
        ASSERT_FALSE(save_crashing_at(c.at, c.torn)) << "the save must die at step " << c.at;
        const Loaded loaded = load();
        const Reading expected = c.new_reading ? Reading(kNew, kNew + 5) : Reading(kOld, kOld + 5);
        EXPECT_TRUE(loaded.opened);
        EXPECT_EQ(loaded.values, expected) << "crash at step " << c.at << " after " << c.torn << " bytes";
        EXPECT_TRUE(loaded.exact);
        // Whatever the crash left behind, the next save goes through.
        ASSERT_TRUE(write_hour_meter_file(kStandardFileSteps, kNew));
        EXPECT_EQ(load().values, Reading(kNew, kNew + 5));
    }
    WorkDirectory directory;
    EXPECT_TRUE(save_crashing_at(5, 0)) << "a save has exactly five places to die";
}

}  // namespace
