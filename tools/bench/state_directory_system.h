// What the state directory asks of the operating system, one file for each:
// state_directory_posix.cpp (Linux) and state_directory_windows.cpp.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace bench {

// Names of the files the bench itself makes in the state directory.
inline constexpr const char* kStateLockFileName = "wexa-bench.lock";
inline constexpr const char* kStateProbePrefix = "wexa-bench.probe-";

// The state directory must be the user's own, and not open to every user:
// whoever else can write in it could put files or links where the bench
// keeps the flight's state (a directory under /tmp that another user made
// first, say). False, with the reason on `errors`.
bool owned_by_user(const std::filesystem::path& dir, std::ostream& errors);
// Takes the state directory's lock for the rest of the process; a second
// bench is told who holds it. False, with the reason on `errors`.
bool take_lock(const std::filesystem::path& dir, std::ostream& errors);
// Writes, syncs and removes a small file: a directory that is read-only, or
// on a full disk, fails here rather than when the flight's state is saved.
bool can_write_in(const std::filesystem::path& dir, std::string& why);
// Whether this process may read and write the file.
bool can_read_and_write(const std::filesystem::path& file, std::string& why);

// Where the gauges are when --gauges is not given.
std::filesystem::path default_gauge_directory();

}  // namespace bench
