// The settings store's file when things go wrong: a save cut short at every
// step by a crash, a save that fails, a store file that cannot be read, and
// the store file's text read and written on its own.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/native_files.h"
#include "platform/registry_file.h"
#include "radio_panel.h"

namespace {

using radios::kKey;

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

registry_file::Store parsed(const std::string& text) {
    registry_file::Store store;
    registry_file::ParseError error{};
    EXPECT_TRUE(registry_file::parse(text, store, error)) << "line " << error.line << ": " << error.what << "\n" << text;
    return store;
}

std::string faults_since(uint64_t first) {
    std::string text;
    for (uint64_t i = first; i < platform_state_fault_count(); ++i) text += std::string(platform_state_fault(i)) + "\n";
    return text;
}

// ------------------------------------------------------------ save steps a test controls
//
// The steps count themselves; the one numbered `target` ends the process
// there, as a crash would (after `torn` bytes when it is the write), or fails
// with `failure` when that is set.

int target = -1;
int step = 0;
size_t torn = 0;
int failure = 0;

bool at_target() { return step++ == target; }
bool fails_here() {
    if (!at_target()) return false;
    if (failure == 0) _exit(0);
    errno = failure;
    return true;
}

int open_step(const char* path) {
    if (fails_here()) return -1;
    return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}
long write_step(int fd, const void* data, size_t size) {
    if (at_target()) {
        if (failure != 0) {
            errno = failure;
            return -1;
        }
        if (::write(fd, data, std::min(torn, size)) < 0) _exit(2);
        _exit(0);
    }
    return ::write(fd, data, size);
}
int sync_step(int fd) { return fails_here() ? -1 : ::fsync(fd); }
int close_step(int fd) {
    const bool fail = fails_here();
    ::close(fd);
    return fail ? -1 : 0;
}
int rename_step(const char* from, const char* to) {
    if (fails_here()) return -1;
    const int renamed = std::rename(from, to);
    if (failure == 0 && at_target()) _exit(0);  // just after: the new store must be in place
    return renamed;
}
const platform_registry_save_steps kCountedSteps = {
    .open = open_step,
    .write = write_step,
    .sync = sync_step,
    .close = close_step,
    .rename = rename_step,
};
constexpr int kSaveSteps = 6;  // open, write, sync, close, rename, just after the rename

class StoreSave : public radios::RadioPanel {
protected:
    std::filesystem::path store() const { return platform_registry_store_path(); }

    // A store of two keys with a few values, and the change a save makes to
    // it: a long value that wraps over several lines.
    void seed() {
        ASSERT_TRUE(platform_registry_set_value(kKey, radios::kNavCom, REG_BINARY, "\x00\x08\x00\x00\x00\x80\x11\x00", 8));
        ASSERT_TRUE(platform_registry_set_value("SOFTWARE\\Other", "n", REG_DWORD, "\x10\x00\x00\x00", 4));
    }
    static std::vector<uint8_t> new_value() {
        std::vector<uint8_t> bytes(300);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
        return bytes;
    }
    bool save_new_value() {
        const std::vector<uint8_t> bytes = new_value();
        return platform_registry_set_value(kKey, radios::kNavAdf, REG_BINARY, bytes.data(), bytes.size());
    }
};

TEST_F(StoreSave, SaveCutShortAtAnyStepLeavesTheOldStoreOrTheNewOne) {
    seed();
    const std::string old_text = file_text(store());
    ASSERT_TRUE(save_new_value());
    const registry_file::Store new_store = parsed(file_text(store()));
    const registry_file::Store old_store = parsed(old_text);
    ASSERT_NE(new_store, old_store);

    struct Crash {
        int at;
        size_t torn;
        bool new_store;
    };
    std::vector<Crash> crashes = {{0, 0, false}, {2, 0, false}, {3, 0, false}, {4, 0, false}, {5, 0, true}};
    for (size_t bytes : {size_t(0), size_t(1), size_t(100), new_store.keys.size() * 40, size_t(1000)}) {
        crashes.push_back({1, bytes, false});
    }
    for (const Crash& c : crashes) {
        std::ofstream(store(), std::ios::binary | std::ios::trunc) << old_text;
        const pid_t child = fork();
        if (child == 0) {
            target = c.at;
            step = 0;
            torn = c.torn;
            failure = 0;
            platform_registry_set_save_steps(&kCountedSteps);
            save_new_value();
            _exit(1);  // got through without reaching the crash
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save must die at step " << c.at;
        EXPECT_EQ(parsed(file_text(store())), c.new_store ? new_store : old_store)
            << "crash at step " << c.at << " after " << c.torn << " bytes";

        // The next host on the directory clears what the crash left, and
        // its saves go through.
        platform_remove_leftover_temporary_files();
        for (const auto& entry : std::filesystem::directory_iterator(state)) {
            EXPECT_EQ(entry.path().filename(), "registry.reg") << "crash at step " << c.at;
        }
        ASSERT_TRUE(save_new_value());
        EXPECT_EQ(parsed(file_text(store())), new_store);
    }

    const pid_t child = fork();
    if (child == 0) {
        target = kSaveSteps;
        step = 0;
        platform_registry_set_save_steps(&kCountedSteps);
        save_new_value();
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "a save has exactly six places to die";
}

TEST_F(StoreSave, FailedSaveKeepsTheOldStoreAndIsReportedWithTheFileAndTheReason) {
    seed();
    const std::string old_text = file_text(store());
    struct Case {
        int at;
        int error;
        const char* reason;
    };
    const Case cases[] = {
        {0, EACCES, "Permission denied"},
        {1, ENOSPC, "No space left on device"},
        {2, EIO, "Input/output error"},
        {3, EDQUOT, "Disk quota exceeded"},
        {4, EBUSY, "Device or resource busy"},
    };
    for (const Case& c : cases) {
        const uint64_t faults = platform_state_fault_count();
        target = c.at;
        step = 0;
        failure = c.error;
        platform_registry_set_save_steps(&kCountedSteps);
        EXPECT_FALSE(save_new_value()) << c.reason;
        platform_registry_set_save_steps(nullptr);
        EXPECT_EQ(file_text(store()), old_text) << c.reason;
        uint32_t type = 0;
        size_t size = 0;
        EXPECT_FALSE(platform_registry_get_value(kKey, radios::kNavAdf, &type, nullptr, &size))
            << "the value that was not saved is not there either: " << c.reason;
        const std::string reported = faults_since(faults);
        EXPECT_NE(reported.find(store().string()), std::string::npos) << reported;
        EXPECT_NE(reported.find(c.reason), std::string::npos) << reported;
        for (const auto& entry : std::filesystem::directory_iterator(state)) {
            EXPECT_EQ(entry.path().filename(), "registry.reg") << c.reason;
        }
    }
    failure = 0;
}

TEST_F(StoreSave, StoreThatCannotBeReadIsNeverSavedOverAndIsReported) {
    // A directory in the store's place: there, but not readable as a store.
    std::filesystem::create_directory(store());
    const uint64_t faults = platform_state_fault_count();
    host::Gauge& radio = start("morvane");
    EXPECT_FALSE(radio.failed);
    panel->kill_all();
    EXPECT_TRUE(std::filesystem::is_directory(store()));
    const std::string reported = faults_since(faults);
    EXPECT_NE(reported.find(store().string() + ": cannot read the settings store"), std::string::npos) << reported;
    std::filesystem::remove(store());
}

// Two benches saving into one state directory at once: each save has a
// temporary file of its own, so the store always reads as a whole store.
TEST_F(StoreSave, TwoProcessesSavingIntoOneStoreNeverLeaveAHalfWrittenFile) {
    seed();
    pid_t savers[2];
    for (int i = 0; i < 2; ++i) {
        savers[i] = fork();
        if (savers[i] == 0) {
            std::vector<uint8_t> bytes = new_value();
            for (int n = 0; n < 150; ++n) {
                bytes[0] = static_cast<uint8_t>(n);
                platform_registry_set_value(kKey, i == 0 ? "first" : "second", REG_BINARY, bytes.data(), bytes.size());
            }
            _exit(0);
        }
    }
    int damaged = 0;
    int polls = 0;
    for (bool running = true; running; ++polls) {
        registry_file::Store read;
        registry_file::ParseError error{};
        damaged += !registry_file::parse(file_text(store()), read, error) || read.keys.size() < 2;
        running = waitpid(savers[0], nullptr, WNOHANG) == 0 || waitpid(savers[1], nullptr, WNOHANG) == 0;
    }
    waitpid(savers[0], nullptr, 0);
    waitpid(savers[1], nullptr, 0);
    EXPECT_EQ(damaged, 0) << "in " << polls << " reads";
    for (const auto& entry : std::filesystem::directory_iterator(state)) {
        EXPECT_EQ(entry.path().filename(), "registry.reg");
    }
}

// ------------------------------------------------------------ the file's text on its own

TEST(StoreFile, FormattedStoreReadsBackAsTheSameStore) {
    registry_file::Store store;
    store.keys.push_back({"SOFTWARE\\WEXA",
                          {{"WXRAD001", REG_BINARY, {0, 8, 0, 0, 0, 0x80, 0x11, 0}},
                           {"", REG_SZ, {'x', 0}},
                           {"quote\"and\\slash", REG_DWORD, {1, 2, 3, 4}},
                           {"odd dword", REG_DWORD, {1, 2}},
                           {"empty", REG_BINARY, {}},
                           {"long", 7, std::vector<uint8_t>(200, 0xA5)}}});
    store.keys.push_back({"", {{"root", REG_BINARY, {1}}}});
    store.keys.push_back({"SOFTWARE\\WEXA\\below", {}});
    const std::string text = registry_file::format(store);
    EXPECT_EQ(text.rfind("REGEDIT4\r\n", 0), 0u);
    EXPECT_EQ(parsed(text), store);
}

// A value named again in its key, in any case, replaces the earlier one in
// its place; keys met twice gather their values, whatever their order.
TEST(StoreFile, AValueNamedAgainReplacesTheEarlierOneInItsPlace) {
    std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\WEXA]\r\n";
    for (int i = 0; i < 2000; ++i) text += "\"v" + std::to_string(i) + "\"=hex:01\r\n";
    text += "\"V7\"=hex:07\r\n\"v1999\"=hex:ff\r\n";
    text += "[HKEY_CURRENT_USER\\Other]\r\n\"a\"=hex:0a\r\n";
    text += "[hkey_current_user\\software\\wexa]\r\n\"new\"=hex:02\r\n\"v0\"=hex:00\r\n";
    const registry_file::Store store = parsed(text);
    ASSERT_EQ(store.keys.size(), 2u);
    const auto& values = store.keys[0].values;
    ASSERT_EQ(values.size(), 2001u) << "one value per name, without case";
    EXPECT_EQ(values[0].data, std::vector<uint8_t>{0x00});
    EXPECT_EQ(values[7].data, std::vector<uint8_t>{0x07});
    EXPECT_EQ(values[7].name, "V7") << "the later name is kept with its value";
    EXPECT_EQ(values[1999].data, std::vector<uint8_t>{0xFF});
    EXPECT_EQ(values[2000].name, "new");
    EXPECT_EQ(store.keys[1].values.size(), 1u);
}

TEST(StoreFile, BadTextIsRefusedWithItsLine) {
    struct Case {
        const char* text;
        int line;
    };
    const Case cases[] = {
        {"garbage\n", 1},
        {"REGEDIT4\n\n\"v\"=hex:00\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=hex:0g\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=hex(zz):00\n", 3},
        {"REGEDIT4\n[HKEY_CURRENT_USERS]\n", 2},
    };
    for (const Case& c : cases) {
        registry_file::Store store;
        registry_file::ParseError error{};
        EXPECT_FALSE(registry_file::parse(c.text, store, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_FALSE(error.what.empty());
    }
}

}  // namespace
