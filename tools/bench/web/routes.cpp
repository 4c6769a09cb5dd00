// Each request the page sends: checked on the web server's thread (a bad
// one is refused with the reason, without waiting for the host), then
// answered on the host thread with a view of the host.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <regex>
#include <sstream>
#include <tuple>

#include "flight/script.h"
#include "flight/variable_use.h"
#include "host/input.h"
#include "panel_service.h"
#include "render/png.h"
#include "views.h"

namespace bench::web {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The filename stays empty and no headers are added, so the page gets the message as an ordinary
// JSON answer and not as a download. The caller picks the status: here 400 for a bad field, 404
// for something not found, 409 for a gauge that cannot be drawn, 413 for a body over the limit.
Reply Reply::error(int status, const std::string& message) {
    return Reply{status, "application/json", error_json(message), "", {}};
}

namespace {

// The request body as a JSON object; a 400 reply when it is not one.
bool parse_object(const std::string& body, json& object, Reply& refusal) {
    // With exceptions turned off, malformed text gives a discarded value instead of a throw, so
    // the caller can answer 400 rather than end in the 500 handler. The discarded test comes
    // before the object test, because a discarded value is not an object either and would get the
    // wrong message. On success the refusal is left as the caller made it.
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
    // The type is tested first, because get<double> throws on a string, a boolean or null. Callers
    // can rely on a finite value, so their range comparisons are never made against NaN.
    if (!found->is_number() || !std::isfinite(found->get<double>())) {
        error = std::string("'") + name + "' must be a number, not " + found->dump();
        return false;
    }
    value = found->get<double>();
    return true;
}

// A whole number the way a person types it: decimal, or hexadecimal after 0x.
bool parse_whole(const std::string& text, uint64_t max, uint64_t& value) {
    int64_t read = 0;
    std::string why;
    // The reader works in signed 64 bits, so max must not exceed the largest int64_t; the callers
    // pass 0xFFFFFFFF or exactly that largest value. The lower bound of 0 makes the cast back to
    // unsigned lossless. The reader's own reason is dropped, since the callers word their refusals
    // themselves.
    if (!host::read_whole_number(text, 0, static_cast<int64_t>(max), read, why)) return false;
    value = static_cast<uint64_t>(read);
    return true;
}

}  // namespace

Reply PanelService::panel_description() {
    // The -1 writes compact JSON without line breaks. The replace handler turns bytes that are not
    // valid UTF-8 into the replacement character; with the default handler one such byte in a text
    // would make dump throw and lose the whole answer.
    return on_host([this] { return Reply::json(panel_view(host_, layout_, state_dir_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)); });
}

// A drag is a series of separate requests joined by two members: pressed_ remembers the gauge that
// took the press, and hold_renewed_ the last time the page showed it was still holding. Both are
// used only inside the host-thread lambda. A press sets them, a move or hold renews the time, and
// a release clears the gauge.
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
    // Release and hold carry no point. They leave both values at 0, and their branches below never
    // use px or py.
    double x = 0, y = 0;
    if (what == "press" || what == "move") {
        std::string error;
        if (!number_field(request, "x", x, error) || !number_field(request, "y", y, error)) {
            return Reply::error(400, error);
        }
        // The bounds are half open to match the floor below: on a panel 800 wide, 799.9 is
        // accepted and becomes pixel 799, while 800 is refused. Testing before the cast also keeps
        // the value within what an int can hold.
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
            // Cleared before the outcome is known, so a press on bare panel, or one the gauge does
            // not take, leaves nothing for later moves to drag.
            pressed_ = nullptr;
            // A press on a gauge is written down even if the gauge then declines it, in the
            // gauge's own pixels rather than the panel's. A press that meets no gauge leaves no
            // line.
            if (gauge) record("press " + gauge->label + " " + std::to_string(gx) + " " + std::to_string(gy));
            const bool taken = gauge && host_.press(*gauge, gx, gy);
            if (taken) {
                host_thread_.hurry();
                pressed_ = gauge;
                hold_renewed_ = Clock::now();
            }
            answer["taken"] = taken;
            answer["gauge"] = gauge ? json(gauge->label) : json(nullptr);
            answer["area"] = taken ? host_.held_area() : -1;
        } else if (what == "move") {
            // Both must agree: the page has a press under way and the host still holds that same
            // gauge. If the host has let go or holds another one, a late move is neither recorded
            // nor passed on.
            if (pressed_ && host_.held_gauge() == pressed_) {
                int gx = 0, gy = 0;
                // The point is converted for the gauge that was pressed, not for whichever gauge
                // lies under the pointer now, so a drag keeps its frame of reference when the
                // pointer leaves the gauge.
                host::to_gauge_pixels(*pressed_, px, py, gx, gy);
                hold_renewed_ = Clock::now();
                record("move " + std::to_string(gx) + " " + std::to_string(gy));
                host_.move(gx, gy);
                host_thread_.hurry();
            }
            answer["held"] = pressed_ != nullptr;
        } else if (what == "hold") {
            // A pointer kept still produces no moves, so the page can renew the hold on its own.
            // Nothing reaches the gauge and nothing is recorded.
            hold_renewed_ = Clock::now();
            answer["held"] = pressed_ != nullptr;
        } else {
            // This asks the host and not pressed_, so whatever the host holds is let go even if
            // the page has no press of its own on it. A second release finds nothing held and adds
            // no line to the recording.
            if (host_.held_gauge() != nullptr) {
                record("release");
                host_.release();
                host_thread_.hurry();
            }
            pressed_ = nullptr;
        }
        return Reply::json(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    });
}

Reply PanelService::hover(const std::string& x_text, const std::string& y_text) {
    double x = 0, y = 0;
    // The tuples hold pointers, so one loop body reads both texts and writes the results straight
    // into x and y. The first bad one is named in the refusal.
    for (auto [text, value, name] : {std::tuple{&x_text, &x, "x"}, std::tuple{&y_text, &y, "y"}}) {
        std::string why;
        // The widest finite range: this step checks that the text is a number, and the panel's own
        // bounds are tested afterwards with a message that gives them.
        constexpr double kAny = std::numeric_limits<double>::max();
        if (!host::read_real_number(*text, -kAny, kAny, *value, why)) {
            return Reply::error(400, std::string(name) + " must be a number, not '" + *text + "'");
        }
    }
    if (x < 0 || y < 0 || x >= layout_.width || y >= layout_.height) {
        return Reply::error(400, "the point lies off the panel (0 to " + std::to_string(layout_.width - 1) + " across, 0 to " +
                                     std::to_string(layout_.height - 1) + " down)");
    }
    const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
    return on_host([=, this] { return Reply::json(hover_view(host_, px, py).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)); });
}

// Every key is checked before anything is applied, so a request is taken whole or not at all. For
// example {"throttle": 0.5, "bank": 90} is refused because bank ends at 60, and the throttle stays
// where it was.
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
        // The one control that is not a number; it is settled here so that it never reaches the
        // range table, which would call it unknown.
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
            return Reply::error(400, "'" + key + "' must be a number, not " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        const double v = value.get<double>();
        // Both ends belong to the range: a throttle of 1 passes, and 1.01 is refused as outside 0
        // to 1.
        if (v < range->low || v > range->high) {
            char text[120];
            std::snprintf(text, sizeof text, "'%s' %g is outside %g to %g", range->name, v, range->low, range->high);
            return Reply::error(400, text);
        }
        // 3.0 passes and 3.5 does not. Together with the range of 0 to 1000 this makes the later
        // conversion to int32_t exact.
        if (key == "selection" && v != std::floor(v)) return Reply::error(400, "'selection' must be a whole number");
    }
    return on_host([request, this] {
        auto& c = host_.aircraft().controls();
        // Seventeen significant digits are enough to bring any double back bit for bit, so a
        // replayed flight can set exactly the value used here. 0.1 is written as
        // 0.10000000000000001.
        auto exact = [](double v) {
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", v);
            return std::string(text);
        };
        if (request.contains("engine_running")) {
            c.engine_running = request["engine_running"].get<bool>();
            record(c.engine_running ? "engine start" : "engine stop");
        }
        if (request.contains("throttle")) {
            c.throttle = request["throttle"].get<double>();
            record("throttle " + exact(c.throttle));
        }
        if (request.contains("pitch")) c.pitch_target = request["pitch"].get<double>();
        if (request.contains("bank")) c.bank_target = request["bank"].get<double>();
        // One attitude line carries both targets. A request that changes just the pitch therefore
        // repeats the bank already in force, and one that changes both still adds a single line.
        if (request.contains("pitch") || request.contains("bank")) {
            record("attitude " + exact(c.pitch_target) + " " + exact(c.bank_target));
        }
        if (request.contains("selection")) {
            host_.set_highlight_selection(request["selection"].get<int32_t>());
            // The selection is read back from the host, so the recording and the answer show what
            // the host holds after the call rather than what was asked.
            record("select " + std::to_string(host_.highlight_selection()));
        }
        host_thread_.hurry();
        // The answer lists all five controls as they now stand, including those the request did
        // not mention, so the page can bring its whole display up to date from one reply.
        return Reply::json(json{{"engine_running", c.engine_running},
                                {"throttle", c.throttle},
                                {"pitch", c.pitch_target},
                                {"bank", c.bank_target},
                                {"selection", host_.highlight_selection()}}
                               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    });
}

// There are three ways in: hold true sets the value and keeps it, hold false lets the variable go
// and takes no value, and no hold is a plain set. Names, types and the value are settled before
// the host thread is asked; just the change itself happens there.
Reply PanelService::set_variable(const std::string& body) {
    json request;
    Reply refusal;
    if (!parse_object(body, request, refusal)) return refusal;
    auto which = request.find("variable");
    // Only a whole number without a sign passes as a number here; -1 and 2.5 are refused with 400
    // before any lookup.
    if (which == request.end() || !(which->is_string() || which->is_number_unsigned())) {
        return Reply::error(400, "'variable' must name a host variable by number or name");
    }
    // A number is turned into text, so 12 and "12" go through the same lookup and mean the same
    // variable.
    const std::string asked = which->is_string() ? which->get<std::string>() : std::to_string(which->get<uint64_t>());
    const auto number = host::Variables::lookup(asked);
    // A number that reads well but has no entry counts as not found, which lets the code below use
    // info without testing it again. The lambdas copy this pointer, not the entry it points to.
    if (!number || !host::Variables::info(*number)) return Reply::error(404, "no host variable '" + asked + "'");
    const auto* info = host::Variables::info(*number);
    // hold: true keeps it there, false lets it go; absent, a plain set.
    auto hold = request.find("hold");
    if (hold != request.end() && !hold->is_boolean()) return Reply::error(400, "'hold' must be true or false");
    const bool holding = hold != request.end() && hold->get<bool>();
    const bool letting_go = hold != request.end() && !hold->get<bool>();
    auto value = request.find("value");
    if (letting_go) {
        if (value != request.end()) return Reply::error(400, "a variable let go takes no 'value'");
        return on_host([=, this] {
            // Whether the variable was held is not asked: letting go of a free one gives the same
            // answer and is recorded too.
            host_.variables().let_go(info->number);
            record(std::string("release ") + info->name);
            return Reply::json(json{{"number", info->number}, {"name", info->name}, {"held", false}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        });
    }
    if (value == request.end()) return Reply::error(400, "'value' is missing");
    // The value as typed, read as a flight's 'set' line reads it.
    std::string text;
    if (value->is_string()) {
        text = value->get<std::string>();
    } else if (value->is_number()) {
        // A JSON number is written back to text so that it meets the same reader, and the same
        // rules, as a typed one.
        text = value->dump();
    } else {
        return Reply::error(400, std::string(info->name) + ": the value must be a number or text, not " + value->dump());
    }
    HOST_VALUE read{};
    std::string why;
    // The text is read according to the variable's type. Afterwards the code member is used for a
    // Code variable and the number member for the others.
    if (!flight::read_variable_value(info->number, text, read, why)) {
        return Reply::error(400, std::string(info->name) + ": the value " + why);
    }
    return on_host([=, this] {
        auto& variables = host_.variables();
        // The order matters: a plain set must look for an existing hold before it chooses between
        // set_code and set_number, or the new value would not become the held one.
        if (holding) {
            variables.hold(info->number, read);
        } else if (variables.held(info->number)) {
            variables.hold(info->number, read);  // a held variable takes the new value and stays held
        } else if (info->type == host::VarType::Code) {
            variables.set_code(info->number, read.code);
        } else {
            variables.set_number(info->number, read.number);
        }
        // Asked again after the change, because a plain set on a held variable stays a hold. Such
        // a request is recorded as "hold", so the replay ends with the variable held as well.
        const bool held = variables.held(info->number);
        // The text is recorded as it was given, not as converted, since a flight's line is read by
        // the same rules.
        record(std::string(held ? "hold " : "set ") + info->name + " " + text);
        const json shown = info->type == host::VarType::Code ? json(hex(read.code)) : json(read.number);
        return Reply::json(json{{"number", info->number}, {"name", info->name}, {"value", shown}, {"held", held}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    });
}

// Nothing here is recorded. The recording counts cycles, so pauses and speed do not change it, and
// stepped cycles show up in the next "run" line. As with the controls, all keys are checked before
// the first is applied.
Reply PanelService::time(const std::string& body) {
    json request;
    Reply refusal;
    if (!parse_object(body, request, refusal)) return refusal;
    for (const auto& [key, value] : request.items()) {
        if (key == "paused") {
            if (!value.is_boolean()) return Reply::error(400, "'paused' must be true or false");
        } else if (key == "speed") {
            if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < HostThread::kMinSpeed ||
                value.get<double>() > HostThread::kMaxSpeed) {
                return Reply::error(400, "'speed' must be a number from 0.25 to 8, not " + value.dump());
            }
        } else if (key == "step") {
            // A number written as 5.0 is not an integer to the JSON library and is refused. One
            // too large for int64_t, such as 18446744073709551615, converts to a negative value
            // and fails the lower bound.
            if (!value.is_number_integer() || value.get<int64_t>() < 1 || value.get<int64_t>() > 100000) {
                return Reply::error(400, "'step' must be a whole number of cycles from 1 to 100000, not " + value.dump());
            }
        } else {
            return Reply::error(400, "unknown time control '" + key + "' (paused, speed, step)");
        }
    }
    return on_host([request, this] {
        // Pause and speed are applied before the step, so {"paused": true, "step": 10} first stops
        // the clock and then asks for ten cycles.
        if (request.contains("paused")) host_thread_.set_paused(request["paused"].get<bool>());
        if (request.contains("speed")) host_thread_.set_speed(request["speed"].get<double>());
        if (request.contains("step")) host_thread_.step(request["step"].get<int64_t>());
        return Reply::json(json{{"paused", host_thread_.paused()}, {"speed", host_thread_.speed()},
                                {"cycle", host_.cycle_count()}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    });
}

// ---------------------------------------------------------------- the session as a flight

void PanelService::record(const std::string& line) {
    // The time since the last recorded line becomes a "run" line in front of the new one. With the
    // last line at cycle 120 and the host now at 150, "run 30" is written first; a second action
    // in cycle 150 gets no run line. The callers are all on the host thread, which keeps the count
    // and the text in step.
    const uint64_t now = host_.cycle_count();
    if (now > recorded_cycle_) recording_ += "run " + std::to_string(now - recorded_cycle_) + "\n";
    recorded_cycle_ = now;
    recording_ += line + "\n";
}

Reply PanelService::recorded_flight() {
    return on_host([this] {
        std::string flight =
            "# What was done on the served panel, cycle by cycle from its start. Fly it on the same\n"
            "# panel with a fresh state directory:\n"
            "#   wexa-bench --panel <the panel file> --out <dir> session.flight\n" + recording_;
        // The closing run goes into the copy alone. recording_ and recorded_cycle_ stay as they
        // were, so a download does not disturb the session: with the last line at 150, a download
        // at 200 ends in "run 50", and a press at 210 still records "run 60".
        const uint64_t now = host_.cycle_count();
        if (now > recorded_cycle_) flight += "run " + std::to_string(now - recorded_cycle_) + "\n";
        Reply reply{200, "text/plain; charset=utf-8", flight, "session.flight", {}};
        return reply;
    });
}

Reply PanelService::recorded_events() {
    return on_host([this] {
        std::string text;
        // The list is walked on the host thread, so no cycle can add events in the middle of the
        // loop.
        for (size_t i = 0; i < host_.events().size(); ++i) text += flight::describe_event(host_, host_.events()[i]) + "\n";
        return Reply{200, "text/plain; charset=utf-8", text, "events.txt", {}};
    });
}

Reply PanelService::recorded_named() {
    return on_host([this] {
        std::ostringstream text;
        // The text gathered at the marks comes first, then the bus as it is at this moment. The
        // closing part is not kept, so a later download describes its own moment instead.
        text << named_at_marks_ << "at the end of the flight:\n";
        flight::describe_bus(host_, text);
        return Reply{200, "text/plain; charset=utf-8", text.str(), "named.txt", {}};
    });
}

Reply PanelService::named_variables() {
    return on_host([this] { return Reply::json(named_variables_view(host_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)); });
}

Reply PanelService::state_directory() {
    return on_host([this] { return Reply::json(state_directory_view(state_dir_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)); });
}

Reply PanelService::gauge_view(const std::string& label) {
    return on_host([label, this] {
        const host::Gauge* gauge = host_.find_gauge(label);
        if (gauge == nullptr) return Reply::error(404, "no gauge '" + label + "' on the panel");
        // The qualifier is needed: inside the class the member of the same name hides the free
        // function that builds the view.
        return Reply::json(web::gauge_view(host_, *gauge).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    });
}

Reply PanelService::gauge_image(const std::string& label, const std::string& scale_text) {
    // Scales are counted in quarters, so 4 is full size and 6 is drawn at 6 / 4.0 = 1.5. Whole
    // quarters keep the scale exact until the division at the point of drawing.
    int quarters = 4;
    std::string error;
    if (!parse_scale(scale_text, quarters, error)) return Reply::error(400, error);
    return on_host([=, this] {
        const host::Gauge* gauge = host_.find_gauge(label);
        if (gauge == nullptr) return Reply::error(404, "no gauge '" + label + "' on the panel");
        return Reply::png(render::gauge_png(*gauge, quarters / 4.0, layout_.background, host_.highlight_selection()));
    });
}

Reply PanelService::gauge_layer(const std::string& label, const std::string& index_text, const std::string& scale_text) {
    int quarters = 4;
    std::string error;
    if (!parse_scale(scale_text, quarters, error)) return Reply::error(400, error);
    uint64_t index = 0;
    if (!parse_whole(index_text, 0xFFFFFFFFull, index)) {
        return Reply::error(400, "a layer is named by its element's number, not '" + index_text + "'");
    }
    return on_host([=, this] {
        const host::Gauge* gauge = host_.find_gauge(label);
        if (gauge == nullptr) return Reply::error(404, "no gauge '" + label + "' on the panel");
        // Tested on the host thread, where the gauge is at hand. The index is already known to fit
        // 32 bits, and a gauge with 5 elements accepts 0 to 4.
        if (index >= gauge->elements.size()) {
            return Reply::error(404, "gauge '" + label + "' has " + std::to_string(gauge->elements.size()) +
                                         " elements, not an element " + index_text);
        }
        render::PanelRenderer renderer;
        std::string png = renderer.element_layer_png(*gauge, index, quarters / 4.0, host_.highlight_selection());
        // An empty result means that nothing was drawn. It becomes a 409, so the browser does not
        // receive an empty image with status 200.
        if (png.empty()) return Reply::error(409, "gauge '" + label + "' cannot be drawn");
        return Reply::png(std::move(png));
    });
}

Reply PanelService::gauge_picture(const std::string& label, const std::string& resource_text) {
    uint64_t resource = 0;
    if (!parse_whole(resource_text, 0xFFFFFFFFull, resource)) {
        return Reply::error(400, "a picture is named by its resource number, not '" + resource_text + "'");
    }
    return on_host([=, this] {
        const host::Gauge* gauge = host_.find_gauge(label);
        if (gauge == nullptr) return Reply::error(404, "no gauge '" + label + "' on the panel");
        for (const auto& p : gauge->pictures) {
            // A picture with the right number but no area is passed over and the search goes on,
            // so a later entry with the same number can still answer. If none is left, the reply
            // is 404.
            if (p->resource_id != resource || p->width() <= 0 || p->height() <= 0) continue;
            // The last argument is the length of a row in bytes, at 4 bytes a pixel: 400 for a
            // picture 100 wide. The width is widened before it is multiplied.
            return Reply::png(render::encode_png(p->pixels.data(), p->width(), p->height(), size_t(p->width()) * 4));
        }
        return Reply::error(404, "gauge '" + label + "' has no picture " + resource_text);
    });
}

Reply PanelService::panel_png(const std::string& mark) {
    // The mark ends up in a line of the flight, in a heading of the named values and in a quoted
    // file name in a header. Spaces, quotes and line breaks would break one or another of these.
    // The pattern is built once, as building a regex costs far more than using it.
    static const std::regex plain("[A-Za-z0-9_-]{1,40}");
    if (!mark.empty() && !std::regex_match(mark, plain)) {
        return Reply::error(400, "a mark is 1 to 40 letters, digits, '-' or '_'");
    }
    return on_host([=, this] {
        // Marking and drawing share one call on the host thread, so the recorded cycle, the named
        // values and the picture belong to the same moment. Without a mark it is just a picture
        // and leaves no trace in the recording.
        if (!mark.empty()) {
            record("mark " + mark);
            std::ostringstream named;
            named << "at mark " << mark << " (cycle " << host_.cycle_count() << "):\n";
            flight::describe_bus(host_, named);
            named_at_marks_ += named.str();
        }
        Reply reply = Reply::png(render::panel_png(host_, layout_));
        // A mark "climb" is saved as climb.png; without one the cycle names the file, as in
        // panel-cycle-1200.png.
        reply.filename = (mark.empty() ? "panel-cycle-" + std::to_string(host_.cycle_count()) : mark) + ".png";
        return reply;
    });
}

Reply PanelService::frame(const std::string& after_text, const std::string& scale_text, std::chrono::milliseconds timeout) {
    int quarters = 4;
    std::string error;
    if (!parse_scale(scale_text, quarters, error)) return Reply::error(400, error);
    // Worked out in double, so a large panel cannot overflow the product. A panel of 1000 x 800 at
    // 6 quarters gives 1500 x 1200, or 1,800,000 pixels. Each side has its own limit because a
    // long thin picture could pass on its area alone.
    const double picture_width = layout_.width * (quarters / 4.0), picture_height = layout_.height * (quarters / 4.0);
    if (picture_width > FrameStream::kMaxPictureSide || picture_height > FrameStream::kMaxPictureSide ||
        picture_width * picture_height > FrameStream::kMaxPicturePixels) {
        return Reply::error(400, "the panel at scale " + scale_text + " would be " + std::to_string(std::lround(picture_width)) +
                                     " x " + std::to_string(std::lround(picture_height)) +
                                     " pixels, more than the server draws; ask for a smaller scale");
    }
    uint64_t after = 0;
    // No 'after' at all counts as 0. The upper limit is the largest signed value, because
    // parse_whole reads through an int64_t.
    if (!after_text.empty() && !parse_whole(after_text, std::numeric_limits<int64_t>::max(), after)) {
        return Reply::error(400, "'after' must be a frame number, not '" + after_text + "'");
    }
    // Unlike the other answers this one does not go through on_host: the request waits on its own
    // worker, for at most the timeout it hands on.
    return frames_.frame(after, quarters, timeout);
}

// ---------------------------------------------------------------- routes

void PanelService::add_routes(httplib::Server& server, bool local_names_only) {
    HttpLimits limits;
    limits.max_body = kMaxBody;
    limits.max_streams = kMaxLiveStreams;
    apply_limits(server, limits);
    // Runs before a route is chosen and before a body is read. The first test that fails answers,
    // and Handled keeps the library from going on to a route; Unhandled lets the request through.
    server.set_pre_routing_handler([local_names_only, limits](const httplib::Request& req, httplib::Response& res) {
        if (const Refusal refusal = check_request(req, limits); refusal.status != 0) {
            res.status = refusal.status;
            res.set_content(error_json(refusal.message), "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (local_names_only) {
            std::string host = req.get_header_value("Host");
            // Cuts off the port: "localhost:8080" becomes "localhost" and "[::1]:8080" becomes
            // "[::1]". The bracket case is needed because an IPv6 address is itself full of
            // colons. With no port, find gives npos and the whole name stays; an opening bracket
            // that is never closed leaves an empty name, which is refused.
            host = host.substr(0, host[0] == '[' ? host.find(']') + 1 : host.find(':'));
            if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") {
                res.status = 403;
                res.set_content(error_json("this server answers to 127.0.0.1 and localhost only"), "application/json");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        // Just the start is compared, so "application/json; charset=utf-8" passes. A missing
        // header reads as empty text and gets 415.
        if (req.method == "POST" && req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
            res.status = 415;
            res.set_content(error_json("send the request body as application/json"), "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto send = [](httplib::Response& res, const Reply& reply) {
        res.status = reply.status;
        // The panel changes from cycle to cycle, so a stored copy of any of these answers would
        // show an old state.
        res.set_header("Cache-Control", "no-store");
        if (!reply.filename.empty()) {
            // The name goes between the quotes unescaped. It must therefore hold no quote or line
            // break, which the fixed names and the check on marks ensure.
            res.set_header("Content-Disposition", "attachment; filename=\"" + reply.filename + "\"");
        }
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        res.set_content(reply.body, reply.content_type.c_str());
    };
    // The handlers run long after this method has returned, so they copy send and do not refer to
    // it. They also keep this, so the service must outlive the server's use of its routes.
    server.Get("/api/panel", [=, this](const httplib::Request&, httplib::Response& res) { send(res, panel_description()); });
    server.Get("/api/frame", [=, this](const httplib::Request& req, httplib::Response& res) {
        const Reply reply = frame(req.get_param_value("after"), req.get_param_value("scale"), std::chrono::seconds(2));
        send(res, reply);
    });
    // Bodies are read here, chunked ones too, up to the limit and no further.
    auto with_body = [send](std::function<Reply(const std::string&)> route) {
        // A handler that takes a ContentReader makes the library leave the body unread until the
        // handler asks for it. That is what allows the limit to apply while the body is still
        // coming in, also when no length was announced.
        return [send, route](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
            std::string body;
            if (!read_bounded_body(reader, kMaxBody, body)) {
                // Part of the body may still be on its way. If the connection stayed open, those
                // bytes would be taken for the start of the next request.
                res.set_header("Connection", "close");
                send(res, Reply::error(413, "the request body is larger than " + std::to_string(kMaxBody / 1024) + " KiB"));
                return;
            }
            send(res, route(body));
        };
    };
    server.Post("/api/mouse", with_body([this](const std::string& body) { return mouse(body); }));
    server.Get("/api/hover", [=, this](const httplib::Request& req, httplib::Response& res) {
        send(res, hover(req.get_param_value("x"), req.get_param_value("y")));
    });
    server.Post("/api/controls", with_body([this](const std::string& body) { return controls(body); }));
    server.Post("/api/variables", with_body([this](const std::string& body) { return set_variable(body); }));
    server.Post("/api/time", with_body([this](const std::string& body) { return time(body); }));
    server.Get("/api/session.flight", [=, this](const httplib::Request&, httplib::Response& res) { send(res, recorded_flight()); });
    server.Get("/api/events.txt", [=, this](const httplib::Request&, httplib::Response& res) { send(res, recorded_events()); });
    server.Get("/api/named.txt", [=, this](const httplib::Request&, httplib::Response& res) { send(res, recorded_named()); });
    server.Get("/api/named", [=, this](const httplib::Request&, httplib::Response& res) { send(res, named_variables()); });
    server.Get("/api/state-directory", [=, this](const httplib::Request&, httplib::Response& res) {
        send(res, state_directory());
    });
    // The label stops at the next slash and the pattern must match the whole path, so the longer
    // paths for image, layers and pictures do not end up here.
    server.Get(R"(/api/gauges/([^/]+))", [=, this](const httplib::Request& req, httplib::Response& res) {
        send(res, gauge_view(req.matches[1]));
    });
    server.Get(R"(/api/gauges/([^/]+)/image\.png)", [=, this](const httplib::Request& req, httplib::Response& res) {
        send(res, gauge_image(req.matches[1], req.get_param_value("scale")));
    });
    server.Get(R"(/api/gauges/([^/]+)/layers/([^/]+)\.png)", [=, this](const httplib::Request& req, httplib::Response& res) {
        send(res, gauge_layer(req.matches[1], req.matches[2], req.get_param_value("scale")));
    });
    server.Get(R"(/api/gauges/([^/]+)/pictures/([^/]+)\.png)", [=, this](const httplib::Request& req, httplib::Response& res) {
        send(res, gauge_picture(req.matches[1], req.matches[2]));
    });
    server.Get("/api/panel.png", [=, this](const httplib::Request& req, httplib::Response& res) {
        send(res, panel_png(req.get_param_value("mark")));
    });
    // The live summary as server-sent events: one message whenever something
    // changed, a comment now and then to keep the connection open.
    // At most kMaxLiveStreams at once: each holds a worker for its life.
    server.Get("/api/live", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        auto ticket = live_streams_.enter();
        if (!ticket) {
            res.status = 503;
            res.set_header("Retry-After", "5");
            res.set_content(error_json("already " + std::to_string(kMaxLiveStreams) +
                                       " live views open; close a tab of the panel and reload"),
                            "application/json");
            return;
        }
        // The library calls the provider again and again, so what this client has already been
        // sent must live outside a single call. A shared pointer is used because the provider may
        // be copied, and the copies must go on from the same place.
        auto cursor = std::make_shared<LiveCursor>();
        // The ticket is not used inside. It is captured so that it lasts as long as the provider
        // does; held in the handler alone, it would be gone before the first message was sent.
        res.set_chunked_content_provider("text/event-stream", [this, cursor, ticket](size_t, httplib::DataSink& sink) {
            // Looked at before each wait, so that a stream does not begin another one while the
            // host is stopping.
            if (host_thread_.stopping()) {
                sink.done();
                return false;
            }
            const std::string message = live_after(*cursor, std::chrono::seconds(10));
            // In an event stream a line that starts with a colon is a comment the browser ignores,
            // and the blank line ends the message. The summary must therefore hold no line break
            // of its own.
            const std::string text = message.empty() ? std::string(": still here\n\n") : "data: " + message + "\n\n";
            // A failed write means the client can no longer be reached. Returning false ends the
            // stream, and with it this provider's hold on the ticket.
            if (!sink.write(text.data(), text.size())) return false;
            return true;
        });
    });
    // Every refusal without a message of its own (an unknown path, a body
    // too large) still says what went wrong.
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        // The library calls this for error statuses set by the routes as well. Those already carry
        // a body with their own reason, which must not be overwritten.
        if (!res.body.empty()) return;
        std::string message;
        switch (res.status) {
            case 404: message = "nothing at " + req.path; break;
            case 413: message = "the request body is larger than " + std::to_string(kMaxBody / 1024) + " KiB"; break;
            case 400: message = "the request is not well-formed"; break;
            default: message = "the request was refused (" + std::to_string(res.status) + ")"; break;
        }
        res.set_content(error_json(message), "application/json");
    });
    // A route that throws answers 500 with what failed; the server goes on.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
        // This text stays when the exception is not a std::exception or when none was handed over.
        // Rethrowing is the way to get at the message behind an exception_ptr, and the empty
        // catch-all keeps a foreign type from escaping the handler.
        std::string what = "unknown failure";
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        res.status = 500;
        res.set_content(error_json("the server failed on this request: " + what), "application/json");
    });
}

}  // namespace bench::web
