// The live summary the page's inspector shows: the host's state, the events
// the gauges sent and the clicks they played, published by the host thread
// when something in it changed and read by each page at its own pace.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "views.h"

namespace bench::web {

class LiveSummary {
public:
    // Where one page stands in the summary.
    struct Cursor {
        static constexpr uint64_t kFromNow = ~uint64_t{0};
        uint64_t version = 0;
        uint64_t events = 0;         // the oldest kept events come first
        uint64_t sounds = kFromNow;  // only clicks played from now on
    };

    // Starts with the host's state and the events it already holds (the
    // newest that are kept).
    explicit LiveSummary(flight::AircraftPanel& host);

    // On the host thread: takes in what changed since the last time.
    void publish(flight::AircraftPanel& host, bool paused = false, double speed = 1);
    // The summary after the cursor (waits up to `timeout`), as one JSON
    // object: the cycle, the state, the events and clicks the page has not
    // had. Moves the cursor on; empty when nothing new came.
    std::string after(Cursor& cursor, uint64_t cycle, std::chrono::milliseconds timeout);
    // Wakes every waiting page.
    void stop();

    // Where the aircraft's state comes from, in one line for the page (a
    // simulator streaming, or stale and held); asked on the host thread.
    std::function<std::string()> source_status;

private:
    // Host-thread state.
    LiveState read_;
    LiveState published_;
    uint64_t events_published_ = 0;
    int sounds_published_ = 0;

    // What the pages read. Guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable ready_;
    bool stopping_ = false;
    uint64_t version_ = 0;
    std::string state_;                // JSON object without events and clicks
    std::deque<std::string> events_;   // JSON per event, the newest last
    uint64_t events_end_ = 0;          // running index after the newest
    std::deque<std::string> sounds_;   // JSON per click played, the newest last
    uint64_t sounds_end_ = 0;
};

}  // namespace bench::web
