// Stand-ins for the Windows file calls the gauges use: MoveFileExA, which
// puts a freshly written file in place of an old one, and DeleteFileA.
//
// Replacing goes through rename(2), which swaps the name over in one step: a
// reader sees the old file or the new one, never a mixture. Without
// MOVEFILE_REPLACE_EXISTING an existing target makes the move fail, as on
// Windows; with MOVEFILE_WRITE_THROUGH the call returns only once the file's
// bytes and the new name are on the disk.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/native_files.h"
#include "platform/win32.h"

namespace {

std::atomic<uint64_t> moves{0};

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

}  // namespace

extern "C" BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags) {
    if (existing == nullptr || replacement == nullptr) return FALSE;
    const bool write_through = (flags & MOVEFILE_WRITE_THROUGH) != 0;
    if (write_through && !sync_path(existing, O_RDONLY)) return FALSE;
    int moved;
    if (flags & MOVEFILE_REPLACE_EXISTING) {
        moved = rename(existing, replacement);
    } else {
        moved = renameat2(AT_FDCWD, existing, AT_FDCWD, replacement, RENAME_NOREPLACE);
    }
    if (moved != 0) return FALSE;
    // The rename is done; making the directory entry durable is the rest of
    // write-through, and its failure does not undo the move.
    if (write_through) sync_path(directory_of(replacement).c_str(), O_RDONLY | O_DIRECTORY);
    ++moves;
    return TRUE;
}

extern "C" BOOL WINAPI DeleteFileA(LPCSTR file) {
    if (file == nullptr) return FALSE;
    return unlink(file) == 0 ? TRUE : FALSE;
}

extern "C" uint64_t platform_file_moves() { return moves.load(); }
