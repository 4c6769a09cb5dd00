// Stand-ins for the Windows file calls the gauges use: MoveFileExA, which
// puts a freshly written file in place of an old one, DeleteFileA, and
// GetTempFileNameA, which makes an empty file under a name no one else holds.
// And the gauges' C library file calls, seen on their way to the C library
// (see platform/native_files.h).
//
// Replacing goes through rename(2), which swaps the name over in one step: a
// reader sees the old file or the new one, never a mixture. Without
// MOVEFILE_REPLACE_EXISTING an existing target makes the move fail, as on
// Windows; with MOVEFILE_WRITE_THROUGH the call returns only once the file's
// bytes and the new name are on the disk.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <sys/stat.h>
#include <cstring>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/native_files.h"
#include "platform/win32.h"

namespace {

std::atomic<uint64_t> moves{0};
// Whether MOVEFILE_WRITE_THROUGH waits for the disk (see native_files.h).
std::atomic<bool> write_through_waits{true};

bool sync_path(const char* path, int flags) {
    const int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

std::string directory_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file as the user finds it: relative names are the current directory's.
std::string full_path(const char* name) {
    std::string path = name ? name : "";
    if (!path.empty() && path[0] == '/') return path;
    if (path.rfind("./", 0) == 0) path.erase(0, 2);
    char directory[4096];
    if (getcwd(directory, sizeof directory) == nullptr) return path;
    return std::string(directory) + "/" + path;
}

struct OpenFile {
    FILE* file;
    char name[MAX_PATH];
    bool writing;
    bool failed;  // a call on it failed: ferror says so
};
// Gauges hold a file open only for the length of one load or save, so a few
// slots do; a file beyond them passes through untracked. No allocation: a
// gauge that looks at its file every update costs no heap.
constexpr size_t kTrackedFiles = 16;

struct Injection {
    std::string pattern;
    uint32_t calls;
    int error;
};

struct Files {
    std::mutex lock;
    OpenFile open[kTrackedFiles];
    std::vector<Injection> injections;
    // Faults already reported, by what failed, why and where: a save that
    // fails at every update is reported once, not 18 times a second. Cleared
    // when a file is written into place or read through.
    std::set<std::string> reported;
};
Files& files() {
    static Files state;
    return state;
}

int injected_error(const char* name, uint32_t call) {
    Files& f = files();
    std::lock_guard hold(f.lock);
    const std::string base = base_name(name ? name : "");
    for (const Injection& injection : f.injections) {
        if ((injection.calls & call) != 0 && fnmatch(injection.pattern.c_str(), base.c_str(), 0) == 0) {
            return injection.error;
        }
    }
    return 0;
}

void report(const char* name, const char* what, int error) {
    const std::string path = full_path(name);
    const std::string key = directory_of(path) + "|" + what + "|" + std::to_string(error);
    {
        Files& f = files();
        std::lock_guard hold(f.lock);
        if (!f.reported.insert(key).second) return;
    }
    const std::string message = path + ": " + what + ": " + strerror(error);
    platform_report_state_fault(message.c_str());
}

void all_well() {
    Files& f = files();
    std::lock_guard hold(f.lock);
    f.reported.clear();
}

// The slot of an open file; of a free slot for nullptr.
OpenFile* find_open(FILE* file) {
    for (OpenFile& open : files().open) {
        if (open.file == file) return &open;
    }
    return nullptr;
}

void mark_failed(FILE* file) {
    std::lock_guard hold(files().lock);
    if (OpenFile* open = file ? find_open(file) : nullptr) open->failed = true;
}

std::string name_of(FILE* file) {
    std::lock_guard hold(files().lock);
    OpenFile* open = file ? find_open(file) : nullptr;
    return open ? std::string(open->name) : std::string("a state file");
}

}  // namespace

extern "C" BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags) {
    if (existing == nullptr || replacement == nullptr) return FALSE;
    if (const int error = injected_error(replacement, PLATFORM_FILE_MOVE)) {
        report(replacement, "cannot put the new file in its place", error);
        errno = error;
        return FALSE;
    }
    const bool write_through = (flags & MOVEFILE_WRITE_THROUGH) != 0 && write_through_waits;
    if (write_through && !sync_path(existing, O_RDONLY)) {
        report(existing, "cannot write the new file to the disk", errno);
        return FALSE;
    }
    int moved;
    if (flags & MOVEFILE_REPLACE_EXISTING) {
        moved = rename(existing, replacement);
    } else {
        moved = renameat2(AT_FDCWD, existing, AT_FDCWD, replacement, RENAME_NOREPLACE);
    }
    if (moved != 0) {
        report(replacement, "cannot put the new file in its place", errno);
        return FALSE;
    }
    // The rename is done; making the directory entry durable is the rest of
    // write-through, and its failure does not undo the move.
    if (write_through) sync_path(directory_of(replacement).c_str(), O_RDONLY | O_DIRECTORY);
    ++moves;
    all_well();
    return TRUE;
}

extern "C" BOOL WINAPI DeleteFileA(LPCSTR file) {
    if (file == nullptr) return FALSE;
    return unlink(file) == 0 ? TRUE : FALSE;
}

// As on Windows: "<path>\<up to three characters of prefix><hex>.TMP". With
// `unique` 0 the number is chosen here and the file made, empty, so that the
// name is the caller's alone; otherwise the name is only composed.
extern "C" UINT WINAPI GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR name) {
    if (path == nullptr || name == nullptr) return 0;
    std::string directory = path;
    if (!directory.empty() && directory.back() != '/') directory += '/';
    const std::string start = directory + std::string(prefix ? prefix : "").substr(0, 3);
    auto compose = [&](UINT number) {
        char tail[16];
        std::snprintf(tail, sizeof tail, "%X.TMP", number);
        return start + tail;
    };
    auto hand_out = [&](const std::string& chosen, UINT number) -> UINT {
        if (chosen.size() + 1 > MAX_PATH) return 0;
        std::memcpy(name, chosen.c_str(), chosen.size() + 1);
        return number;
    };
    if (unique != 0) return hand_out(compose(unique & 0xFFFF), unique & 0xFFFF);

    static std::atomic<uint32_t> calls{0};
    const uint32_t first = static_cast<uint32_t>(getpid()) * 2654435761u + static_cast<uint32_t>(time(nullptr)) +
                           calls.fetch_add(1) * 40503u;
    for (uint32_t i = 0; i < 0x10000; ++i) {
        const UINT number = (first + i) & 0xFFFF;
        if (number == 0) continue;
        const std::string chosen = compose(number);
        if (chosen.size() + 1 > MAX_PATH) return 0;
        int error = injected_error(chosen.c_str(), PLATFORM_FILE_TEMP_NAME);
        if (error == 0) {
            const int fd = open(chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                close(fd);
                return hand_out(chosen, number);
            }
            error = errno;
        }
        if (error != EEXIST) {
            report(directory.empty() ? "." : directory.c_str(), "cannot make a new file in this directory", error);
            errno = error;
            return 0;
        }
    }
    return 0;
}

extern "C" uint64_t platform_file_moves() { return moves.load(); }

// ---------------------------------------------------------------- the gauges' C library file calls

namespace {

// A file a gauge opens to write ("wb": the hour meter's new file) is never
// reached through a link: a link put in its place by someone who can write
// in the state directory would otherwise have the gauge overwrite whatever
// file it names.
//
// "w" empties the file. The hour meter writes into the empty file that
// GetTempFileNameA has just made, and truncating a file that holds nothing
// still costs the file system a journal transaction (on ext4 it also pulls
// the write-out that the rename into place starts anyway forward to the
// close), so only a file that holds something is truncated.
FILE* open_without_link(const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr || (mode[0] != 'w' && mode[0] != 'a')) return fopen(name, mode);
    const bool update = std::strchr(mode, '+') != nullptr;
    const int flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (mode[0] == 'a' ? O_APPEND : 0);
    const int fd = open(name, flags, 0666);
    if (fd < 0) return nullptr;
    auto fail = [fd]() -> FILE* {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    };
    if (mode[0] == 'w') {
        struct stat status;
        if (fstat(fd, &status) != 0) return fail();
        if (S_ISREG(status.st_mode) && status.st_size != 0 && ftruncate(fd, 0) != 0) return fail();
    }
    FILE* file = fdopen(fd, mode);
    if (file == nullptr) return fail();
    return file;
}

}  // namespace

extern "C" FILE* __wrap_fopen(const char* name, const char* mode) {
    const bool writing = mode != nullptr && std::strpbrk(mode, "wa+") != nullptr;
    int error = injected_error(name, writing ? PLATFORM_FILE_OPEN_WRITE : PLATFORM_FILE_OPEN_READ);
    FILE* file = nullptr;
    if (error == 0) {
        file = open_without_link(name, mode);
        error = file ? 0 : errno;
    }
    if (file == nullptr) {
        // A missing file opened for reading is how a gauge learns to make it.
        if (writing || error != ENOENT) {
            report(name, writing ? "cannot open it for writing" : "cannot open it for reading", error);
        }
        errno = error;
        return nullptr;
    }
    std::lock_guard hold(files().lock);
    if (OpenFile* slot = find_open(nullptr)) {
        slot->file = file;
        std::snprintf(slot->name, sizeof slot->name, "%s", name ? name : "");
        slot->writing = writing;
        slot->failed = false;
    }
    return file;
}

extern "C" size_t __wrap_fread(void* buffer, size_t size, size_t count, FILE* file) {
    const std::string name = name_of(file);
    if (const int error = injected_error(name.c_str(), PLATFORM_FILE_READ)) {
        mark_failed(file);
        report(name.c_str(), "cannot read it", error);
        errno = error;
        return 0;
    }
    const size_t read = fread(buffer, size, count, file);
    if (read < count && ferror(file)) report(name.c_str(), "cannot read it", errno);
    return read;
}

extern "C" int __wrap_ferror(FILE* file) {
    {
        std::lock_guard hold(files().lock);
        if (OpenFile* open = file ? find_open(file) : nullptr; open && open->failed) return 1;
    }
    return ferror(file);
}

extern "C" size_t __wrap_fwrite(const void* buffer, size_t size, size_t count, FILE* file) {
    const std::string name = name_of(file);
    if (const int error = injected_error(name.c_str(), PLATFORM_FILE_WRITE)) {
        mark_failed(file);
        report(name.c_str(), "cannot write it", error);
        errno = error;
        return count / 2;  // a short write, as on a full disk
    }
    const size_t written = fwrite(buffer, size, count, file);
    if (written < count) report(name.c_str(), "cannot write it", errno);
    return written;
}

extern "C" int __wrap_fclose(FILE* file) {
    OpenFile closing{};
    {
        std::lock_guard hold(files().lock);
        if (OpenFile* open = file ? find_open(file) : nullptr) {
            closing = *open;
            open->file = nullptr;
        }
    }
    const int error = closing.writing ? injected_error(closing.name, PLATFORM_FILE_CLOSE) : 0;
    const bool failed_before = closing.failed || ferror(file);
    int result = fclose(file);
    const int close_error = result != 0 ? errno : error;
    if (error != 0) result = EOF;
    if (result != 0 && closing.writing) {
        report(closing.name, "cannot write it", close_error);
    } else if (result == 0 && !closing.writing && !failed_before) {
        all_well();
    }
    if (result != 0) errno = close_error;
    return result;
}

// ---------------------------------------------------------------- test and host controls

extern "C" void platform_files_fail(const char* pattern, uint32_t calls, int error) {
    std::lock_guard hold(files().lock);
    files().injections.push_back(Injection{pattern ? pattern : "*", calls, error});
}

extern "C" void platform_files_reset_faults() {
    std::lock_guard hold(files().lock);
    files().injections.clear();
    files().reported.clear();
}

extern "C" unsigned platform_remove_leftover_temporary_files() {
    const std::string directory = platform_state_directory();
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return 0;
    unsigned removed = 0;
    while (const dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        const bool system_named = fnmatch("*.TMP", name, 0) == 0 && std::strlen(name) >= 8 &&
                                  std::strlen(name) <= 11 &&
                                  std::strspn(name + 3, "0123456789ABCDEF") == std::strlen(name) - 7;
        const bool store_temporary = fnmatch("registry.reg.tmp-*", name, 0) == 0 ||
                                     std::strcmp(name, "KALVODER.TMP") == 0;  // the fixed name of earlier saves
        if ((system_named || store_temporary) && unlinkat(dirfd(listing), name, 0) == 0) ++removed;
    }
    closedir(listing);
    return removed;
}

extern "C" void platform_set_write_through(int on) { write_through_waits = on != 0; }

extern "C" unsigned platform_sync_state_directory() {
    const std::string directory = platform_state_directory();
    unsigned synced = 0;
    if (DIR* listing = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
            const std::string path = directory + "/" + entry->d_name;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat status;
                if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
            }
            synced += sync_path(path.c_str(), O_RDONLY) ? 1 : 0;
        }
        closedir(listing);
    }
    sync_path(directory.c_str(), O_RDONLY | O_DIRECTORY);
    return synced;
}
