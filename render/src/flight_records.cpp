/*
 * Writes a flight's text records and captured clicks into one directory. Each mark returns a
 * one-line summary of the host's state and also adds a snapshot of the named variables to
 * named.txt. The finishing step writes the event log, adds a last snapshot, saves the clicks and
 * returns a report of the paths. The snapshots share one flag, which decides whether named.txt is
 * started afresh or extended.
 */
#include "render/flight_records.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "host/progress.h"
#include "host/script.h"
#include "platform/dsound_control.h"

namespace host {

FlightRecords::FlightRecords(Host& host, std::filesystem::path directory)
    : host_(host), directory_(std::move(directory)) {
    std::filesystem::create_directories(directory_);
}

std::string FlightRecords::mark(const std::string& name) {
    std::ostringstream line;
    line << "mark " << name << " at " << minutes_seconds(host_.cycle_count() * Host::kCycleSeconds) << " (cycle "
         << host_.cycle_count() << "): rpm " << std::lround(host_.aircraft().rpm()) << ", pitch "
         << std::lround(host_.variables().number(kVarPitch)) << ", bank " << std::lround(host_.variables().number(kVarBank))
         << ", " << host_.events().total() << " events";
    int failed = 0;
    for (const auto& g : host_.gauges()) failed += g->failed ? 1 : 0;
    if (failed) line << ", " << failed << " gauge(s) failed";
    write_named_variables("at mark " + name + " (cycle " + std::to_string(host_.cycle_count()) + ")");
    return line.str();
}

void FlightRecords::write_named_variables(const std::string& when) {
    // The bus as it stood at each mark: after 'stop' the owners are gone.
    std::ofstream named(directory_ / "named.txt", named_written_ ? std::ios::app : std::ios::trunc);
    // Set after the first open, so that one truncates what an earlier run left and later ones
    // append.
    named_written_ = true;
    named << when << ":\n";
    if (host_.named_variables().empty()) named << "  (none registered)\n";
    for (const auto& n : host_.named_variables()) {
        // Storage is read as a 32-bit word, so a non-null pointer must still be valid here; a null
        // one prints 0.
        named << "  " << n.name << " = " << (n.storage ? *static_cast<const uint32_t*>(n.storage) : 0u) << " (owned by "
              << (n.owner ? n.owner->label : "?") << ")\n";
    }
}

std::string FlightRecords::finish() {
    std::ostringstream report;
    std::ofstream events(directory_ / "events.txt");
    for (size_t i = 0; i < host_.events().size(); ++i) events << describe_event(host_, host_.events()[i]) << "\n";
    write_named_variables("at the end of the flight");
    report << "event log: " << (directory_ / "events.txt").string() << " (" << host_.events().size() << " events)\n";
    report << "named variables: " << (directory_ / "named.txt").string() << " (at every mark and at the end)\n";
    std::string message;
    // The result can be dropped because message is filled in on every path, including failure.
    write_captured_clicks(directory_, message);
    report << message << "\n";
    return report.str();
}

bool write_captured_clicks(const std::filesystem::path& directory, std::string& message) {
    const auto path = directory / "clicks.wav";
    // With no plays captured, no file is written, and a clicks.wav already in the directory stays
    // as it was.
    if (platform_sound_captured_plays() == 0) {
        message = "clicks: nothing was played";
        return false;
    }
    if (!platform_sound_write_capture(path.c_str())) {
        message = "clicks: " + path.string() + " cannot be written";
        return false;
    }
    message = "clicks: " + path.string() + " (" + std::to_string(platform_sound_captured_plays()) + " clicks)";
    return true;
}

}  // namespace host
