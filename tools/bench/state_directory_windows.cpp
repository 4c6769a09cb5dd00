// The state directory on Windows: wexa-bench.lock held with a byte-range
// lock (the holder's process number stays readable before it), the per-user
// directory under %LOCALAPPDATA%, the gauges beside the program.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "bench.h"
#include "state_directory_system.h"

namespace bench {

namespace {

// The locked byte lies far past the process number written at the start.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// Held open, and locked, until the process ends.
HANDLE lock_file = INVALID_HANDLE_VALUE;

std::string system_message(DWORD code) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

std::string holder_of(HANDLE file) {
    char text[32] = {};
    DWORD got = 0;
    OVERLAPPED at{};
    std::string pid;
    if (ReadFile(file, text, sizeof text - 1, &got, &at)) pid.assign(text, got);
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r' || pid.back() == ' ')) pid.pop_back();
    return pid.empty() ? "another process" : "process " + pid;
}

std::filesystem::path program_directory() {
    wchar_t path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return std::filesystem::path(std::wstring(path, length)).parent_path();
}

}  // namespace

bool take_lock(const std::filesystem::path& dir, std::ostream& errors) {
    const auto path = dir / kStateLockFileName;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errors << "wexa-bench: cannot write in the state directory " << dir.string() << " ("
               << system_message(GetLastError())
               << "): the flight's state would be lost; make it writable, or give another --state-dir\n";
        return false;
    }
    OVERLAPPED where{};
    where.OffsetHigh = kLockOffsetHigh;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
        const DWORD why = GetLastError();
        if (why == ERROR_LOCK_VIOLATION || why == ERROR_IO_PENDING) {
            errors << "wexa-bench: the state directory " << dir.string() << " is in use by another bench ("
                   << holder_of(file) << "); wait for it to end, or give another --state-dir\n";
        } else {
            errors << "wexa-bench: cannot lock the state directory " << dir.string() << ": " << system_message(why)
                   << "\n";
        }
        CloseHandle(file);
        return false;
    }
    const std::string pid = std::to_string(GetCurrentProcessId()) + "\n";
    DWORD written = 0;
    OVERLAPPED start{};
    if (!WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, &start) || written != pid.size() ||
        SetFilePointer(file, static_cast<LONG>(pid.size()), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !SetEndOfFile(file)) {
        errors << "wexa-bench: cannot write in the state directory " << dir.string() << ": "
               << system_message(GetLastError()) << "\n";
        CloseHandle(file);
        return false;
    }
    lock_file = file;
    return true;
}

bool can_write_in(const std::filesystem::path& dir, std::string& why) {
    const auto probe = dir / (kStateProbePrefix + std::to_string(GetCurrentProcessId()));
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = system_message(GetLastError());
        return false;
    }
    const std::string block(4096, '\n');
    DWORD written = 0;
    bool ok = WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) &&
              written == block.size() && FlushFileBuffers(file);
    if (!ok) why = system_message(GetLastError());
    CloseHandle(file);
    DeleteFileW(probe.c_str());
    return ok;
}

// On Windows who may write in a directory is its access list, not an owner
// and mode bits; the default state directory is under the user's own profile
// (LOCALAPPDATA), which other users cannot enter. A directory the user names
// is taken as its access list leaves it: nothing is checked here.
bool owned_by_user(const std::filesystem::path&, std::ostream&) { return true; }

bool can_read_and_write(const std::filesystem::path& file, std::string& why) {
    HANDLE opened = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        why = system_message(GetLastError());
        return false;
    }
    CloseHandle(opened);
    return true;
}

std::filesystem::path default_state_directory() {
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local && *local) {
        return std::filesystem::path(local) / "wexa-bench";
    }
    return program_directory() / "wexa-bench-state";
}

std::filesystem::path default_gauge_directory() { return program_directory() / "gauges"; }

}  // namespace bench
