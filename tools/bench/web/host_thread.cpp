/*
 * Runs the host's cycles against the wall clock on one thread and lets other threads hand in work
 * between them. A request thread queues a job and blocks on its future; the fly loop takes the
 * queue, runs each job and fulfils its promise. The jobs mutex guards the queue, while the pause,
 * speed and hurry fields have no lock and so belong to the thread that runs the loop.
 */
#include "host_thread.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>

namespace bench::web {

using Clock = std::chrono::steady_clock;

void HostThread::stop() {
    // The empty lock below keeps the notification from falling between the waiter's check of this
    // flag and its going to sleep.
    stopping_ = true;
    { std::lock_guard lock(jobs_mutex_); }
    jobs_ready_.notify_all();
}

Reply HostThread::on_host(std::function<Reply()> work) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    auto answer = job->done.get_future();
    {
        std::lock_guard lock(jobs_mutex_);
        // Tested under the same lock fly holds for its last sweep of the queue, so a job is either
        // refused here or answered there, and its caller is not left blocked.
        if (stopping_) return Reply::error(503, "the panel is stopping");
        jobs_.push_back(job);
    }
    jobs_ready_.notify_all();
    // Blocks until the job has run, so calling this from the host thread would wait on itself.
    return answer.get();
}

// True when there was work.
bool HostThread::run_jobs() {
    std::deque<std::shared_ptr<Job>> jobs;
    {
        std::lock_guard lock(jobs_mutex_);
        // Swapping the queue out lets jobs run without the lock; work queued meanwhile waits for
        // the next pass.
        jobs.swap(jobs_);
    }
    for (auto& job : jobs) {
        try {
            job->done.set_value(job->work());
        } catch (const host::HostError& e) {
            // A gauge that faults in its handler stops; the panel flies on.
            std::cerr << "wexa-bench: " << e.what() << "\n";
            job->done.set_value(Reply::json(nlohmann::json{{"fault", e.what()}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
        } catch (const std::exception& e) {
            job->done.set_value(Reply::error(500, e.what()));
        } catch (...) {
            job->done.set_value(Reply::error(500, "the request failed on the host thread"));
        }
    }
    return !jobs.empty();
}

void HostThread::step(int64_t cycles) {
    for (int64_t i = 0; i < cycles && !stopping_; ++i) {
        try {
            host_.cycle();
        } catch (const host::HostError& e) {
            std::cerr << "wexa-bench: " << e.what() << "\n";
        }
        ++cycles_;
        ++stepped_;
    }
}

void HostThread::fly(const std::function<bool()>& interrupted, const std::function<void()>& after_cycles,
                     const std::function<void()>& after_work) {
    auto next = Clock::now();
    while (!stopping_ && !interrupted()) {
        if (run_jobs()) {
            after_work();
            if (stepped_ > 0) {
                stepped_ = 0;
                after_cycles();
            }
            if (hurry_ && !paused_) next = Clock::now();
            hurry_ = false;
        }
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(host::Host::kCycleSeconds / speed_));
        auto now = Clock::now();
        if (paused_) {
            // While paused the deadline keeps moving, so resuming does not replay the paused time
            // as a backlog.
            next = now + period;
        } else if (now >= next) {
            // 18 cycles a second of wall time at 1x; after a stall it catches
            // up by at most a second, then goes on from now.
            const int most = static_cast<int>(18 * speed_ + 1);
            for (int caught_up = 0; now >= next && caught_up < most; ++caught_up) {
                try {
                    host_.cycle();
                } catch (const host::HostError& e) {
                    std::cerr << "wexa-bench: " << e.what() << "\n";
                }
                ++cycles_;
                next += period;
            }
            // The loop above runs at most 19 cycles at 1x and 5 at 0.25x; whatever is still owed
            // is dropped here.
            if (now >= next) next = now + period;
            after_cycles();
            continue;
        }
        std::unique_lock lock(jobs_mutex_);
        jobs_ready_.wait_until(lock, next, [&] { return !jobs_.empty() || stopping_.load(); });
    }
    stop();
    // Requests still queued get their answer: the panel is going.
    std::lock_guard lock(jobs_mutex_);
    for (auto& job : jobs_) job->done.set_value(Reply::error(503, "the panel is stopping"));
    jobs_.clear();
}

}  // namespace bench::web
