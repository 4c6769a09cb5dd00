// The web service behind the served panel, on the real host flying the
// default panel's real gauges at 18 cycles a second.
#include <cairo.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "host/panel.h"
#include "platform/native.h"
#include "web/panel_service.h"

namespace {

using bench::web::PanelService;
using bench::web::Reply;
using json = nlohmann::json;
namespace fs = std::filesystem;

std::string header(const Reply& reply, const std::string& name) {
    for (const auto& [key, value] : reply.headers) {
        if (key == name) return value;
    }
    return "";
}

class ServedPanel : public ::testing::Test {
protected:
    void SetUp() override {
        state_dir_ = fs::temp_directory_path() / ("wexa-serve-test-" + std::to_string(getpid()));
        fs::remove_all(state_dir_);
        fs::create_directories(state_dir_);
        previous_dir_ = fs::current_path();
        fs::current_path(state_dir_);  // the hour meter keeps its file where the host works
        platform_set_state_directory(state_dir_.c_str());
        layout_ = host::read_panel_file(fs::path(WEXA_PANELS_DIR) / "default.panel");
        ASSERT_TRUE(host::add_panel_gauges(host_, layout_, WEXA_NATIVE_GAUGE_DIR).empty());
        host_.start();
        service_ = std::make_unique<PanelService>(host_, layout_, state_dir_);
        flying_ = std::thread([this] { service_->fly([this] { return interrupted_.load(); }); });
    }

    void TearDown() override {
        interrupted_ = true;
        flying_.join();
        service_.reset();
        host_.unload_all();
        fs::current_path(previous_dir_);
        fs::remove_all(state_dir_);
    }

    // Waits for the host's cycle counter to count `cycles` more cycles; false
    // only when a hung host has not in a minute.
    bool flies_on(uint64_t cycles = 3) {
        const uint64_t from = service_->cycles_flown();
        const auto end = std::chrono::steady_clock::now() + kHang;
        while (service_->cycles_flown() < from + cycles && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return service_->cycles_flown() >= from + cycles;
    }

    // Waits for a live summary `found` says yes to; false only when none
    // came in a minute.
    bool live_shows(PanelService::LiveCursor& cursor, const std::function<bool(const json&)>& found) {
        const auto end = std::chrono::steady_clock::now() + kHang;
        while (std::chrono::steady_clock::now() < end) {
            const std::string text = service_->live_after(cursor, std::chrono::milliseconds(200));
            if (!text.empty() && found(json::parse(text))) return true;
        }
        return false;
    }

    // Waits for the panel to come to rest at the scale: a frame-wait on which
    // the host flew a second of cycles (18) and drew no frame newer than
    // `number`. Returns the newer frame when one came instead (200), else 204.
    Reply frame_or_rest(uint64_t number, const char* scale) {
        for (int tries = 0;; ++tries) {
            const uint64_t from = service_->cycles_flown();
            const Reply next = service_->frame(std::to_string(number), scale, std::chrono::seconds(1));
            if (next.status != 204 || service_->cycles_flown() >= from + 18) return next;
            // A busy machine held the host back: that second proved nothing
            // (a minute of it, only a hung host).
            if (tries == 60) {
                ADD_FAILURE() << "the host flew less than a second of cycles in each of 60 seconds";
                return next;
            }
        }
    }

    Reply mouse(const std::string& action, double x = 0, double y = 0) {
        return service_->mouse(json{{"action", action}, {"x", x}, {"y", y}}.dump());
    }

    // Longer than any wait on a working host, however busy the machine.
    static constexpr std::chrono::minutes kHang{1};

    fs::path state_dir_, previous_dir_;
    flight::AircraftPanel host_;
    host::PanelLayout layout_;
    std::unique_ptr<PanelService> service_;
    std::atomic<bool> interrupted_{false};
    std::thread flying_;
};

TEST_F(ServedPanel, BadRequestsAreRefusedWithAReasonAndThePanelFliesOn) {
    struct Case {
        const char* what;
        std::function<Reply(PanelService&)> request;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"unknown gauge", [](PanelService& s) { return s.gauge_view("nosuch"); }, 404, "no gauge 'nosuch'"},
        {"unknown gauge's picture", [](PanelService& s) { return s.gauge_picture("nosuch", "4096"); }, 404, "no gauge"},
        {"picture not of the gauge", [](PanelService& s) { return s.gauge_picture("zephan", "99999"); }, 404, "no picture 99999"},
        {"picture not a number", [](PanelService& s) { return s.gauge_picture("zephan", "4096;rm"); }, 400, "resource number"},
        {"scale too large", [](PanelService& s) { return s.gauge_image("zephan", "9"); }, 400, "outside 0.5 to 4"},
        {"scale not a number", [](PanelService& s) { return s.frame("0", "big", std::chrono::milliseconds(1)); }, 400, "must be a number"},
        {"frame number not a number", [](PanelService& s) { return s.frame("-1", "1", std::chrono::milliseconds(1)); }, 400, "frame number"},
        {"press off the panel", [](PanelService& s) { return s.mouse(R"({"action":"press","x":5000,"y":10})"); }, 400, "lies off the panel"},
        {"press above the panel", [](PanelService& s) { return s.mouse(R"({"action":"press","x":10,"y":-1})"); }, 400, "lies off the panel"},
        {"coordinate as text", [](PanelService& s) { return s.mouse(R"({"action":"press","x":"10","y":10})"); }, 400, "'x' must be a number"},
        {"coordinate missing", [](PanelService& s) { return s.mouse(R"({"action":"move","x":10})"); }, 400, "'y' is missing"},
        {"unknown action", [](PanelService& s) { return s.mouse(R"({"action":"kick"})"); }, 400, "unknown mouse action"},
        {"malformed JSON", [](PanelService& s) { return s.mouse(R"({"action":"press", x: 1})"); }, 400, "not well-formed JSON"},
        {"JSON but not an object", [](PanelService& s) { return s.controls("[1, 2]"); }, 400, "must be a JSON object"},
        {"hover off the panel", [](PanelService& s) { return s.hover("10", "520"); }, 400, "off the panel"},
        {"hover not a number", [](PanelService& s) { return s.hover("ten", "5"); }, 400, "x must be a number"},
        {"unknown variable by name", [](PanelService& s) { return s.set_variable(R"({"variable":"airspeed","value":1})"); }, 404, "no host variable 'airspeed'"},
        {"unknown variable by number", [](PanelService& s) { return s.set_variable(R"({"variable":2,"value":1})"); }, 404, "no host variable '2'"},
        {"text for a number", [](PanelService& s) { return s.set_variable(R"({"variable":"mixture","value":"lots"})"); }, 400, "mixture: the value must be a number from 0 to 16384, not 'lots'"},
        {"fraction for a code", [](PanelService& s) { return s.set_variable(R"({"variable":"com1_frequency","value":1.5})"); }, 400, "com1_frequency: the value must be a whole number from 0 to 4294967295, not '1.5'"},
        {"code too large", [](PanelService& s) { return s.set_variable(R"({"variable":23,"value":4294967296})"); }, 400, "not '4294967296'"},
        {"value missing", [](PanelService& s) { return s.set_variable(R"({"variable":"bank"})"); }, 400, "'value' is missing"},
        {"throttle past full", [](PanelService& s) { return s.controls(R"({"throttle":2})"); }, 400, "outside 0 to 1"},
        {"engine as a number", [](PanelService& s) { return s.controls(R"({"engine_running":1})"); }, 400, "true or false"},
        {"unknown control", [](PanelService& s) { return s.controls(R"({"flaps":10})"); }, 400, "unknown control 'flaps'"},
        {"mark that is a path", [](PanelService& s) { return s.panel_png("../../etc/x"); }, 400, "a mark is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply = c.request(*service_);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        const json body = json::parse(reply.body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << reply.body;
        EXPECT_NE(body.value("error", "").find(c.says), std::string::npos) << reply.body;
    }
    EXPECT_TRUE(flies_on());
    const Reply good = service_->set_variable(R"({"variable":"com1_frequency","value":"0x2350"})");
    EXPECT_EQ(good.status, 200) << good.body;
    EXPECT_EQ(host_.variables().code(host::kVarCom1Frequency), 0x2350u);
}

TEST_F(ServedPanel, OverTheNetworkAHugeBodyOrAnUnknownPathIsRefusedWithAMessage) {
    httplib::Server server;
    service_->add_routes(server);
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listening([&] { server.listen_after_bind(); });
    httplib::Client client("127.0.0.1", port);
    struct Case {
        const char* what;
        std::function<httplib::Result()> send;
        int status;
        const char* says;
    };
    const std::string huge(PanelService::kMaxBody * 4, ' ');
    const Case cases[] = {
        {"huge body", [&] { return client.Post("/api/mouse", huge, "application/json"); }, 413, "larger than"},
        {"unknown path", [&] { return client.Get("/api/engine"); }, 404, "nothing at /api/engine"},
        {"unknown gauge", [&] { return client.Get("/api/gauges/nosuch"); }, 404, "no gauge 'nosuch'"},
        {"layer past the last element", [&] { return client.Get("/api/gauges/wistam/layers/99.png"); }, 404,
         "not an element 99"},
        {"layer not a number", [&] { return client.Get("/api/gauges/wistam/layers/knob.png"); }, 400,
         "named by its element's number"},
        {"layer at no scale", [&] { return client.Get("/api/gauges/wistam/layers/0.png?scale=9"); }, 400, "outside 0.5 to 4"},
        {"malformed JSON", [&] { return client.Post("/api/variables", "{", "application/json"); }, 400, "well-formed"},
        // What another site's page could send unasked: a plain-text body, or
        // a request to a name of its own that was made to point here.
        {"body not JSON", [&] { return client.Post("/api/controls", R"({"engine_running":true})", "text/plain"); }, 415,
         "application/json"},
        {"foreign host name", [&] { return client.Get("/api/panel", {{"Host", "example.com:8018"}}); }, 403,
         "127.0.0.1 and localhost only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = c.send();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_NE(result->body.find(c.says), std::string::npos) << result->body;
    }
    auto panel = client.Get("/api/panel");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->status, 200);
    EXPECT_FALSE(host_.aircraft().controls().engine_running);
    EXPECT_TRUE(flies_on());
    server.stop();
    listening.join();
}

TEST_F(ServedPanel, AClickOnThePageReachesTheGaugeAndItsEventComesLiveWithTheSender) {
    PanelService::LiveCursor cursor;
    // The carburettor heat knob: wistam at (640, 380) on the default panel.
    const Reply press = mouse("press", 650, 400);
    ASSERT_EQ(press.status, 200) << press.body;
    EXPECT_EQ(json::parse(press.body)["gauge"], "wistam");
    EXPECT_TRUE(json::parse(press.body)["taken"].get<bool>());
    mouse("release");
    EXPECT_TRUE(live_shows(cursor, [](const json& summary) {
        for (const auto& e : summary["events"]) {
            if (e["event"] == "0x10023" && e["gauge"] == "wistam") return true;
        }
        return false;
    }));
    EXPECT_TRUE(live_shows(cursor, [](const json& summary) {
        for (const auto& v : summary["state"]["variables"]) {
            if (v["name"] == "carb_heat") return v["value"] == 1.0;
        }
        return false;
    }));
}

TEST_F(ServedPanel, APanelAtRestIsNotDrawnAgainAndAChangeIsDrawnAtOnce) {
    // Waits for the first picture (a frame-wait woken by it), then for the
    // gauges to settle after their start (a second of cycles with no new
    // frame), then watches another second of rest.
    const Reply first = service_->frame("0", "1", kHang);
    ASSERT_EQ(first.status, 200);
    uint64_t settled = std::stoull(header(first, "X-Frame"));
    for (int frames = 0; frames < 400; ++frames) {
        const Reply next = frame_or_rest(settled, "1");
        if (next.status == 204) break;
        settled = std::stoull(header(next, "X-Frame"));
    }
    service_->frame("0", "1", std::chrono::milliseconds(0));  // still wanted
    const uint64_t drawn = service_->frames_drawn();
    ASSERT_TRUE(flies_on(18));
    EXPECT_EQ(service_->frames_drawn(), drawn);

    const Reply latest = service_->frame("0", "1", std::chrono::milliseconds(0));
    uint64_t number = 0;
    for (const auto& [name, value] : latest.headers) {
        if (name == "X-Frame") number = std::stoull(value);
    }
    ASSERT_EQ(service_->set_variable(R"({"variable":"bank","value":30})").status, 200);
    // Waits for the changed picture: the frame-wait wakes when it is drawn.
    const Reply changed = service_->frame(std::to_string(number), "1", kHang);
    EXPECT_EQ(changed.status, 200);
    // The page had the frame before: only the changed pixels come.
    EXPECT_EQ(header(changed, "X-Frame-Encoding"), "runs");
    EXPECT_FALSE(changed.body.empty());
}

// A picture as the page keeps it: a whole frame, then the changed
// rectangles laid over it.
struct PagePicture {
    cairo_surface_t* surface = nullptr;
    uint64_t number = 0;
    ~PagePicture() {
        if (surface) cairo_surface_destroy(surface);
    }
};

cairo_surface_t* decode(const std::string& png) {
    struct Reader {
        const std::string& bytes;
        size_t at = 0;
    } reader{png};
    return cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            if (r->at + length > r->bytes.size()) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, r->bytes.data() + r->at, length);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
}

// Writes a reply's runs of changed pixels into the page's picture, as the
// page does (inflated; each run y, x, count, then count pixels of R, G, B),
// each inside the rectangle the reply gives.
void write_runs(cairo_surface_t* surface, const Reply& reply, int x, int y, int width, int height) {
    std::vector<unsigned char> raw(16 << 20);
    uLongf size = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(reply.body.data()), reply.body.size()), Z_OK);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (size_t at = 0; at + 6 <= size;) {
        const int ry = raw[at] | raw[at + 1] << 8, rx = raw[at + 2] | raw[at + 3] << 8, count = raw[at + 4] | raw[at + 5] << 8;
        at += 6;
        ASSERT_TRUE(ry >= y && ry < y + height && rx >= x && rx + count <= x + width) << "a run outside the rectangle";
        ASSERT_LE(at + 3 * count, size) << "a run cut short";
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(ry) * stride);
        for (int i = 0; i < count; ++i, at += 3) row[rx + i] = 0xFF000000u | raw[at] << 16 | raw[at + 1] << 8 | raw[at + 2];
    }
    cairo_surface_mark_dirty(surface);
}

bool sends_runs(const Reply& reply) { return header(reply, "X-Frame-Encoding") == "runs"; }

void take(PagePicture& page, const Reply& reply) {
    ASSERT_EQ(reply.status, 200);
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(header(reply, "X-Frame-Rect").c_str(), "%d,%d,%d,%d", &x, &y, &width, &height), 4);
    if (sends_runs(reply)) {
        ASSERT_NE(page.surface, nullptr) << "a first picture must be whole";
        EXPECT_EQ(reply.content_type, "application/octet-stream");
        write_runs(page.surface, reply, x, y, width, height);
    } else {
        cairo_surface_t* part = decode(reply.body);
        ASSERT_EQ(cairo_surface_status(part), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_width(part), width);
        EXPECT_EQ(cairo_image_surface_get_height(part), height);
        if (page.surface == nullptr) {
            page.surface = part;
        } else {
            cairo_t* cr = cairo_create(page.surface);
            cairo_set_source_surface(cr, part, x, y);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_rectangle(cr, x, y, width, height);
            cairo_fill(cr);
            cairo_destroy(cr);
            cairo_surface_destroy(part);
        }
    }
    page.number = std::stoull(header(reply, "X-Frame"));
}

// Pixels of two pictures whose colours differ by more than `tolerance` in a
// channel; -1 when their sizes differ.
int pixels_differing(cairo_surface_t* a, cairo_surface_t* b, int tolerance = 0) {
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const int width = cairo_image_surface_get_width(a), height = cairo_image_surface_get_height(a);
    if (width != cairo_image_surface_get_width(b) || height != cairo_image_surface_get_height(b)) return -1;
    int differing = 0;
    for (int y = 0; y < height; ++y) {
        const auto* ra = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a));
        const auto* rb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b));
        for (int x = 0; x < width; ++x) {
            int most = 0;
            for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int((ra[x] >> shift) & 0xFF) - int((rb[x] >> shift) & 0xFF)));
            differing += most > tolerance;
        }
    }
    return differing;
}

TEST_F(ServedPanel, TheChangedRectanglesAPageLaysOverItsPictureMakeTheWholePanel) {
    for (const char* scale : {"1", "1.5"}) {
        SCOPED_TRACE(scale);
        PagePicture page;
        take(page, service_->frame("0", scale, kHang));  // waits for the first picture
        // The horizon and the bank pointer move back from where they are
        // set, the fuel pressure needle and the tachometer jump and fall
        // back, the mixture lever moves once: changes in several gauges, in
        // different frames, then a panel at rest.
        for (const char* set : {R"({"variable":"bank","value":30})", R"({"variable":"pitch","value":6})",
                                R"({"variable":"fuel_pressure_raw","value":20000})",
                                R"({"variable":"engine_raw_speed","value":8000})", R"({"variable":"mixture","value":6000})"}) {
            ASSERT_EQ(service_->set_variable(set).status, 200);
        }
        int partials = 0, with_runs = 0;
        for (;;) {
            // Waits for the next frame, or for a second of cycles without one.
            const Reply next = frame_or_rest(page.number, scale);
            if (next.status == 204) break;  // at rest
            take(page, next);
            with_runs += sends_runs(next) ? 1 : 0;
            ASSERT_LT(++partials, 400) << "the panel never came to rest";
        }
        EXPECT_GT(partials, 5);
        EXPECT_GT(with_runs, 0) << "no frame sent only its changed pixels";
        const Reply whole = service_->frame("0", scale, std::chrono::milliseconds(0));
        ASSERT_EQ(std::stoull(header(whole, "X-Frame")), page.number);
        cairo_surface_t* fresh = decode(whole.body);
        EXPECT_EQ(pixels_differing(page.surface, fresh), 0) << "at frame " << page.number;
        cairo_surface_destroy(fresh);
        if (std::string(scale) == "1") {
            // And the panel as drawn afresh from the host's state now. The
            // renderer's frame-by-frame drawing may shade the edges of a
            // moved picture a little differently from a fresh drawing; any
            // stale or missing picture differs by far more.
            cairo_surface_t* drawn = decode(service_->panel_png("").body);
            EXPECT_EQ(pixels_differing(page.surface, drawn, 64), 0);
            cairo_surface_destroy(drawn);
        }
    }
}

TEST_F(ServedPanel, AHoldThePageStopsRenewingIsLetGo) {
    using Clock = std::chrono::steady_clock;
    auto held = [this] {
        return json::parse(service_->on_host([this] {
                   return Reply::json(json(host_.held_gauge() != nullptr).dump());
               }).body)
            .get<bool>();
    };
    // Pressed, renewed half a lease later and looked at three quarters of a
    // lease after the renewal, the hold is kept. The look counts only when
    // the clock shows each step came within a lease of the one before (a busy
    // machine may hold this side back for longer); else it is tried again.
    Clock::time_point renewing;
    bool looked = false;
    for (int attempt = 0; attempt < 20 && !looked; ++attempt) {
        if (attempt > 0) mouse("release");
        const auto pressing = Clock::now();
        // The NAV/COM head's COM knob, which repeats while held: morvane at (580, 30).
        const Reply press = mouse("press", 580 + 212, 30 + 107);
        ASSERT_TRUE(json::parse(press.body)["taken"].get<bool>()) << press.body;
        const bool held_at_once = held();
        const bool pressed_in_time = Clock::now() - pressing < PanelService::kHoldLease;
        std::this_thread::sleep_for(PanelService::kHoldLease / 2);
        renewing = Clock::now();
        mouse("hold");
        const bool renewed_in_time = Clock::now() - pressing < PanelService::kHoldLease;
        std::this_thread::sleep_for(PanelService::kHoldLease * 3 / 4);
        const bool still_held = held();
        if (!pressed_in_time || !renewed_in_time || Clock::now() - renewing >= PanelService::kHoldLease) continue;
        EXPECT_TRUE(held_at_once);
        EXPECT_TRUE(still_held) << "a renewed hold was let go";
        looked = true;
    }
    ASSERT_TRUE(looked) << "never a press, a renewal and a look each within a lease";
    // Not renewed again, it is let go (waits for the host to let go), and
    // not before a lease after the renewal.
    const auto end = Clock::now() + kHang;
    while (held() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(held());
    EXPECT_GE(Clock::now() - renewing, PanelService::kHoldLease);
}

}  // namespace
