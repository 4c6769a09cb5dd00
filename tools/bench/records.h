// The records of a flight that need no drawing: the named variables at every
// mark (named.txt), every event the gauges sent (events.txt) and the clicks
// they played (clicks.wav). The bench writes them with or without pictures,
// and the 32-bit bench, which draws nothing, writes the same files, so that
// a flight on the shipped .gau files can be compared with one on the native
// modules byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "flight/aircraft_panel.h"
#include "outputs.h"

namespace bench {

// The records-only outputs.
class FlightRecords : public Outputs {
public:
    FlightRecords(flight::AircraftPanel& panel, std::filesystem::path directory);

    // Adds the named variables now to named.txt and returns the mark's
    // summary line: time, cycle, engine speed, attitude, events so far.
    std::string mark(const std::string& name) override;
    void after_cycle() override {}
    // Writes events.txt, the named variables at the end, and clicks.wav when
    // something was played.
    std::string finish() override;
    const std::vector<std::string>& errors() const override { return errors_; }

    const std::filesystem::path& directory() const { return directory_; }

private:
    flight::AircraftPanel& host_;
    std::filesystem::path directory_;
    bool named_written_ = false;
    bool named_failed_ = false;
    std::vector<std::string> errors_;

    void write_named_variables(const std::string& when);
};

// Writes <directory>/clicks.wav with every click the gauges played, as the
// sound stand-in captured them (captured_clicks.cpp), and says so in
// `message`; false only when the file could not be written. On Windows the
// clicks go to the sound device and nothing is captured
// (captured_clicks_windows.cpp).
bool write_captured_clicks(const std::filesystem::path& directory, std::string& message);

}  // namespace bench
