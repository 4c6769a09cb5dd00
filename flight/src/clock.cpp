/*
 * Paces cycles against the steady clock from one fixed start, so a late cycle does not delay those
 * after it; a speed of zero or less means no waiting.
 */
#include "flight/clock.h"

#include <thread>

#include "host/host.h"

namespace flight {

Clock::Clock(double speed) : speed_(speed > 0.0 ? speed : 0.0), started_(std::chrono::steady_clock::now()) {}

void Clock::wait_for_cycle(uint64_t cycles) const {
    if (speed_ <= 0.0) return;
    const auto due = started_ + std::chrono::duration<double>(cycles * host::Host::kCycleSeconds / speed_);
    std::this_thread::sleep_until(due);
}

// Rounds to the nearest cycle.
uint64_t Clock::cycles_in(double seconds) {
    return static_cast<uint64_t>(seconds / host::Host::kCycleSeconds + 0.5);
}

double Clock::elapsed_seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

}  // namespace flight
