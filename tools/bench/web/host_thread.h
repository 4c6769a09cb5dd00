// The host flying in real time on one thread, and the work the web server's
// threads hand it.
//
// Reads:  work handed in by request handlers (each a function that touches
//         the host and returns the reply).
// Drives: the host's cycles, 18 a second of wall time, and every call into
//         the gauges: work runs between cycles, on this thread only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "host/host.h"
#include "reply.h"

namespace bench::web {

class HostThread {
public:
    explicit HostThread(host::Host& host) : host_(host) {}

    // Flies the host on the calling thread until stop() or `interrupted`
    // becomes true. Between cycles it runs the work handed in, then calls
    // `after_work`; after each round of cycles it calls `after_cycles`.
    // Work still waiting at the end is answered with a 503.
    void fly(const std::function<bool()>& interrupted, const std::function<void()>& after_cycles,
             const std::function<void()>& after_work);
    // Ends fly(); work handed in from now on is refused.
    void stop();
    bool stopping() const { return stopping_; }

    // Runs `work` on the host thread and returns its reply; a 503 once the
    // panel is stopping. A gauge that faults in the work stops (the reply
    // names the fault); the panel flies on.
    Reply on_host(std::function<Reply()> work);

    uint64_t cycles_flown() const { return cycles_; }

    // Time on the host thread (call these from work handed in). Paused, no
    // cycle runs but those stepped; the speed is host time per wall time,
    // 1/4 to 8.
    static constexpr double kMinSpeed = 0.25, kMaxSpeed = 8.0;
    void set_paused(bool paused) { paused_ = paused; }
    bool paused() const { return paused_; }
    void set_speed(double speed) { speed_ = speed; }
    double speed() const { return speed_; }
    // Runs `cycles` host cycles now, paused or not.
    void step(int64_t cycles);
    // The next cycle runs as soon as the work handed in is done, so what a
    // mouse handler did is drawn and sent at once, not up to a cycle later.
    void hurry() { hurry_ = true; }

private:
    struct Job {
        std::function<Reply()> work;
        std::promise<Reply> done;
    };

    host::Host& host_;
    std::mutex jobs_mutex_;
    std::condition_variable jobs_ready_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> cycles_{0};
    bool paused_ = false;
    double speed_ = 1.0;
    bool hurry_ = false;
    int64_t stepped_ = 0;  // cycles stepped by work since the last round

    bool run_jobs();
};

}  // namespace bench::web
