// The hour meter's data file on its own: reading files of every length, the
// bytes a save writes, and saves that fail or are cut short at every step.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "engine_fixture.h"
#include "hour_meter_file.h"
#include "platform/native.h"
#include "platform/native_files.h"

namespace {

using engine_test::file_bytes;
using engine_test::WorkDirectory;
using engine_test::words;
using engine_test::write_bytes;

using Reading = std::vector<int32_t>;

struct Loaded {
    HourMeterFileState state;
    bool exact;
    Reading values;
};

Loaded load(const HOUR_METER_FILE_STEPS& steps = kStandardFileSteps) {
    int32_t values[kHourMeterValueCount] = {7, 7, 7, 7, 7};
    bool exact = false;
    const HourMeterFileState state = read_hour_meter_file(steps, values, &exact);
    return {state, exact, Reading(values, values + kHourMeterValueCount)};
}

// Temporary files a save made and left behind in the current directory.
std::vector<std::string> temporary_files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.substr(name.size() - 4) == ".TMP") names.push_back(name);
    }
    return names;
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
        EXPECT_EQ(loaded.state, HourMeterFileState::Read) << c.length;
        EXPECT_EQ(loaded.values, c.values) << c.length << " bytes";
        EXPECT_EQ(loaded.exact, c.exact) << c.length << " bytes";
    }
}

TEST(HourMeterFile, OnlyAFileTheSystemCannotFindIsMissing) {
    WorkDirectory directory;
    EXPECT_EQ(load().state, HourMeterFileState::Missing);
    EXPECT_TRUE(hour_meter_file_missing(kStandardFileSteps));
    write_bytes(kHourMeterFileName, words({1, 2, 3, 4, 5}));
    EXPECT_FALSE(hour_meter_file_missing(kStandardFileSteps));
    // A file that is there but will not open (locked, no access, an I/O
    // error) is a record we cannot see, not a missing one; nor is one whose
    // bytes cannot be read. Either way the values are left as they were.
    struct Case {
        uint32_t calls;
        int error;
    };
    const Case cases[] = {
        {PLATFORM_FILE_OPEN_READ, EACCES},
        {PLATFORM_FILE_OPEN_READ, EIO},
        {PLATFORM_FILE_READ, EIO},
    };
    for (const Case& c : cases) {
        platform_files_fail(kHourMeterFileName, c.calls, c.error);
        const Loaded loaded = load();
        EXPECT_EQ(loaded.state, HourMeterFileState::Unreadable) << c.calls << " " << c.error;
        EXPECT_EQ(loaded.values, (Reading{7, 7, 7, 7, 7}));
        EXPECT_FALSE(hour_meter_file_missing(kStandardFileSteps)) << c.calls << " " << c.error;
        platform_files_reset_faults();
    }
    EXPECT_EQ(load().values, (Reading{1, 2, 3, 4, 5}));
}

TEST(HourMeterFile, SaveWritesTwentyLittleEndianBytesInPlaceOfTheOldFile) {
    WorkDirectory directory;
    write_bytes(kHourMeterFileName, std::vector<uint8_t>(33, 0xAB));
    const int32_t reading[] = {6, 54, 0, 59, -1};
    ASSERT_TRUE(write_hour_meter_file(kStandardFileSteps, reading));
    EXPECT_EQ(file_bytes(kHourMeterFileName),
              (std::vector<uint8_t>{6, 0, 0, 0, 54, 0, 0, 0, 0, 0, 0, 0, 59, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(temporary_files().empty());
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

UINT WINAPI temp_name_step(LPCSTR directory, LPCSTR prefix, UINT unique, LPSTR name) {
    if (at_target()) {
        if (fault == Fault::Crash) crash();
        return 0;
    }
    return GetTempFileNameA(directory, prefix, unique, name);
}
FILE* open_step(const char* name, const char* mode) {
    if (at_target()) {
        if (fault == Fault::Crash) crash();
        errno = ENOSPC;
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
    .temp_name = temp_name_step,
    .move = move_step,
    .remove = remove_step,
};

constexpr int kMoveStep = 4;  // name, open, write, close, then the move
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
        EXPECT_TRUE(temporary_files().empty()) << "failing step " << failing;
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
    std::vector<Crash> crashes = {{0, 0, false}, {1, 0, false}, {3, 0, false}, {4, 0, false}, {5, 0, true}};
    for (size_t torn = 0; torn <= kHourMeterFileBytes; ++torn) crashes.push_back({2, torn, false});
    for (const Crash& c : crashes) {
        WorkDirectory directory;
        ASSERT_TRUE(write_hour_meter_file(kStandardFileSteps, kOld));
        ASSERT_FALSE(save_crashing_at(c.at, c.torn)) << "the save must die at step " << c.at;
        const Loaded loaded = load();
        const Reading expected = c.new_reading ? Reading(kNew, kNew + 5) : Reading(kOld, kOld + 5);
        EXPECT_EQ(loaded.state, HourMeterFileState::Read);
        EXPECT_EQ(loaded.values, expected) << "crash at step " << c.at << " after " << c.torn << " bytes";
        EXPECT_TRUE(loaded.exact);
        // What a crash leaves is cleared away by the next host that holds
        // the directory, and nothing else is touched.
        platform_remove_leftover_temporary_files();
        EXPECT_TRUE(temporary_files().empty()) << "crash at step " << c.at;
        EXPECT_EQ(load().values, expected);
        // Whatever the crash left behind, the next save goes through.
        ASSERT_TRUE(write_hour_meter_file(kStandardFileSteps, kNew));
        EXPECT_EQ(load().values, Reading(kNew, kNew + 5));
    }
    WorkDirectory directory;
    EXPECT_TRUE(save_crashing_at(6, 0)) << "a save has exactly six places to die";
}

}  // namespace

namespace {

// Two panels saving into one directory at once: each save has a temporary
// file of its own, so the data file always holds one whole reading.
TEST(HourMeterFile, TwoPanelsSavingIntoOneDirectoryNeverLeaveAHalfWrittenFile) {
    WorkDirectory directory;
    ASSERT_TRUE(write_hour_meter_file(kStandardFileSteps, kOld));
    pid_t savers[2];
    for (int i = 0; i < 2; ++i) {
        savers[i] = fork();
        if (savers[i] == 0) {
            for (int n = 0; n < 400; ++n) write_hour_meter_file(kStandardFileSteps, i == 0 ? kOld : kNew);
            _exit(0);
        }
    }
    int torn = 0;
    int polls = 0;
    for (bool running = true; running; ++polls) {
        const Loaded loaded = load();
        const bool whole = loaded.state == HourMeterFileState::Read && loaded.exact &&
                           (loaded.values == Reading(kOld, kOld + 5) || loaded.values == Reading(kNew, kNew + 5));
        torn += !whole;
        running = waitpid(savers[0], nullptr, WNOHANG) == 0 || waitpid(savers[1], nullptr, WNOHANG) == 0;
    }
    waitpid(savers[0], nullptr, 0);
    waitpid(savers[1], nullptr, 0);
    EXPECT_EQ(torn, 0) << "in " << polls << " reads";
    EXPECT_TRUE(temporary_files().empty());
}

}  // namespace
