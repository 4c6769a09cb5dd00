// The one clock that paces a flight, whatever drives it: host cycles at
// 18 a second of flight time, shown in real time, N times real time, or as
// fast as the machine goes.
#pragma once

#include <chrono>
#include <cstdint>

namespace flight {

class Clock {
public:
    // `speed`: times real time (1: as flown); 0: as fast as possible.
    explicit Clock(double speed = 1.0);

    // Waits until the flight time of `cycles` host cycles since the clock
    // started is due (at once when flying as fast as possible).
    void wait_for_cycle(uint64_t cycles) const;
    // Cycles a number of seconds of flight time takes, rounded.
    static uint64_t cycles_in(double seconds);
    // Seconds of wall time since the clock started.
    double elapsed_seconds() const;
    double speed() const { return speed_; }

private:
    double speed_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace flight
