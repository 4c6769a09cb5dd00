// The native stand-ins for MoveFileExA and DeleteFileA, held to what Windows
// does: a replacing move swaps the name over in one step (the new file keeps
// its identity, a reader of the old one keeps reading it), a plain move never
// overwrites, and neither call touches a directory in the way. And a gauge's
// own fopen to write, on its way to the C library.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "engine_fixture.h"
#include "platform/native.h"
#include "platform/native_files.h"
#include "platform/win32.h"

namespace {

using engine_test::file_bytes;
using engine_test::WorkDirectory;
using engine_test::write_bytes;

const std::vector<uint8_t> kOldBytes = {'o', 'l', 'd'};
const std::vector<uint8_t> kNewBytes = {'n', 'e', 'w', '!'};

ino_t inode(const char* path) {
    struct stat s{};
    return stat(path, &s) == 0 ? s.st_ino : 0;
}

TEST(FileMove, ReplacingMoveSwapsTheNameOverInOneStep) {
    WorkDirectory directory;
    write_bytes("target", kOldBytes);
    write_bytes("fresh", kNewBytes);
    const int reader = open("target", O_RDONLY);
    ASSERT_GE(reader, 0);
    const uint64_t moves = platform_file_moves();

    for (DWORD flags : {DWORD(MOVEFILE_REPLACE_EXISTING), DWORD(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)}) {
        const ino_t fresh = inode("fresh");
        ASSERT_TRUE(MoveFileExA("fresh", "target", flags)) << flags;
        EXPECT_EQ(file_bytes("target"), kNewBytes);
        EXPECT_EQ(inode("target"), fresh) << "renamed, not copied";
        EXPECT_FALSE(std::filesystem::exists("fresh"));
        write_bytes("fresh", kNewBytes);
    }
    EXPECT_EQ(platform_file_moves(), moves + 2);

    char seen[8] = {};
    EXPECT_EQ(read(reader, seen, sizeof seen), 3) << "a reader of the old file still reads it whole";
    EXPECT_EQ(std::string(seen, 3), "old");
    close(reader);
}

TEST(FileMove, MoveThatCannotBeDoneChangesNothing) {
    struct Case {
        const char* what;
        DWORD flags;
        bool target_is_directory;
        bool source_exists;
    };
    const Case cases[] = {
        {"plain move onto an existing file", 0, false, true},
        {"replacing move onto a directory", MOVEFILE_REPLACE_EXISTING, true, true},
        {"missing source", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, false, false},
    };
    for (const Case& c : cases) {
        WorkDirectory directory;
        if (c.target_is_directory) {
            std::filesystem::create_directory("target");
        } else {
            write_bytes("target", kOldBytes);
        }
        if (c.source_exists) write_bytes("fresh", kNewBytes);
        const uint64_t moves = platform_file_moves();
        EXPECT_FALSE(MoveFileExA("fresh", "target", c.flags)) << c.what;
        EXPECT_EQ(platform_file_moves(), moves) << c.what;
        if (c.target_is_directory) {
            EXPECT_TRUE(std::filesystem::is_directory("target")) << c.what;
        } else {
            EXPECT_EQ(file_bytes("target"), kOldBytes) << c.what;
        }
        EXPECT_EQ(std::filesystem::exists("fresh"), c.source_exists) << c.what;
    }
}

TEST(FileMove, PlainMoveToAFreeNameMoves) {
    WorkDirectory directory;
    write_bytes("fresh", kNewBytes);
    ASSERT_TRUE(MoveFileExA("fresh", "target", 0));
    EXPECT_EQ(file_bytes("target"), kNewBytes);
    EXPECT_FALSE(std::filesystem::exists("fresh"));
}

TEST(FileDelete, DeletesFilesOnly) {
    WorkDirectory directory;
    write_bytes("file", kOldBytes);
    std::filesystem::create_directory("folder");
    EXPECT_TRUE(DeleteFileA("file"));
    EXPECT_FALSE(std::filesystem::exists("file"));
    EXPECT_FALSE(DeleteFileA("file")) << "already gone";
    EXPECT_FALSE(DeleteFileA("folder"));
    EXPECT_TRUE(std::filesystem::is_directory("folder"));
}

}  // namespace

namespace {

TEST(TemporaryFileName, EachCallMakesAnEmptyFileOfItsOwnUnderAWindowsStyleName) {
    engine_test::WorkDirectory directory;
    char first[MAX_PATH];
    char second[MAX_PATH];
    const UINT a = GetTempFileNameA(".", "KALVODER", 0, first);
    const UINT b = GetTempFileNameA(".", "KALVODER", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(std::string(first), std::string(second));
    for (const char* name : {first, second}) {
        const std::string base = std::filesystem::path(name).filename().string();
        EXPECT_EQ(base.substr(0, 3), "KAL") << "three characters of the prefix";
        EXPECT_EQ(base.substr(base.size() - 4), ".TMP");
        EXPECT_EQ(base.find_first_not_of("0123456789ABCDEF", 3), base.size() - 4) << base;
        EXPECT_TRUE(std::filesystem::is_regular_file(name));
        EXPECT_EQ(std::filesystem::file_size(name), 0u);
    }
    char composed[MAX_PATH];
    EXPECT_EQ(GetTempFileNameA(".", "KAL", 0x1A2B, composed), 0x1A2Bu);
    EXPECT_STREQ(composed, "./KAL1A2B.TMP");
    EXPECT_FALSE(std::filesystem::exists(composed)) << "a given number only names the file";
}

TEST(TemporaryFileName, LeftoversOfCutShortSavesAreRemovedAndNothingElse) {
    engine_test::WorkDirectory directory;
    const std::vector<std::string> leftovers = {"KAL1.TMP", "KALBEEF.TMP", "KALVODER.TMP", "registry.reg.tmp-4242"};
    const std::vector<std::string> kept = {"KALVODER.DAT", "registry.reg", "notes.TMP", "KALXYZ.TMP"};
    for (const auto& name : leftovers) write_bytes(name, kOldBytes);
    for (const auto& name : kept) write_bytes(name, kOldBytes);
    EXPECT_EQ(platform_remove_leftover_temporary_files(), leftovers.size());
    for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(name)) << name;
}

}  // namespace

namespace {

// A replay flown as fast as possible leaves the disk to the end: the moves
// still swap the name over in one step, and one sync of the state directory
// then writes every file in it (not the directories below it).
TEST(FileMove, WriteThroughLeftToOneSyncOfTheStateDirectory) {
    WorkDirectory directory;
    platform_set_state_directory(directory.path().c_str());
    std::filesystem::create_directory("below");
    write_bytes("KALVODER.DAT", kOldBytes);
    platform_set_write_through(0);
    for (int save = 0; save < 3; ++save) {
        write_bytes("fresh", kNewBytes);
        ASSERT_TRUE(MoveFileExA("fresh", "KALVODER.DAT", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
        EXPECT_EQ(file_bytes("KALVODER.DAT"), kNewBytes);
    }
    platform_set_write_through(1);
    write_bytes("registry.reg", kOldBytes);
    EXPECT_EQ(platform_sync_state_directory(), 2u);
    platform_set_state_directory(".");
}

}  // namespace

namespace {

// A gauge's own fopen to write: "w" leaves the file holding only what is
// written, whatever it held before (nothing, as GetTempFileNameA makes it,
// or an older save); "a" keeps what was there; a link in the file's place
// is refused and what it points at is left alone.
TEST(GaugeFileOpen, WritingStartsFromAnEmptyFileAppendingKeepsItAndALinkIsRefused) {
    struct Case {
        const char* what;
        const char* mode;
        std::optional<std::vector<uint8_t>> before;  // nothing: no such file
        std::vector<uint8_t> after;
    };
    const std::vector<uint8_t> written = {'n', 'e', 'w', '!'};
    const Case cases[] = {
        {"a new name", "wb", std::nullopt, written},
        {"an empty file, as GetTempFileNameA leaves it", "wb", std::vector<uint8_t>{}, written},
        {"a file holding a longer older save", "wb", std::vector<uint8_t>(33, 0xAB), written},
        {"a file opened to write and read back", "w+b", std::vector<uint8_t>(33, 0xAB), written},
        {"a file appended to", "ab", kOldBytes, {'o', 'l', 'd', 'n', 'e', 'w', '!'}},
    };
    for (const Case& c : cases) {
        WorkDirectory directory;
        if (c.before) write_bytes("KAL1.TMP", *c.before);
        FILE* file = fopen("KAL1.TMP", c.mode);
        ASSERT_NE(file, nullptr) << c.what;
        EXPECT_EQ(fwrite(written.data(), 1, written.size(), file), written.size()) << c.what;
        EXPECT_EQ(fclose(file), 0) << c.what;
        EXPECT_EQ(file_bytes("KAL1.TMP"), c.after) << c.what;
    }

    WorkDirectory directory;
    write_bytes("victim", kOldBytes);
    std::filesystem::create_symlink("victim", "KAL2.TMP");
    errno = 0;
    EXPECT_EQ(fopen("KAL2.TMP", "wb"), nullptr);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(file_bytes("victim"), kOldBytes) << "nothing written or emptied through the link";
}

}  // namespace
