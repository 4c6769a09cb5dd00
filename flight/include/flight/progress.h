// Progress of a long flight on the terminal, and how long a script will fly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace flight {

// Flight time as the terminal shows it: "2:05".
std::string minutes_seconds(double seconds);

// A progress bar on a terminal: "[#####.....] 48% 2:05 of 4:20 flown".
class ProgressBar {
public:
    // Shown only when `enabled` (the bench passes whether stderr is a terminal)
    // and the flight is long enough to be worth one.
    ProgressBar(std::FILE* stream, uint64_t total_cycles, bool enabled);
    void update(uint64_t cycles_done);
    void finish();

private:
    std::FILE* stream_;
    uint64_t total_;
    bool enabled_;
    int last_percent_ = -1;
};

// A rough count of the host cycles a script will run (its run, hold and drag
// lines), for the progress bar.
uint64_t estimate_script_cycles(const std::string& script_text);

}  // namespace flight
