// Where the bench works: the state directory, and the options that name it.
//
// The state directory belongs to one bench at a time. The bench holds a lock
// on it for the whole run (a second bench is told who holds it), checks at
// start that it can write there, and clears temporary files a killed bench
// left behind: under the lock nobody else can be writing them.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <fstream>
#include <iostream>

#include "bench.h"
#include "flight/gauges.h"
#include "host/pe_module.h"
#include "platform/native.h"

namespace bench {

namespace {

constexpr const char* kLockFileName = "wexa-bench.lock";
constexpr const char* kProbeTemplate = "wexa-bench.probe-XXXXXX";

// The state files the gauges keep, and what is lost when one cannot be written.
struct StateFile {
    const char* name;
    const char* holds;
};
constexpr StateFile kStateFiles[] = {
    {"registry.reg", "the radios' settings store"},
    {flight::kHourMeterFile, "the engine hour meter's reading"},
};

// Held open, and locked, until the process ends.
int lock_descriptor = -1;

// Only names the bench itself gives its temporary files, matched whole: a
// file of the user's that merely looks temporary ("report.tmp.docx",
// "thesis.tmp") is never touched. They are: the store's new file
// "registry.reg.tmp-<letters and digits>", the hour meter's new file as the
// system names it ("KAL<up to four hex digits>.TMP"), the fixed and numbered
// names of earlier saves ("KALVODER.TMP", "KALVODER.DAT.tmp.<n>.<n>") and
// the bench's write probe "wexa-bench.probe-<letters and digits>".
bool is_temporary_name(const std::string& name) {
    static const std::regex kBenchTemporary(
        R"(registry\.reg\.tmp-[A-Za-z0-9]{1,32}|KAL[0-9A-F]{1,4}\.TMP|KALVODER\.TMP|KALVODER\.DAT\.tmp\.[0-9]{1,10}\.[0-9]{1,10}|wexa-bench\.probe-[A-Za-z0-9]{1,32})");
    return std::regex_match(name, kBenchTemporary);
}

std::string holder_of(int fd) {
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK && query.l_pid > 0) {
        return "process " + std::to_string(query.l_pid);
    }
    // In another process namespace the kernel cannot say; the holder wrote
    // its number into the file.
    char text[32] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    std::string pid = got > 0 ? std::string(text, static_cast<size_t>(got)) : "";
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    return pid.empty() ? "another process" : "process " + pid;
}

bool take_lock(const std::filesystem::path& dir, std::ostream& errors) {
    const auto path = dir / kLockFileName;
    // A link standing where the lock file goes is refused, not followed: the
    // lock file is truncated, and the link could name any file of the user's.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ELOOP) {
        errors << "wexa-bench: " << path.string() << " is a symbolic link; the bench follows no link in its state "
                  "directory (another user may have put it there); remove it, or give another --state-dir\n";
        return false;
    }
    if (fd < 0) {
        errors << "wexa-bench: cannot write in the state directory " << dir.string() << " (" << std::strerror(errno)
               << "): the flight's state would be lost; make it writable, or give another --state-dir\n";
        return false;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &lock) != 0) {
        const int why = errno;
        if (why == EAGAIN || why == EACCES) {
            errors << "wexa-bench: the state directory " << dir.string() << " is in use by another bench ("
                   << holder_of(fd) << "); wait for it to end, or give another --state-dir\n";
        } else {
            errors << "wexa-bench: cannot lock the state directory " << dir.string() << ": " << std::strerror(why)
                   << "\n";
        }
        ::close(fd);
        return false;
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        errors << "wexa-bench: cannot write in the state directory " << dir.string() << ": " << std::strerror(errno)
               << "\n";
        ::close(fd);
        return false;
    }
    lock_descriptor = fd;
    return true;
}

// Writes, syncs and removes a small file: a directory that is read-only, or
// on a full disk, fails here rather than when the flight's state is saved.
bool can_write_in(const std::filesystem::path& dir, std::string& why) {
    // A fresh name nobody can guess, made by this call alone (no link followed).
    std::string probe = (dir / kProbeTemplate).string();
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    const std::string block(4096, '\n');
    bool ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size()) && ::fsync(fd) == 0;
    if (!ok) why = errno ? std::strerror(errno) : "short write";
    if (::close(fd) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
    ::unlink(probe.c_str());
    return ok;
}

void remove_stray_temporary_files(const std::filesystem::path& dir, std::ostream& out) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (!is_temporary_name(name) || !entry.is_regular_file(ec)) continue;
        if (std::filesystem::remove(entry.path(), ec)) {
            out << "state directory: removed " << name << ", left by a bench that was stopped while saving\n";
        }
    }
}

// The state directory must be the user's own, and not open to every user:
// whoever else can write in it could put files or links where the bench
// keeps the flight's state (a directory under /tmp that another user made
// first, say).
bool owned_by_user(const std::filesystem::path& dir, std::ostream& errors) {
    struct stat status {};
    if (::stat(dir.c_str(), &status) != 0) {
        errors << "wexa-bench: cannot look at the state directory " << dir.string() << ": " << std::strerror(errno)
               << "\n";
        return false;
    }
    if (status.st_uid != ::geteuid()) {
        errors << "wexa-bench: the state directory " << dir.string() << " belongs to another user (uid "
               << status.st_uid << "); the bench keeps its state only in a directory of yours; give another "
                  "--state-dir\n";
        return false;
    }
    if ((status.st_mode & S_IWOTH) != 0) {
        errors << "wexa-bench: every user can write in the state directory " << dir.string()
               << ", so anyone could change or replace the flight's state; make it yours alone (chmod o-w), or "
                  "give another --state-dir\n";
        return false;
    }
    return true;
}

}  // namespace

std::filesystem::path default_state_directory() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "wexa-bench";
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".local" / "state" / "wexa-bench";
    }
    return std::filesystem::current_path() / "wexa-bench-state";
}

void add_panel_options(CLI::App& command, PanelOptions& options) {
#if defined(WEXA_SHIPPED_GAUGE_DIR)
    options.gauges = WEXA_SHIPPED_GAUGE_DIR;
#else
    options.gauges = WEXA_NATIVE_GAUGE_DIR;
#endif
    options.state_dir = default_state_directory();
    command.add_option("--gauges", options.gauges, "Directory of the gauge modules")->capture_default_str();
    command.add_option("--gau", options.shipped,
                       "Fly the shipped .gau files of this directory (the 32-bit bench, build/i386/bin/wexa-bench)");
    command.add_option("--state-dir", options.state_dir,
                       "What a flight keeps for the next one: the radios' settings store, the hour meter's file")
        ->capture_default_str();
    command.add_option("--panel", options.panel_file, "Panel file: which gauges stand where");
}

void make_absolute(PanelOptions& options) {
    std::error_code ec;
    for (auto* path : {&options.gauges, &options.shipped, &options.state_dir, &options.panel_file}) {
        if (!path->empty()) *path = std::filesystem::absolute(*path, ec);
    }
}

bool choose_gauges(PanelOptions& options, std::ostream& errors) {
    if (options.shipped.empty()) return true;
    if (!host::can_run_pe_modules()) {
        errors << "wexa-bench: this bench flies the native modules; the shipped .gau files fly on the 32-bit bench"
                  " (cmake --preset i386 && cmake --build --preset i386; run build/i386/bin/wexa-bench under"
                  " qemu-i386)\n";
        return false;
    }
    options.gauges = options.shipped;
    return true;
}

bool enter_state_directory(const std::filesystem::path& state_dir, std::ostream& out, std::ostream& errors) {
    if (lock_descriptor >= 0) {
        errors << "wexa-bench: the state directory is already entered\n";
        return false;
    }
    std::error_code ec;
    if (std::filesystem::exists(state_dir, ec) && !std::filesystem::is_directory(state_dir, ec)) {
        errors << "wexa-bench: the state directory " << state_dir << " is not a directory\n";
        return false;
    }
    std::filesystem::create_directories(state_dir, ec);
    if (ec) {
        errors << "wexa-bench: cannot create the state directory " << state_dir << ": " << ec.message() << "\n";
        return false;
    }
    if (!owned_by_user(state_dir, errors)) return false;
    if (!take_lock(state_dir, errors)) return false;
    if (std::string why; !can_write_in(state_dir, why)) {
        errors << "wexa-bench: cannot write in the state directory " << state_dir.string() << " (" << why
               << "): the flight's state would be lost; free some space, make it writable, or give another "
                  "--state-dir\n";
        return false;
    }
    for (const auto& file : kStateFiles) {
        const auto path = state_dir / file.name;
        if (!std::filesystem::exists(path, ec)) continue;
        if (!std::filesystem::is_regular_file(path, ec)) {
            errors << "wexa-bench: " << path.string() << " is not a file, so " << file.holds
                   << " cannot be kept; move it away\n";
            return false;
        }
        if (access(path.c_str(), R_OK | W_OK) != 0) {
            errors << "wexa-bench: " << path.string() << " cannot be read and written (" << std::strerror(errno)
                   << "), so " << file.holds << " cannot be kept; give it back to whoever runs the bench\n";
            return false;
        }
    }
    remove_stray_temporary_files(state_dir, out);
    std::filesystem::current_path(state_dir, ec);
    if (ec) {
        errors << "wexa-bench: cannot work in " << state_dir << ": " << ec.message() << "\n";
        return false;
    }
    platform_set_state_directory(state_dir.c_str());
    out << "state directory: " << state_dir.string() << "\n";
    return true;
}

size_t report_state_faults(std::ostream& out, std::ostream& errors) {
    static uint64_t reported = 0;
    size_t fresh = 0;
    for (; reported < platform_state_fault_count(); ++reported, ++fresh) {
        const char* message = platform_state_fault(reported);
        out.flush();
        errors << "wexa-bench: state: " << (message ? message : "?") << "\n";
    }
    return fresh;
}

size_t state_faults_so_far() { return static_cast<size_t>(platform_state_fault_count()); }

int exit_code_after_state_faults(int exit_code, std::ostream& out, std::ostream& errors) {
    report_state_faults(out, errors);
    return exit_code == 0 && state_faults_so_far() > 0 ? kStateLostExitCode : exit_code;
}

}  // namespace bench
