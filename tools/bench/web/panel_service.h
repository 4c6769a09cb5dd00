// The panel served to a web browser: the host flying in real time on one
// thread, and what the page asks of it from the web server's threads.
//
// Reads:  requests from the page (pointer actions, the pilot's controls,
//         host variables typed into the inspector), the host's state after
//         every cycle.
// Drives: the host (one thread only: every gauge call happens on the host
//         thread, between cycles), pictures of the panel at the scales the
//         pages ask for, drawn only when something on the panel changed, and
//         a live summary (variables, named variables, new events, clicks)
//         published when it changed.
//
// The web server's threads never touch the host: they hand work to the host
// thread and wait for its answer, or read what the host thread published.
// The parts: host_thread (the cycles and the work handed in), frame_stream
// (pictures), live_summary (the inspector's state, events and clicks),
// views (the host as JSON) and routes (each request checked, then answered
// on the host thread).
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "frame_stream.h"
#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "host/panel.h"
#include "host_thread.h"
#include "live_summary.h"
#include "reply.h"
#include "http_guard.h"

namespace bench::web {

class PanelService {
public:
    // Scales a page may ask for: the browser's device pixels per panel pixel,
    // in quarters (a page zoomed to 150 % on an ordinary screen asks for 1.5).
    static constexpr double kMinScale = FrameStream::kMinScale;
    static constexpr double kMaxScale = FrameStream::kMaxScale;
    // The largest request body taken; anything longer is refused.
    static constexpr size_t kMaxBody = 64 * 1024;
    // Live streams open at once (browser tabs of the page); the server keeps
    // workers for more than these, so the streams never take them all.
    static constexpr size_t kMaxLiveStreams = 8;
    // A held button not renewed by its page for this long is let go, so a page
    // closed in the middle of a hold does not leave a radio knob turning.
    static constexpr std::chrono::milliseconds kHoldLease{1500};

    using LiveCursor = LiveSummary::Cursor;

    // The host must be started (every gauge installed and initialized).
    PanelService(flight::AircraftPanel& host, host::PanelLayout layout, std::filesystem::path state_dir);
    ~PanelService();
    PanelService(const PanelService&) = delete;
    PanelService& operator=(const PanelService&) = delete;

    // Flies the panel at 18 cycles a second on the calling thread, doing the
    // pages' work between cycles, until stop() or `interrupted` becomes true.
    void fly(const std::function<bool()>& interrupted);
    // Ends fly() and wakes every waiting request (they answer at once).
    void stop();

    // Adds the page's routes to a server, with the body limit and the
    // error answers. Requests that change the panel must say they carry
    // JSON, which a browser does not let another site's page send unasked.
    // With `local_names_only`, requests must name this machine in their Host
    // header, so that a site whose name is made to point here cannot reach
    // the page either.
    void add_routes(httplib::Server& server, bool local_names_only = true);

    // Runs `work` on the host thread and returns its reply; a 503 once the
    // panel is stopping. Public for the tests, which drive the service
    // without a network.
    Reply on_host(std::function<Reply()> work) { return host_thread_.on_host(std::move(work)); }

    // The routes, one per request kind (routes.cpp).
    Reply panel_description();
    Reply mouse(const std::string& body);
    Reply hover(const std::string& x, const std::string& y);
    Reply controls(const std::string& body);
    Reply set_variable(const std::string& body);
    Reply named_variables();
    // Pause, speed, step (host cycles).
    Reply time(const std::string& body);
    // What was done on the page since the start as a flight script that
    // wexa-bench flies to the same result, and that result: the event log
    // and the named variables at every mark and now, as a flight writes them.
    Reply recorded_flight();
    Reply recorded_events();
    Reply recorded_named();
    Reply state_directory();
    Reply gauge_view(const std::string& label);
    Reply gauge_image(const std::string& label, const std::string& scale);
    // One element of the gauge alone on a see-through picture (a layer of
    // the exploded view).
    Reply gauge_layer(const std::string& label, const std::string& index, const std::string& scale);
    Reply gauge_picture(const std::string& label, const std::string& resource);
    Reply panel_png(const std::string& mark);
    // See FrameStream::frame.
    Reply frame(const std::string& after, const std::string& scale, std::chrono::milliseconds timeout);
    // See LiveSummary::after.
    std::string live_after(LiveCursor& cursor, std::chrono::milliseconds timeout) {
        return live_.after(cursor, host_thread_.cycles_flown(), timeout);
    }

    // Where the aircraft's state comes from, shown on the page (a simulator
    // streaming, or stale and held): set before fly().
    void set_source_status(std::function<std::string()> status) { live_.source_status = std::move(status); }

    uint64_t cycles_flown() const { return host_thread_.cycles_flown(); }
    uint64_t frames_drawn() const { return frames_.frames_drawn(); }

private:
    flight::AircraftPanel& host_;
    host::PanelLayout layout_;
    std::filesystem::path state_dir_;
    HostThread host_thread_;
    FrameStream frames_;
    LiveSummary live_;

    // Host-thread state: the gauge a page pressed and when its page last
    // said the button is still held.
    host::Gauge* pressed_ = nullptr;
    std::chrono::steady_clock::time_point hold_renewed_;
    std::string last_failure_;  // the last drawing failure, said once

    StreamGate live_streams_{kMaxLiveStreams};

    // Host-thread state: the session so far as flight lines.
    std::string recording_;
    uint64_t recorded_cycle_ = 0;
    std::string named_at_marks_;

    void after_cycles();
    void record(const std::string& line);
};

}  // namespace bench::web
