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
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/panel.h"

namespace bench::web {

// An answer to one request: a status, a content type and the bytes.
struct Reply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::string filename;  // set: the browser saves it under that name
    std::vector<std::pair<std::string, std::string>> headers;

    static Reply json(const std::string& text, int status = 200) { return Reply{status, "application/json", text, "", {}}; }
    // A refusal with a message the page shows: {"error": "..."}.
    static Reply error(int status, const std::string& message);
};

class PanelService {
public:
    struct Box;  // a rectangle of a picture of the panel

    // Scales a page may ask for: the browser's device pixels per panel pixel,
    // in quarters (a page zoomed to 150 % on an ordinary screen asks for 1.5).
    static constexpr double kMinScale = 0.5;
    static constexpr double kMaxScale = 4.0;
    // The largest request body taken; anything longer is refused.
    static constexpr size_t kMaxBody = 64 * 1024;
    // A held button not renewed by its page for this long is let go, so a page
    // closed in the middle of a hold does not leave a radio knob turning.
    static constexpr std::chrono::milliseconds kHoldLease{1500};

    // The host must be started (every gauge installed and initialized).
    PanelService(host::Host& host, host::PanelLayout layout, std::filesystem::path state_dir);
    ~PanelService();
    PanelService(const PanelService&) = delete;
    PanelService& operator=(const PanelService&) = delete;

    // Flies the panel at 18 cycles a second on the calling thread, doing the
    // pages' work between cycles, until stop() or `interrupted` becomes true.
    void fly(const std::function<bool()>& interrupted);
    // Ends fly() and wakes every waiting request (they answer at once).
    void stop();
    bool stopping() const { return stopping_; }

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
    Reply on_host(std::function<Reply()> work);

    // The routes, one per request kind.
    Reply panel_description();
    Reply mouse(const std::string& body);
    Reply hover(const std::string& x, const std::string& y);
    Reply controls(const std::string& body);
    Reply set_variable(const std::string& body);
    Reply named_variables();
    Reply state_directory();
    Reply gauge_view(const std::string& label);
    Reply gauge_image(const std::string& label, const std::string& scale);
    Reply gauge_picture(const std::string& label, const std::string& resource);
    Reply panel_png(const std::string& mark);
    // Waits up to `timeout` for a picture of the panel newer than frame
    // `after` at the scale; 204 when none came. A page one or a few frames
    // behind gets only the rectangle that changed since (X-Frame-Rect: x, y,
    // width, height in the picture's pixels); frame 0, or one too old, gets
    // the whole panel. X-Frame numbers the frame, X-Frame-Size gives the whole
    // picture's width and height.
    Reply frame(const std::string& after, const std::string& scale, std::chrono::milliseconds timeout);
    // Where one page stands in the live summary.
    struct LiveCursor {
        static constexpr uint64_t kFromNow = ~uint64_t{0};
        uint64_t version = 0;
        uint64_t events = 0;         // the oldest kept events come first
        uint64_t sounds = kFromNow;  // only clicks played from now on
    };
    // The live summary after the cursor (waits up to `timeout`), as one JSON
    // object: the cycle, the state, the events and clicks the page has not
    // had. Moves the cursor on; empty when nothing new came.
    std::string live_after(LiveCursor& cursor, std::chrono::milliseconds timeout);

    // Where the aircraft's state comes from, in one line for the page (a
    // simulator streaming, or stale and held): set before fly().
    std::function<std::string()> source_status;

    uint64_t cycles_flown() const { return cycles_; }
    uint64_t frames_drawn() const { return frames_drawn_; }

private:
    struct ScaleState;
    struct Job {
        std::function<Reply()> work;
        std::promise<Reply> done;
    };

    host::Host& host_;
    host::PanelLayout layout_;
    std::filesystem::path state_dir_;

    std::mutex jobs_mutex_;
    std::condition_variable jobs_ready_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> cycles_{0};
    std::atomic<uint64_t> frames_drawn_{0};

    // Frames, per scale (in quarters). Guarded by frames_mutex_.
    std::mutex frames_mutex_;
    std::condition_variable frame_ready_;
    std::map<int, std::unique_ptr<ScaleState>> scales_;

    // The live summary and the recent events. Guarded by live_mutex_.
    std::mutex live_mutex_;
    std::condition_variable live_ready_;
    uint64_t live_version_ = 0;
    std::string live_state_;              // JSON object without events and clicks
    std::deque<std::string> live_events_;  // JSON per event, the newest last
    uint64_t live_events_end_ = 0;         // running index after the newest
    std::deque<std::string> live_sounds_;  // JSON per click played, the newest last
    uint64_t live_sounds_end_ = 0;

    // Host-thread state.
    host::Gauge* pressed_ = nullptr;
    std::chrono::steady_clock::time_point hold_renewed_;
    uint64_t events_published_ = 0;
    int sounds_published_ = 0;

    void run_jobs();
    void after_cycle();
    void publish_live();
    void draw_frames();
    void publish_frame(ScaleState& scale, const Box& changed);
    std::string panel_json_state();
    host::Gauge* gauge_named(const std::string& label);
};

// Parses a scale the page asks for: a number within the allowed range, kept
// in quarters. False with the reason when it is not one.
bool parse_scale(const std::string& text, int& quarters, std::string& error);

// A PNG image of RGB rows (0x??RRGGBB words, `stride` bytes apart), written
// for speed rather than size.
std::string encode_png(const uint32_t* pixels, int width, int height, int stride);

}  // namespace bench::web
