// The state directory on Linux: a POSIX record lock on wexa-bench.lock, the
// per-user directory under XDG_STATE_HOME.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bench.h"
#include "state_directory_system.h"

namespace bench {

namespace {

// Held open, and locked, until the process ends.
int lock_descriptor = -1;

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

}  // namespace

bool take_lock(const std::filesystem::path& dir, std::ostream& errors) {
    const auto path = dir / kStateLockFileName;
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
    std::string probe = (dir / (std::string(kStateProbePrefix) + "XXXXXX")).string();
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

bool can_read_and_write(const std::filesystem::path& file, std::string& why) {
    if (access(file.c_str(), R_OK | W_OK) == 0) return true;
    why = std::strerror(errno);
    return false;
}

std::filesystem::path default_state_directory() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "wexa-bench";
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".local" / "state" / "wexa-bench";
    }
    return std::filesystem::current_path() / "wexa-bench-state";
}

std::filesystem::path default_gauge_directory() {
#if defined(WEXA_SHIPPED_GAUGE_DIR)
    return WEXA_SHIPPED_GAUGE_DIR;
#else
    return WEXA_NATIVE_GAUGE_DIR;
#endif
}

}  // namespace bench
