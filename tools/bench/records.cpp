/*
 * Turns the state of a running panel into text: a summary line and a dump of the named variables
 * at each mark, then the event log and the clicks at the end. The panel is held by reference and
 * must still be alive at every mark and at the finish. File failures are not thrown but gathered
 * as messages in errors_, so the flight goes on.
 */
#include "records.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "flight/progress.h"
#include "flight/script.h"

namespace bench {

using host::Host;
using flight::describe_bus;
using flight::describe_event;

FlightRecords::FlightRecords(flight::AircraftPanel& panel, std::filesystem::path directory)
    : host_(panel), directory_(std::move(directory)) {
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    if (ec) errors_.push_back("cannot create the output directory " + directory_.string() + ": " + ec.message());
}

std::string FlightRecords::mark(const std::string& name) {
    std::ostringstream line;
    // The time is the cycle count times the cycle length, so it is flight time, however fast the
    // cycles were run.
    line << "mark " << name << " at " << flight::minutes_seconds(host_.cycle_count() * Host::kCycleSeconds) << " (cycle "
         << host_.cycle_count() << "): rpm " << std::lround(host_.aircraft().rpm()) << ", pitch "
         << std::lround(host_.variables().number(host::kVarPitch)) << ", bank "
         << std::lround(-host_.variables().number(host::kVarBank))  // positive to the right, as the pilot sets it
         << ", " << host_.events().total() << " events";
    int failed = 0;
    for (const auto& g : host_.gauges()) failed += g->failed ? 1 : 0;
    if (failed) line << ", " << failed << " gauge(s) failed";
    write_named_variables("at mark " + name + " (cycle " + std::to_string(host_.cycle_count()) + ")");
    return line.str();
}

void FlightRecords::write_named_variables(const std::string& when) {
    // The bus as it stood at each mark: after 'stop' the owners are gone.
    const auto path = directory_ / "named.txt";
    // The first call empties a file left by an earlier run and later ones append: two marks and
    // the finish leave three sections.
    std::ofstream named(path, std::ios::binary | (named_written_ ? std::ios::app : std::ios::trunc));
    named_written_ = true;
    named << when << ":\n";
    describe_bus(host_, named);
    named.close();
    if (!named && !named_failed_) {
        named_failed_ = true;  // said once, not at every mark
        errors_.push_back("cannot write " + path.string() + ": " + std::strerror(errno));
    }
}

std::string FlightRecords::finish() {
    std::ostringstream report;
    const auto events_path = directory_ / "events.txt";
    std::ofstream events(events_path, std::ios::binary);
    for (size_t i = 0; i < host_.events().size(); ++i) events << describe_event(host_, host_.events()[i]) << "\n";
    // Closing flushes what is still buffered, so a full disk may show in the stream's state only
    // after this.
    events.close();
    if (events) {
        report << "event log: " << events_path.string() << " (" << host_.events().size() << " events)\n";
    } else {
        errors_.push_back("cannot write " + events_path.string() + ": " + std::strerror(errno));
    }
    write_named_variables("at the end of the flight");
    // Tested after the last write, which can itself fail; one failure at any mark also drops this
    // line.
    if (!named_failed_) report << "named variables: " << (directory_ / "named.txt").string() << " (at every mark and at the end)\n";
    std::string message;
    if (write_captured_clicks(directory_, message)) {
        report << message << "\n";
    } else {
        errors_.push_back(message);
    }
    return report.str();
}

}  // namespace bench
