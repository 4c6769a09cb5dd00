#include "panel_service.h"

#include <cairo.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <regex>

#include "host/script.h"
#include "host/stored_state.h"
#include "platform/dsound_control.h"
#include "platform/native.h"
#include "platform/registry_control.h"
#include "render/draw.h"

namespace bench::web {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// A scale nobody asked for in this long is no longer drawn; after the
// longer time its pictures are let go.
constexpr auto kScaleIdle = std::chrono::seconds(5);
constexpr auto kScaleForgotten = std::chrono::seconds(60);
// Events and clicks kept for pages that connect later.
constexpr size_t kKeptEvents = 2000;
constexpr size_t kKeptSounds = 64;
constexpr const char* kRadioKey = "SOFTWARE\\WEXA";

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

const char* kind_name(ElementKind kind) {
    switch (kind) {
        case ElementKind::STATIC_IMAGE_ELEMENT: return "static image";
        case ElementKind::NEEDLE_ELEMENT: return "needle";
        case ElementKind::STRING_ELEMENT: return "string";
        case ElementKind::SLIDER_ELEMENT: return "slider";
        case ElementKind::ICON_ELEMENT: return "icon";
        case ElementKind::MOVING_IMAGE_ELEMENT: return "moving image";
        case ElementKind::SPRITE_ELEMENT: return "sprite";
    }
    return "?";
}

const char* cursor_name(int32_t cursor) {
    switch (cursor) {
        case CURSOR_UP: return "up";
        case CURSOR_DOWN: return "down";
        case CURSOR_HAND: return "hand";
        default: return "none";
    }
}

json flag_names(uint32_t flags) {
    json names = json::array();
    if (flags & MOUSE_CLICK) names.push_back("click");
    if (flags & MOUSE_REPEAT_BIT) names.push_back("repeat while held");
    if (flags & MOUSE_DRAG) names.push_back("drag");
    return names;
}

const char* stage_name(host::GaugeStage stage) {
    switch (stage) {
        case host::GaugeStage::Loaded: return "loaded";
        case host::GaugeStage::Installed: return "installed";
        case host::GaugeStage::Initialized: return "flying";
        case host::GaugeStage::Killed: return "killed";
    }
    return "?";
}

std::string base64(const std::string& bytes) {
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 2]));
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// The request body as a JSON object; a 400 reply when it is not one.
bool parse_object(const std::string& body, json& object, Reply& refusal) {
    object = json::parse(body, nullptr, false);
    if (object.is_discarded()) {
        refusal = Reply::error(400, "the request body is not well-formed JSON");
        return false;
    }
    if (!object.is_object()) {
        refusal = Reply::error(400, "the request body must be a JSON object");
        return false;
    }
    return true;
}

// A finite JSON number; the reason otherwise.
bool number_field(const json& object, const char* name, double& value, std::string& error) {
    auto found = object.find(name);
    if (found == object.end()) {
        error = std::string("'") + name + "' is missing";
        return false;
    }
    if (!found->is_number() || !std::isfinite(found->get<double>())) {
        error = std::string("'") + name + "' must be a number, not " + found->dump();
        return false;
    }
    value = found->get<double>();
    return true;
}

// A whole number the way a person types it: decimal, or hexadecimal after 0x.
bool parse_whole(const std::string& text, uint64_t& value) {
    static const std::regex whole("(0[xX][0-9a-fA-F]{1,8}|[0-9]{1,10})");
    if (!std::regex_match(text, whole)) return false;
    value = std::stoull(text, nullptr, 0);
    return true;
}

// How an element is drawn on its gauge, as a box in background pixels: where
// hovering it in the exploded view outlines it.
json outline_of(const host::ElementState& e) {
    const auto& p = e.record->position;
    double x = p.x, y = p.y, w = 0, h = 0;
    switch (e.kind) {
        case ElementKind::STRING_ELEMENT: {
            const auto* s = reinterpret_cast<const STRING_ELEMENT*>(e.record);
            w = s->box_size.x;
            h = s->box_size.y;
            break;
        }
        case ElementKind::NEEDLE_ELEMENT: {
            if (!e.picture) break;
            // The picture turned about its pivot, which stands on `position`.
            const double turn = e.rotation * M_PI / 180.0, c = std::cos(turn), s = std::sin(turn);
            const double left = -e.record->image_offset.x, top = -e.record->image_offset.y;
            double min_x = 1e9, min_y = 1e9, max_x = -1e9, max_y = -1e9;
            for (double cx : {left, left + e.picture->width()}) {
                for (double cy : {top, top + e.picture->height()}) {
                    const double rx = p.x + cx * c - cy * s, ry = p.y + cx * s + cy * c;
                    min_x = std::min(min_x, rx), max_x = std::max(max_x, rx);
                    min_y = std::min(min_y, ry), max_y = std::max(max_y, ry);
                }
            }
            x = min_x, y = min_y, w = max_x - min_x, h = max_y - min_y;
            break;
        }
        case ElementKind::SLIDER_ELEMENT:
            x += e.offset_x, y += e.offset_y;
            [[fallthrough]];
        case ElementKind::STATIC_IMAGE_ELEMENT:
        case ElementKind::ICON_ELEMENT:
            if (e.picture) w = e.picture->width(), h = e.picture->height();
            break;
        case ElementKind::MOVING_IMAGE_ELEMENT:
        case ElementKind::SPRITE_ELEMENT: {
            // What shows is the window picture's opening.
            const host::Picture* window = e.second ? e.second : e.picture;
            if (window) w = window->width(), h = window->height();
            break;
        }
    }
    return {{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

// What an element shows, in a few words.
std::string shows(const host::ElementState& e) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(2);
    switch (e.kind) {
        case ElementKind::STATIC_IMAGE_ELEMENT: out << "its picture"; break;
        case ElementKind::NEEDLE_ELEMENT: out << "value " << e.value << ", turned " << e.rotation << " deg"; break;
        case ElementKind::STRING_ELEMENT: out << "text \"" << (e.text ? e.text.get() : "") << "\""; break;
        case ElementKind::SLIDER_ELEMENT: out << "moved by (" << e.offset_x << ", " << e.offset_y << ")"; break;
        case ElementKind::ICON_ELEMENT:
            out << (e.icon_picture == 0 ? "its first picture " : "its second picture ")
                << (e.icon_picture == 0 ? e.record->resource_id : e.record->resource_id + 3);
            break;
        case ElementKind::MOVING_IMAGE_ELEMENT: out << "bitmap shifted (" << e.offset_x << ", " << e.offset_y << ")"; break;
        case ElementKind::SPRITE_ELEMENT:
            out << "texture shifted (" << e.offset_x << ", " << e.offset_y << "), turned " << e.rotation << " deg";
            break;
    }
    return out.str();
}

json variable_json(const char* role, const HOST_VAR& var, const host::Host& host) {
    json v = {{"role", role}, {"number", var.var_number}};
    const auto* info = host::Variables::info(var.var_number);
    v["name"] = info ? json(info->name) : json(nullptr);
    if (var.var_pointer != nullptr) {
        for (const auto& n : host.named_variables()) {
            if (n.storage == var.var_pointer) v["named"] = n.name;
        }
    }
    v["value"] = info && info->type == host::VarType::Code ? json(hex(var.value.code)) : json(var.value.number);
    return v;
}

json element_variables(const host::ElementState& e, const host::Host& host) {
    json list = json::array();
    auto add = [&](const char* role, const HOST_VAR& var) {
        if (var.var_number != 0 || var.var_pointer != nullptr) list.push_back(variable_json(role, var, host));
    };
    switch (e.kind) {
        case ElementKind::STATIC_IMAGE_ELEMENT: break;
        case ElementKind::NEEDLE_ELEMENT: add("value", reinterpret_cast<const NEEDLE_ELEMENT*>(e.record)->value_var); break;
        case ElementKind::STRING_ELEMENT: {
            const auto* s = reinterpret_cast<const STRING_ELEMENT*>(e.record);
            const char* roles[] = {"source 1", "source 2", "source 3"};
            for (int i = 0; i < 3; ++i) add(roles[i], s->source_vars[i]);
            break;
        }
        case ElementKind::SLIDER_ELEMENT: {
            const auto* s = reinterpret_cast<const SLIDER_ELEMENT*>(e.record);
            add("across", s->axis_x.var);
            add("down", s->axis_y.var);
            break;
        }
        case ElementKind::ICON_ELEMENT: add("state", reinterpret_cast<const ICON_ELEMENT*>(e.record)->state_var); break;
        case ElementKind::MOVING_IMAGE_ELEMENT: {
            const auto* m = reinterpret_cast<const MOVING_IMAGE_ELEMENT*>(e.record);
            add("across", m->axis_x.var);
            add("down", m->axis_y.var);
            break;
        }
        case ElementKind::SPRITE_ELEMENT: {
            const auto* s = reinterpret_cast<const SPRITE_ELEMENT*>(e.record);
            add("across", s->axis_x.var);
            add("down", s->axis_y.var);
            add("turn", s->axis_rotation.var);
            break;
        }
    }
    return list;
}

// A cheap fingerprint of everything a gauge's picture depends on that can
// change while it flies: an unchanged fingerprint needs no new picture.
void mix_gauge(uint64_t& h, const host::Gauge& g) {
    auto mix = [&](const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    };
    const int stage = static_cast<int>(g.stage) * 2 + (g.failed ? 1 : 0);
    mix(&stage, sizeof stage);
    for (const auto& e : g.elements) {
        const uint32_t flags = e.record->image_flags;
        const double numbers[] = {e.value, e.offset_x, e.offset_y, e.rotation, double(e.icon_picture)};
        mix(&flags, sizeof flags);
        mix(numbers, sizeof numbers);
        if (e.kind == ElementKind::STRING_ELEMENT && e.text) {
            mix(e.text.get(), strnlen(e.text.get(), e.text_capacity));
            const void* highlights = reinterpret_cast<const STRING_ELEMENT*>(e.record)->highlights;
            mix(&highlights, sizeof highlights);
        }
    }
}

constexpr uint64_t kFingerprintStart = 1469598103934665603ull;

uint64_t gauge_fingerprint(const host::Gauge& gauge, int32_t selection) {
    uint64_t h = kFingerprintStart ^ static_cast<uint32_t>(selection);
    mix_gauge(h, gauge);
    return h;
}


std::string canvas_png(const host::Canvas& canvas) {
    return encode_png(canvas.row(0), canvas.width(), canvas.height(), canvas.stride());
}

}  // namespace

// ---------------------------------------------------------------- PNG

namespace {
void put_chunk(std::string& out, const char type[4], const std::string& data) {
    auto be32 = [&](uint32_t v) {
        out += char(v >> 24), out += char(v >> 16), out += char(v >> 8), out += char(v);
    };
    be32(static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.append(type, 4);
    out += data;
    be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), out.size() - start)));
}
}  // namespace

std::string encode_png(const uint32_t* pixels, int width, int height, int stride) {
    // Each row filtered by its left neighbour ("Sub"): flat panel areas then
    // compress well even at the fastest level.
    std::string raw;
    raw.resize(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)));
    size_t at = 0;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(pixels) + size_t(y) * stride);
        raw[at++] = 1;
        uint32_t left = 0;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            raw[at++] = char(((p >> 16) - (left >> 16)) & 0xFF);
            raw[at++] = char(((p >> 8) - (left >> 8)) & 0xFF);
            raw[at++] = char((p - left) & 0xFF);
            left = p;
        }
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 1);
    packed.resize(packed_size);

    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    for (uint32_t v : {uint32_t(width), uint32_t(height)}) {
        header += char(v >> 24), header += char(v >> 16), header += char(v >> 8), header += char(v);
    }
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, filtered, not interlaced
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", "");
    return out;
}

bool parse_scale(const std::string& text, int& quarters, std::string& error) {
    if (text.empty()) {
        quarters = 4;
        return true;
    }
    char* end = nullptr;
    const double scale = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(scale)) {
        error = "scale must be a number, not '" + text + "'";
        return false;
    }
    if (scale < PanelService::kMinScale || scale > PanelService::kMaxScale) {
        error = "scale " + text + " is outside 0.5 to 4";
        return false;
    }
    quarters = static_cast<int>(std::lround(scale * 4));
    return true;
}

Reply Reply::error(int status, const std::string& message) {
    return Reply{status, "application/json", nlohmann::json{{"error", message}}.dump(), "", {}};
}

// ---------------------------------------------------------------- the host thread

// A rectangle of a picture, in its pixels.
struct PanelService::Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    void add(const Box& b) {
        if (b.empty()) return;
        if (empty()) {
            *this = b;
            return;
        }
        x0 = std::min(x0, b.x0), y0 = std::min(y0, b.y0), x1 = std::max(x1, b.x1), y1 = std::max(y1, b.y1);
    }
    bool meets(const Box& b) const { return x0 < b.x1 && b.x0 < x1 && y0 < b.y1 && b.y0 < y1; }
};

// The panel as drawn at one scale, and what changed from frame to frame.
using Box = PanelService::Box;

struct PanelService::ScaleState {
    static constexpr size_t kKeptChanges = 36;  // two seconds of a moving panel

    int quarters = 4;
    Clock::time_point wanted;
    std::unique_ptr<host::Canvas> canvas;
    std::unique_ptr<host::PanelRenderer> renderer;
    uint64_t number = 0;                 // the frame the canvas holds; 0: none yet
    std::vector<uint64_t> prints;        // each gauge's fingerprint as drawn
    int32_t selection = 0;
    std::deque<std::pair<uint64_t, Box>> changes;  // frame number, what it changed
    std::string latest_png;              // the latest change, cut out and encoded
    std::string whole_png;               // the whole picture at `whole_number`
    uint64_t whole_number = 0;

    Box whole() const { return Box{0, 0, canvas->width(), canvas->height()}; }
};

namespace {

// Where a gauge lies in the picture at a scale.
host::Placement scaled_placement(const host::Gauge& gauge, double scale) {
    int width = 0, height = 0;
    host::placed_size(gauge, gauge.placement, width, height);
    host::Placement placed;
    placed.x = static_cast<int>(std::lround(gauge.placement.x * scale));
    placed.y = static_cast<int>(std::lround(gauge.placement.y * scale));
    placed.width = std::max(1, static_cast<int>(std::lround((gauge.placement.x + width) * scale)) - placed.x);
    placed.height = std::max(1, static_cast<int>(std::lround((gauge.placement.y + height) * scale)) - placed.y);
    return placed;
}

Box box_of(const host::Placement& p) { return Box{p.x, p.y, p.x + p.width, p.y + p.height}; }

std::string encode_box(const host::Canvas& canvas, const Box& box) {
    const auto* first = reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(canvas.row(box.y0)) + 4 * size_t(box.x0));
    return encode_png(first, box.x1 - box.x0, box.y1 - box.y0, canvas.stride());
}

}  // namespace

PanelService::PanelService(host::Host& host, host::PanelLayout layout, std::filesystem::path state_dir)
    : host_(host), layout_(std::move(layout)), state_dir_(std::move(state_dir)) {
    events_published_ = host_.events().total() > kKeptEvents ? host_.events().total() - kKeptEvents : 0;
    publish_live();
}

PanelService::~PanelService() { stop(); }

void PanelService::stop() {
    stopping_ = true;
    { std::lock_guard lock(jobs_mutex_); }
    jobs_ready_.notify_all();
    { std::lock_guard lock(frames_mutex_); }
    frame_ready_.notify_all();
    { std::lock_guard lock(live_mutex_); }
    live_ready_.notify_all();
}

Reply PanelService::on_host(std::function<Reply()> work) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    auto answer = job->done.get_future();
    {
        std::lock_guard lock(jobs_mutex_);
        if (stopping_) return Reply::error(503, "the panel is stopping");
        jobs_.push_back(job);
    }
    jobs_ready_.notify_all();
    return answer.get();
}

void PanelService::run_jobs() {
    std::deque<std::shared_ptr<Job>> jobs;
    {
        std::lock_guard lock(jobs_mutex_);
        jobs.swap(jobs_);
    }
    if (jobs.empty()) return;
    for (auto& job : jobs) {
        try {
            job->done.set_value(job->work());
        } catch (const host::HostError& e) {
            // A gauge that faults in its handler stops; the panel flies on.
            std::cerr << "wexa-bench: " << e.what() << "\n";
            job->done.set_value(Reply::json(json{{"fault", e.what()}}.dump()));
        } catch (const std::exception& e) {
            job->done.set_value(Reply::error(500, e.what()));
        }
    }
    publish_live();
}

void PanelService::fly(const std::function<bool()>& interrupted) {
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(host::Host::kCycleSeconds));
    auto next = Clock::now();
    while (!stopping_ && !interrupted()) {
        run_jobs();
        auto now = Clock::now();
        if (now >= next) {
            // 18 cycles a second of wall time; after a stall it catches up
            // by at most a second, then goes on from now.
            for (int caught_up = 0; now >= next && caught_up < 18; ++caught_up) {
                try {
                    host_.cycle();
                } catch (const host::HostError& e) {
                    std::cerr << "wexa-bench: " << e.what() << "\n";
                }
                ++cycles_;
                next += period;
            }
            if (now >= next) next = now + period;
            after_cycle();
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

void PanelService::after_cycle() {
    if (pressed_ != nullptr) {
        if (host_.held_gauge() == nullptr) {
            pressed_ = nullptr;  // the gauge let go of its areas
        } else if (Clock::now() - hold_renewed_ > kHoldLease) {
            host_.release();
            pressed_ = nullptr;
        }
    }
    draw_frames();
    publish_live();
}

void PanelService::publish_frame(ScaleState& s, const Box& changed) {
    s.number += 1;
    s.changes.emplace_back(s.number, changed);
    while (s.changes.size() > ScaleState::kKeptChanges) s.changes.pop_front();
    s.latest_png = encode_box(*s.canvas, changed);
    ++frames_drawn_;
}

void PanelService::draw_frames() {
    const auto now = Clock::now();
    std::lock_guard lock(frames_mutex_);
    if (scales_.empty()) return;
    const int32_t selection = host_.highlight_selection();
    std::vector<uint64_t> prints;
    for (const auto& g : host_.gauges()) prints.push_back(gauge_fingerprint(*g, 0));
    bool drew = false;
    for (auto it = scales_.begin(); it != scales_.end();) {
        ScaleState& s = *it->second;
        if (now - s.wanted > kScaleForgotten) {
            it = scales_.erase(it);
            continue;
        }
        ++it;
        if (now - s.wanted > kScaleIdle) continue;
        const double scale = s.quarters / 4.0;
        if (!s.canvas) {
            s.canvas = std::make_unique<host::Canvas>(static_cast<int>(std::lround(layout_.width * scale)),
                                                      static_cast<int>(std::lround(layout_.height * scale)));
            s.renderer = std::make_unique<host::PanelRenderer>();
        }
        if (s.quarters == 4) {
            // At the panel's own size the renderer itself redraws only what
            // changed, and says where.
            const host::PanelChange change = s.renderer->draw_panel(*s.canvas, host_, layout_.background);
            if (!change.changed && s.number != 0) continue;
            Box changed{change.x, change.y, change.x + change.width, change.y + change.height};
            if (s.number == 0) changed = s.whole();
            publish_frame(s, changed);
            drew = true;
            continue;
        }
        // Larger or smaller: only the gauges whose picture changed are drawn
        // again, with whatever they overlap, inside the rectangle they cover.
        const bool everything = s.number == 0 || s.selection != selection || s.prints.size() != prints.size();
        Box changed;
        std::vector<host::Placement> placements;
        for (size_t i = 0; i < host_.gauges().size(); ++i) {
            placements.push_back(scaled_placement(*host_.gauges()[i], scale));
            if (everything || s.prints[i] != prints[i]) changed.add(box_of(placements.back()));
        }
        if (everything) changed = s.whole();
        if (changed.empty()) continue;
        cairo_t* cr = s.canvas->context();
        cairo_save(cr);
        cairo_rectangle(cr, changed.x0, changed.y0, changed.x1 - changed.x0, changed.y1 - changed.y0);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, ((layout_.background >> 16) & 0xFF) / 255.0, ((layout_.background >> 8) & 0xFF) / 255.0,
                             (layout_.background & 0xFF) / 255.0);
        cairo_paint(cr);
        for (size_t i = 0; i < host_.gauges().size(); ++i) {
            if (box_of(placements[i]).meets(changed)) s.renderer->draw_gauge(*s.canvas, *host_.gauges()[i], placements[i], selection);
        }
        cairo_restore(cr);
        s.prints = prints;
        s.selection = selection;
        publish_frame(s, changed);
        drew = true;
    }
    if (drew) frame_ready_.notify_all();
}

std::string PanelService::panel_json_state() {
    const auto& c = host_.aircraft().controls();
    json state;
    state["controls"] = {{"engine_running", c.engine_running}, {"throttle", c.throttle}, {"pitch", c.pitch_target},
                         {"bank", c.bank_target}, {"selection", host_.highlight_selection()},
                         {"rpm", std::lround(host_.aircraft().rpm())}};
    json variables = json::array();
    for (const auto& info : host::Variables::known()) {
        const bool code = info.type == host::VarType::Code;
        json v = {{"number", info.number}, {"name", info.name}, {"type", code ? "code" : "number"}};
        if (code) {
            v["value"] = hex(host_.variables().code(info.number));
        } else {
            v["value"] = host_.variables().number(info.number);
        }
        variables.push_back(v);
    }
    state["variables"] = variables;
    json named = json::array();
    for (const auto& n : host_.named_variables()) {
        json binders = json::array();
        for (const auto& b : host_.bindings()) {
            if (b.name == n.name) binders.push_back(b.binder ? json(b.binder->label) : json(nullptr));
        }
        named.push_back({{"name", n.name},
                         {"owner", n.owner ? json(n.owner->label) : json(nullptr)},
                         {"type", n.type == 0x13 ? "32-bit integer" : hex(n.type)},
                         {"value", n.storage ? json(*static_cast<const int32_t*>(n.storage)) : json(nullptr)},
                         {"binders", binders}});
    }
    state["named"] = named;
    const host::Gauge* held = host_.held_gauge();
    state["held"] = held ? json{{"gauge", held->label}, {"area", host_.held_area()}} : json(nullptr);
    json gauges = json::array();
    for (const auto& g : host_.gauges()) {
        gauges.push_back({{"label", g->label}, {"stage", stage_name(g->stage)}, {"failed", g->failed}});
    }
    state["gauges"] = gauges;
    if (source_status) state["source"] = source_status();
    return state.dump();
}

void PanelService::publish_live() {
    std::string state = panel_json_state();
    // New events, with the gauge that sent each.
    std::vector<std::string> events;
    const auto fresh = host_.events().since(events_published_);
    const uint64_t first = host_.events().total() - fresh.size();
    for (size_t i = 0; i < fresh.size(); ++i) {
        const auto& e = fresh[i];
        const char* name = host::Aircraft::event_name(e.event);
        const auto& gauges = host_.gauges();
        const bool known_gauge = e.gauge >= 0 && static_cast<size_t>(e.gauge) < gauges.size();
        events.push_back(json{{"index", first + i},
                              {"cycle", e.cycle},
                              {"gauge", known_gauge ? json(gauges[e.gauge]->label) : json(nullptr)},
                              {"event", hex(e.event)},
                              {"name", name ? json(name) : json(nullptr)},
                              {"value", e.value},
                              {"value_hex", hex(e.value)},
                              {"applied", e.applied}}
                             .dump());
    }
    events_published_ = host_.events().total();
    // Clicks the gauges played, each as a small WAV file for the page to play.
    std::vector<std::string> sounds;
    const int plays = platform_sound_captured_plays();
    if (plays < sounds_published_) sounds_published_ = plays;  // the capture was reset
    for (; sounds_published_ < plays; ++sounds_published_) {
        const auto wav = platform_sound_captured_play_wav(sounds_published_);
        if (wav.empty()) continue;
        sounds.push_back(json{{"index", sounds_published_},
                              {"wav", base64(std::string(wav.begin(), wav.end()))}}
                             .dump());
    }
    {
        std::lock_guard lock(live_mutex_);
        if (state == live_state_ && events.empty() && sounds.empty()) return;
        live_state_ = std::move(state);
        for (auto& e : events) live_events_.push_back(std::move(e));
        live_events_end_ += events.size();
        while (live_events_.size() > kKeptEvents) live_events_.pop_front();
        for (auto& s : sounds) live_sounds_.push_back(std::move(s));
        live_sounds_end_ += sounds.size();
        while (live_sounds_.size() > kKeptSounds) live_sounds_.pop_front();
        ++live_version_;
    }
    live_ready_.notify_all();
}

std::string PanelService::live_after(LiveCursor& cursor, std::chrono::milliseconds timeout) {
    std::unique_lock lock(live_mutex_);
    live_ready_.wait_for(lock, timeout, [&] { return live_version_ > cursor.version || stopping_.load(); });
    if (live_version_ <= cursor.version) return "";
    cursor.version = live_version_;
    std::string out = "{\"cycle\":" + std::to_string(cycles_.load()) + ",\"state\":" + live_state_ + ",\"events\":[";
    const uint64_t events_begin = live_events_end_ - live_events_.size();
    if (cursor.events < events_begin) cursor.events = events_begin;
    for (uint64_t i = cursor.events; i < live_events_end_; ++i) {
        if (i != cursor.events) out += ',';
        out += live_events_[i - events_begin];
    }
    cursor.events = live_events_end_;
    out += "],\"sounds\":[";
    const uint64_t sounds_begin = live_sounds_end_ - live_sounds_.size();
    // A page hears the clicks played while it is connected, not old ones.
    if (cursor.sounds == LiveCursor::kFromNow) cursor.sounds = live_sounds_end_;
    if (cursor.sounds < sounds_begin) cursor.sounds = sounds_begin;
    for (uint64_t i = cursor.sounds; i < live_sounds_end_; ++i) {
        if (i != cursor.sounds) out += ',';
        out += live_sounds_[i - sounds_begin];
    }
    cursor.sounds = live_sounds_end_;
    out += "]}";
    return out;
}

// ---------------------------------------------------------------- requests

host::Gauge* PanelService::gauge_named(const std::string& label) { return host_.find_gauge(label); }

Reply PanelService::panel_description() {
    return on_host([this] {
        json gauges = json::array();
        for (const auto& g : host_.gauges()) {
            int width = 0, height = 0;
            host::placed_size(*g, g->placement, width, height);
            json gauge = {{"label", g->label},
                          {"module", g->module ? g->module->name : ""},
                          {"name", g->header && g->header->gauge_name ? g->header->gauge_name : ""},
                          {"x", g->placement.x},
                          {"y", g->placement.y},
                          {"width", width},
                          {"height", height}};
            gauges.push_back(gauge);
        }
        json panel = {{"width", layout_.width},
                      {"height", layout_.height},
                      {"background", hex(layout_.background)},
                      {"cycles_per_second", 18},
                      {"state_directory", state_dir_.string()},
                      {"gauges", gauges}};
        return Reply::json(panel.dump());
    });
}

Reply PanelService::mouse(const std::string& body) {
    json request;
    Reply refusal;
    if (!parse_object(body, request, refusal)) return refusal;
    auto action = request.find("action");
    if (action == request.end() || !action->is_string()) {
        return Reply::error(400, "'action' must be one of press, move, release, hold");
    }
    const std::string what = action->get<std::string>();
    if (what != "press" && what != "move" && what != "release" && what != "hold") {
        return Reply::error(400, "unknown mouse action '" + what + "' (press, move, release, hold)");
    }
    double x = 0, y = 0;
    if (what == "press" || what == "move") {
        std::string error;
        if (!number_field(request, "x", x, error) || !number_field(request, "y", y, error)) {
            return Reply::error(400, error);
        }
        if (x < 0 || y < 0 || x >= layout_.width || y >= layout_.height) {
            char text[160];
            std::snprintf(text, sizeof text, "the point (%g, %g) lies off the panel (0 to %d across, 0 to %d down)", x, y,
                          layout_.width - 1, layout_.height - 1);
            return Reply::error(400, text);
        }
    }
    const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
    return on_host([=, this] {
        json answer = {{"action", what}};
        if (what == "press") {
            int gx = 0, gy = 0;
            host::Gauge* gauge = host::gauge_at(host_, px, py, gx, gy);
            pressed_ = nullptr;
            const bool taken = gauge && host_.press(*gauge, gx, gy);
            if (taken) {
                pressed_ = gauge;
                hold_renewed_ = Clock::now();
            }
            answer["taken"] = taken;
            answer["gauge"] = gauge ? json(gauge->label) : json(nullptr);
            answer["area"] = taken ? host_.held_area() : -1;
        } else if (what == "move") {
            if (pressed_ && host_.held_gauge() == pressed_) {
                int gx = 0, gy = 0;
                host::to_gauge_pixels(*pressed_, px, py, gx, gy);
                hold_renewed_ = Clock::now();
                host_.move(gx, gy);
            }
            answer["held"] = pressed_ != nullptr;
        } else if (what == "hold") {
            hold_renewed_ = Clock::now();
            answer["held"] = pressed_ != nullptr;
        } else {
            host_.release();
            pressed_ = nullptr;
        }
        return Reply::json(answer.dump());
    });
}

Reply PanelService::hover(const std::string& x_text, const std::string& y_text) {
    double x = 0, y = 0;
    for (auto [text, value, name] : {std::tuple{&x_text, &x, "x"}, std::tuple{&y_text, &y, "y"}}) {
        char* end = nullptr;
        *value = std::strtod(text->c_str(), &end);
        if (text->empty() || *end != '\0' || !std::isfinite(*value)) {
            return Reply::error(400, std::string(name) + " must be a number, not '" + *text + "'");
        }
    }
    if (x < 0 || y < 0 || x >= layout_.width || y >= layout_.height) {
        return Reply::error(400, "the point lies off the panel (0 to " + std::to_string(layout_.width - 1) + " across, 0 to " +
                                     std::to_string(layout_.height - 1) + " down)");
    }
    const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
    return on_host([=, this] {
        int gx = 0, gy = 0;
        host::Gauge* gauge = host::gauge_at(host_, px, py, gx, gy);
        json answer = {{"gauge", nullptr}, {"cursor", "none"}, {"help_id", 0}, {"help", nullptr}, {"area", -1}};
        if (gauge == nullptr) return Reply::json(answer.dump());
        answer["gauge"] = gauge->label;
        answer["x"] = gx;
        answer["y"] = gy;
        const int area = host_.area_at(*gauge, gx, gy);
        answer["area"] = area;
        if (area >= 0) {
            const MOUSE_AREA& a = gauge->mouse_list[area];
            answer["cursor"] = cursor_name(a.cursor);
            answer["flags"] = flag_names(a.mouse_flags);
        }
        const uint32_t help = host_.help_at(*gauge, gx, gy);
        answer["help_id"] = help;
        const char* text = host::Host::help_text(help);
        answer["help"] = text ? json(text) : json(nullptr);
        return Reply::json(answer.dump());
    });
}

Reply PanelService::controls(const std::string& body) {
    json request;
    Reply refusal;
    if (!parse_object(body, request, refusal)) return refusal;
    struct Range {
        const char* name;
        double low, high;
    };
    static const Range ranges[] = {{"throttle", 0, 1}, {"pitch", -40, 40}, {"bank", -60, 60}, {"selection", 0, 1000}};
    for (const auto& [key, value] : request.items()) {
        if (key == "engine_running") {
            if (!value.is_boolean()) return Reply::error(400, "'engine_running' must be true or false");
            continue;
        }
        const Range* range = nullptr;
        for (const auto& r : ranges) {
            if (key == r.name) range = &r;
        }
        if (range == nullptr) {
            return Reply::error(400, "unknown control '" + key + "' (engine_running, throttle, pitch, bank, selection)");
        }
        if (!value.is_number() || !std::isfinite(value.get<double>())) {
            return Reply::error(400, "'" + key + "' must be a number, not " + value.dump());
        }
        const double v = value.get<double>();
        if (v < range->low || v > range->high) {
            char text[120];
            std::snprintf(text, sizeof text, "'%s' %g is outside %g to %g", range->name, v, range->low, range->high);
            return Reply::error(400, text);
        }
        if (key == "selection" && v != std::floor(v)) return Reply::error(400, "'selection' must be a whole number");
    }
    return on_host([request, this] {
        auto& c = host_.aircraft().controls();
        if (request.contains("engine_running")) c.engine_running = request["engine_running"].get<bool>();
        if (request.contains("throttle")) c.throttle = request["throttle"].get<double>();
        if (request.contains("pitch")) c.pitch_target = request["pitch"].get<double>();
        if (request.contains("bank")) c.bank_target = request["bank"].get<double>();
        if (request.contains("selection")) host_.set_highlight_selection(request["selection"].get<int32_t>());
        return Reply::json(json{{"engine_running", c.engine_running},
                                {"throttle", c.throttle},
                                {"pitch", c.pitch_target},
                                {"bank", c.bank_target},
                                {"selection", host_.highlight_selection()}}
                               .dump());
    });
}

Reply PanelService::set_variable(const std::string& body) {
    json request;
    Reply refusal;
    if (!parse_object(body, request, refusal)) return refusal;
    auto which = request.find("variable");
    if (which == request.end() || !(which->is_string() || which->is_number_unsigned())) {
        return Reply::error(400, "'variable' must name a host variable by number or name");
    }
    const std::string asked = which->is_string() ? which->get<std::string>() : std::to_string(which->get<uint64_t>());
    const auto number = host::Variables::lookup(asked);
    if (!number || !host::Variables::info(*number)) return Reply::error(404, "no host variable '" + asked + "'");
    const auto* info = host::Variables::info(*number);
    auto value = request.find("value");
    if (value == request.end()) return Reply::error(400, "'value' is missing");
    if (info->type == host::VarType::Code) {
        // A code: a whole number 0 .. 0xFFFFFFFF, as a JSON number or as text
        // ("0x1080" reads better for the radios' BCD codes).
        uint64_t code = 0;
        bool whole = false;
        if (value->is_number_unsigned()) {
            code = value->get<uint64_t>();
            whole = true;
        } else if (value->is_string()) {
            whole = parse_whole(value->get<std::string>(), code);
        }
        if (!whole || code > 0xFFFFFFFFull) {
            return Reply::error(400, std::string(info->name) + " holds a 32-bit code: give a whole number 0 to 0xFFFFFFFF, not " +
                                         value->dump());
        }
        return on_host([=, this] {
            host_.variables().set_code(info->number, static_cast<uint32_t>(code));
            return Reply::json(json{{"number", info->number}, {"name", info->name}, {"value", hex(uint32_t(code))}}.dump());
        });
    }
    if (!value->is_number() || !std::isfinite(value->get<double>())) {
        return Reply::error(400, std::string(info->name) + " holds a number, not " + value->dump());
    }
    const double v = value->get<double>();
    return on_host([=, this] {
        host_.variables().set_number(info->number, v);
        return Reply::json(json{{"number", info->number}, {"name", info->name}, {"value", v}}.dump());
    });
}

Reply PanelService::named_variables() {
    return on_host([this] { return Reply::json(json::parse(panel_json_state())["named"].dump()); });
}

Reply PanelService::state_directory() {
    return on_host([this] {
        json radios = json::array();
        for (const char* name : {"WXRAD001", "WXRAD101"}) {
            uint32_t type = 0;
            size_t size = 0;
            json radio;
            if (platform_registry_get_value(kRadioKey, name, &type, nullptr, &size)) {
                std::vector<uint8_t> bytes(size);
                platform_registry_get_value(kRadioKey, name, &type, bytes.data(), &size);
                bytes.resize(size);
                const auto decoded = host::decode_radio_settings(name, bytes);
                json fields = json::array();
                for (const auto& f : decoded.fields) fields.push_back({{"name", f.name}, {"code", hex(f.code)}, {"frequency", f.text}});
                radio = {{"value", name}, {"radio", decoded.radio}, {"stored", true}, {"bytes", decoded.size},
                         {"type", type}, {"problem", decoded.problem}, {"fields", fields}};
            } else {
                radio = {{"value", name}, {"radio", std::string(name) == "WXRAD001" ? "NAV/COM" : "NAV/ADF"}, {"stored", false}};
            }
            radios.push_back(radio);
        }
        const auto meter = host::read_hour_meter(state_dir_);
        json faults = json::array();
        for (uint64_t i = 0; i < platform_state_fault_count(); ++i) faults.push_back(platform_state_fault(i));
        json answer = {{"path", state_dir_.string()},
                       {"registry",
                        {{"file", platform_registry_store_path()},
                         {"key", "HKEY_CURRENT_USER\\SOFTWARE\\WEXA"},
                         {"load_error", platform_registry_load_error()},
                         {"radios", radios}}},
                       {"hour_meter",
                        {{"file", (state_dir_ / "KALVODER.DAT").string()},
                         {"present", meter.present},
                         {"bytes", meter.size},
                         {"drums", meter.drums},
                         {"reading", meter.reading}}},
                       {"faults", faults}};
        return Reply::json(answer.dump());
    });
}

Reply PanelService::gauge_view(const std::string& label) {
    return on_host([label, this] {
        host::Gauge* gauge = gauge_named(label);
        if (gauge == nullptr) return Reply::error(404, "no gauge '" + label + "' on the panel");
        json elements = json::array();
        for (size_t i = 0; i < gauge->elements.size(); ++i) {
            const auto& e = gauge->elements[i];
            json element = {{"index", i},
                            {"parent", e.parent},
                            {"depth", e.depth},
                            {"kind", kind_name(e.kind)},
                            {"resource_id", e.record->resource_id == kNoResource ? json(nullptr) : json(e.record->resource_id)},
                            {"position", {{"x", e.record->position.x}, {"y", e.record->position.y}}},
                            {"image_flags", hex(e.record->image_flags)},
                            {"hidden", e.hidden()},
                            {"variables", element_variables(e, host_)},
                            {"value", e.value},
                            {"shows", shows(e)},
                            {"outline", outline_of(e)}};
            json pictures = json::array();
            if (e.picture) pictures.push_back(e.picture->resource_id);
            if (e.second) pictures.push_back(e.second->resource_id);
            element["pictures"] = pictures;
            elements.push_back(element);
        }
        json areas = json::array();
        if (gauge->mouse_list != nullptr) {
            for (int i = 0; i < host::Host::kMaxMouseAreas; ++i) {
                const MOUSE_AREA& a = gauge->mouse_list[i];
                const char* kind = a.area_kind == MouseAreaKind::PARENT  ? "parent"
                                   : a.area_kind == MouseAreaKind::CHILD ? "child"
                                                                         : "end";
                const char* help = host::Host::help_text(a.help_id);
                areas.push_back({{"index", i},
                                 {"kind", kind},
                                 {"box", {{"x", a.x}, {"y", a.y}, {"width", a.width}, {"height", a.height}}},
                                 {"cursor", a.cursor},
                                 {"cursor_name", cursor_name(a.cursor)},
                                 {"help_id", hex(a.help_id)},
                                 {"help", help ? json(help) : json(nullptr)},
                                 {"flags", hex(a.mouse_flags)},
                                 {"flag_names", flag_names(a.mouse_flags)},
                                 {"handler", a.handler != nullptr}});
                if (a.area_kind == MouseAreaKind::END_OF_LIST) break;
            }
        }
        const host::Picture* background = gauge->elements.empty() ? nullptr : gauge->elements[0].picture;
        json view = {{"label", gauge->label},
                     {"module", gauge->module ? gauge->module->name : ""},
                     {"stage", stage_name(gauge->stage)},
                     {"failed", gauge->failed},
                     {"error", gauge->error},
                     {"width", background ? background->width() : 0},
                     {"height", background ? background->height() : 0},
                     {"mouse_registered", gauge->mouse_registered},
                     // Changes whenever the gauge's picture does: the page
                     // asks for the picture again only then.
                     {"picture_version", hex(static_cast<uint32_t>(gauge_fingerprint(*gauge, host_.highlight_selection()) >> 16))},
                     {"elements", elements},
                     {"mouse_areas", areas}};
        return Reply::json(view.dump());
    });
}

Reply PanelService::gauge_image(const std::string& label, const std::string& scale_text) {
    int quarters = 4;
    std::string error;
    if (!parse_scale(scale_text, quarters, error)) return Reply::error(400, error);
    return on_host([=, this] {
        host::Gauge* gauge = gauge_named(label);
        if (gauge == nullptr) return Reply::error(404, "no gauge '" + label + "' on the panel");
        const host::Picture* background = gauge->elements.empty() ? nullptr : gauge->elements[0].picture;
        const int width = background ? background->width() : 64, height = background ? background->height() : 64;
        const double scale = quarters / 4.0;
        host::Placement placed;
        placed.width = std::max(1, static_cast<int>(std::lround(width * scale)));
        placed.height = std::max(1, static_cast<int>(std::lround(height * scale)));
        host::Canvas canvas(placed.width, placed.height);
        canvas.fill(layout_.background);
        host::PanelRenderer renderer;
        renderer.draw_gauge(canvas, *gauge, placed, host_.highlight_selection());
        return Reply{200, "image/png", canvas_png(canvas), "", {}};
    });
}

Reply PanelService::gauge_picture(const std::string& label, const std::string& resource_text) {
    uint64_t resource = 0;
    if (!parse_whole(resource_text, resource)) {
        return Reply::error(400, "a picture is named by its resource number, not '" + resource_text + "'");
    }
    return on_host([=, this] {
        host::Gauge* gauge = gauge_named(label);
        if (gauge == nullptr) return Reply::error(404, "no gauge '" + label + "' on the panel");
        for (const auto& p : gauge->pictures) {
            if (p->resource_id != resource || p->width() <= 0 || p->height() <= 0) continue;
            return Reply{200, "image/png", encode_png(p->pixels.data(), p->width(), p->height(), p->width() * 4), "", {}};
        }
        return Reply::error(404, "gauge '" + label + "' has no picture " + resource_text);
    });
}

Reply PanelService::panel_png(const std::string& mark) {
    static const std::regex plain("[A-Za-z0-9_-]{1,40}");
    if (!mark.empty() && !std::regex_match(mark, plain)) {
        return Reply::error(400, "a mark is 1 to 40 letters, digits, '-' or '_'");
    }
    return on_host([=, this] {
        host::Canvas canvas(layout_.width, layout_.height);
        host::PanelRenderer renderer;
        renderer.draw_panel(canvas, host_, layout_.background);
        Reply reply{200, "image/png", canvas_png(canvas), "", {}};
        reply.filename = (mark.empty() ? "panel-cycle-" + std::to_string(host_.cycle_count()) : mark) + ".png";
        return reply;
    });
}

Reply PanelService::frame(const std::string& after_text, const std::string& scale_text, std::chrono::milliseconds timeout) {
    int quarters = 4;
    std::string error;
    if (!parse_scale(scale_text, quarters, error)) return Reply::error(400, error);
    uint64_t after = 0;
    if (!after_text.empty() && !parse_whole(after_text, after)) {
        return Reply::error(400, "'after' must be a frame number, not '" + after_text + "'");
    }
    std::unique_lock lock(frames_mutex_);
    auto& slot = scales_[quarters];
    if (!slot) {
        slot = std::make_unique<ScaleState>();
        slot->quarters = quarters;
    }
    ScaleState* state = slot.get();
    state->wanted = Clock::now();
    // A page that counts frames of an earlier server starts again.
    auto newer = [&] { return state->number > after || (state->number > 0 && after > state->number); };
    frame_ready_.wait_for(lock, timeout, [&] { return stopping_.load() || newer(); });
    if (!newer() || !state->canvas) return Reply{204, "text/plain", "", "", {}};
    if (after > state->number) after = 0;
    state->wanted = Clock::now();
    // What changed since the page's frame, if every change since is known.
    Box box;
    bool known = after > 0 && !state->changes.empty() && state->changes.front().first <= after + 1;
    for (const auto& [number, changed] : state->changes) {
        if (number > after) box.add(changed);
    }
    if (!known) box = state->whole();
    Reply reply{200, "image/png", "", "", {}};
    if (!known) {
        if (state->whole_number != state->number) {
            state->whole_png = encode_box(*state->canvas, box);
            state->whole_number = state->number;
        }
        reply.body = state->whole_png;
    } else if (after + 1 == state->number) {
        reply.body = state->latest_png;
    } else {
        reply.body = encode_box(*state->canvas, box);
    }
    reply.headers = {{"X-Frame", std::to_string(state->number)},
                     {"X-Frame-Rect", std::to_string(box.x0) + "," + std::to_string(box.y0) + "," +
                                          std::to_string(box.x1 - box.x0) + "," + std::to_string(box.y1 - box.y0)},
                     {"X-Frame-Size", std::to_string(state->canvas->width()) + "," + std::to_string(state->canvas->height())}};
    return reply;
}

// ---------------------------------------------------------------- routes

void PanelService::add_routes(httplib::Server& server, bool local_names_only) {
    server.set_payload_max_length(kMaxBody);
    server.set_pre_routing_handler([local_names_only](const httplib::Request& req, httplib::Response& res) {
        if (local_names_only) {
            std::string host = req.get_header_value("Host");
            host = host.substr(0, host[0] == '[' ? host.find(']') + 1 : host.find(':'));
            if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") {
                res.status = 403;
                res.set_content(json{{"error", "this server answers to 127.0.0.1 and localhost only"}}.dump(), "application/json");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        if (req.method == "POST" && req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
            res.status = 415;
            res.set_content(json{{"error", "send the request body as application/json"}}.dump(), "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto send = [](httplib::Response& res, const Reply& reply) {
        res.status = reply.status;
        res.set_header("Cache-Control", "no-store");
        if (!reply.filename.empty()) {
            res.set_header("Content-Disposition", "attachment; filename=\"" + reply.filename + "\"");
        }
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        res.set_content(reply.body, reply.content_type.c_str());
    };
    server.Get("/api/panel", [=, this](const httplib::Request&, httplib::Response& res) { send(res, panel_description()); });
    server.Get("/api/frame", [=, this](const httplib::Request& req, httplib::Response& res) {
        const Reply reply = frame(req.get_param_value("after"), req.get_param_value("scale"), std::chrono::seconds(2));
        send(res, reply);
    });
    server.Post("/api/mouse", [=, this](const httplib::Request& req, httplib::Response& res) { send(res, mouse(req.body)); });
    server.Get("/api/hover", [=, this](const httplib::Request& req, httplib::Response& res) {
        send(res, hover(req.get_param_value("x"), req.get_param_value("y")));
    });
    server.Post("/api/controls", [=, this](const httplib::Request& req, httplib::Response& res) { send(res, controls(req.body)); });
    server.Post("/api/variables", [=, this](const httplib::Request& req, httplib::Response& res) {
        send(res, set_variable(req.body));
    });
    server.Get("/api/named", [=, this](const httplib::Request&, httplib::Response& res) { send(res, named_variables()); });
    server.Get("/api/state-directory", [=, this](const httplib::Request&, httplib::Response& res) {
        send(res, state_directory());
    });
    server.Get(R"(/api/gauges/([^/]+))", [=, this](const httplib::Request& req, httplib::Response& res) {
        send(res, gauge_view(req.matches[1]));
    });
    server.Get(R"(/api/gauges/([^/]+)/image\.png)", [=, this](const httplib::Request& req, httplib::Response& res) {
        send(res, gauge_image(req.matches[1], req.get_param_value("scale")));
    });
    server.Get(R"(/api/gauges/([^/]+)/pictures/([^/]+)\.png)", [=, this](const httplib::Request& req, httplib::Response& res) {
        send(res, gauge_picture(req.matches[1], req.matches[2]));
    });
    server.Get("/api/panel.png", [=, this](const httplib::Request& req, httplib::Response& res) {
        send(res, panel_png(req.get_param_value("mark")));
    });
    // The live summary as server-sent events: one message whenever something
    // changed, a comment now and then to keep the connection open.
    server.Get("/api/live", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        auto cursor = std::make_shared<LiveCursor>();
        res.set_chunked_content_provider("text/event-stream", [this, cursor](size_t, httplib::DataSink& sink) {
            if (stopping_) {
                sink.done();
                return false;
            }
            const std::string message = live_after(*cursor, std::chrono::seconds(10));
            const std::string text = message.empty() ? std::string(": still here\n\n") : "data: " + message + "\n\n";
            if (!sink.write(text.data(), text.size())) return false;
            return true;
        });
    });
    // Every refusal without a message of its own (an unknown path, a body
    // too large) still says what went wrong.
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return;
        std::string message;
        switch (res.status) {
            case 404: message = "nothing at " + req.path; break;
            case 413: message = "the request body is larger than " + std::to_string(kMaxBody / 1024) + " KiB"; break;
            case 400: message = "the request is not well-formed"; break;
            default: message = "the request was refused (" + std::to_string(res.status) + ")"; break;
        }
        res.set_content(json{{"error", message}}.dump(), "application/json");
    });
}

}  // namespace bench::web
