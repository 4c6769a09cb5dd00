/*
 * Runs a text script against a panel of gauges and writes a transcript of what happened. run_text
 * takes the script line by line; execute drops the comment, splits the rest into words, finds the
 * command in kCommands and calls its handler. The handlers drive host_ and then usually print the
 * events logged since events_printed_. A mistake in the script throws ScriptError with the source
 * name and line number and ends the run, while a HostError during a cycle is printed and the
 * flight goes on. Gauges must be loaded before the panel starts; commands that need a running
 * panel start it themselves.
 */
#include "flight/script.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <vector>

#include "flight/variable_use.h"
#include "host/input.h"
#include "host/panel.h"

namespace flight {

using namespace host;

namespace {

const char* kind_name(ElementKind kind) {
    switch (kind) {
        case ElementKind::STATIC_IMAGE_ELEMENT: return "static";
        case ElementKind::NEEDLE_ELEMENT: return "needle";
        case ElementKind::STRING_ELEMENT: return "string";
        case ElementKind::SLIDER_ELEMENT: return "slider";
        case ElementKind::ICON_ELEMENT: return "icon";
        case ElementKind::MOVING_IMAGE_ELEMENT: return "moving";
        case ElementKind::SPRITE_ELEMENT: return "sprite";
    }
    return "?";
}

std::string fixed(double value, int digits = 2) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(digits) << (value == 0.0 ? 0.0 : value);
    return out.str();
}

// The longest result, 0x and eight digits with the closing null, takes 11 of the 16 characters.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Splits at white space, but a word that begins with a quote takes in the following words until
// one ends with a quote. The parts are joined with one space, so a run of spaces inside quotes
// shrinks to one. A line that ends before the closing quote throws ScriptError.
std::vector<std::string> words_of(const std::string& line, const std::string& where) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        if (word.front() == '"') {
            // A quoted argument may hold spaces: "Nav Lights Switch".
            std::string rest;
            // The size test keeps a lone quote from counting as both the opening and the closing
            // one.
            while (word.size() < 2 || word.back() != '"') {
                if (!(in >> rest)) break;
                word += " " + rest;
            }
            // The loop also ends when the line runs out of words, so the same test is made again
            // to tell that case from a closed quote.
            if (word.size() < 2 || word.back() != '"') {
                throw ScriptError(where + ": a quote is not closed: " + shown_text(word));
            }
            word = word.substr(1, word.size() - 2);
        }
        words.push_back(word);
    }
    return words;
}

// The largest 'run' or 'hold': about 3.8 years of flight, and every count
// below it fits the host's cycle counter.
constexpr int64_t kMaxCycles = INT32_MAX;
// Points are a gauge's background pixels; a drag may go far beyond the
// gauge, to the ends of what a 32-bit point can hold.
constexpr int64_t kMinCoordinate = INT32_MIN;
constexpr int64_t kMaxCoordinate = INT32_MAX;

// Turns a failed read into a ScriptError that names the script position and the argument, so a
// handler can use the result without a check of its own.
int64_t whole(const std::string& text, const std::string& where, const char* what, int64_t min, int64_t max) {
    int64_t value = 0;
    std::string why;
    if (!read_whole_number(text, min, max, value, why)) throw ScriptError(where + ": " + what + " " + why);
    return value;
}

// The limits are those of a 32-bit integer, so the cast to int loses nothing.
int coordinate(const std::string& text, const std::string& where, const char* what) {
    return static_cast<int>(whole(text, where, what, kMinCoordinate, kMaxCoordinate));
}

// The default limits take in the whole finite range of a double; a caller with a narrower range
// passes its own.
double real(const std::string& text, const std::string& where, const char* what, double min = -DBL_MAX,
            double max = DBL_MAX) {
    double value = 0;
    std::string why;
    if (!read_real_number(text, min, max, value, why)) throw ScriptError(where + ": " + what + " " + why);
    return value;
}

}  // namespace

// Prints one line per element in list order, indented two spaces for each level of depth. Position
// and resource number come from the element's record, the part after them from its current state.
void describe_gauge(const Gauge& gauge, std::ostream& out) {
    for (size_t i = 0; i < gauge.elements.size(); ++i) {
        const ElementState& e = gauge.elements[i];
        out << "  " << gauge.label << " " << std::string(static_cast<size_t>(e.depth) * 2, ' ') << kind_name(e.kind);
        if (e.record->resource_id != kNoResource) out << " " << e.record->resource_id;
        out << " at (" << e.record->position.x << ", " << e.record->position.y << ")";
        if (e.hidden()) out << " hidden";
        switch (e.kind) {
            case ElementKind::NEEDLE_ELEMENT:
                out << " value " << fixed(e.value) << " turned " << fixed(e.rotation, 1) << " deg";
                break;
            case ElementKind::STRING_ELEMENT:
                // An element whose text is not set prints as empty quotes, because streaming a
                // null pointer is not allowed.
                out << " text \"" << (e.text ? e.text.get() : "") << "\"";
                break;
            case ElementKind::SLIDER_ELEMENT:
                // Adds the offset to the record's position and so gives the place on the gauge;
                // the moving image and the sprite print the bare offset instead.
                out << " drawn at (" << fixed(e.record->position.x + e.offset_x) << ", "
                    << fixed(e.record->position.y + e.offset_y) << ")";
                break;
            case ElementKind::ICON_ELEMENT:
                // Picture 0 is the record's own resource and any other picture is shown as that
                // number plus 3: for resource 40 the line says 40 or 43.
                out << " picture " << (e.icon_picture == 0 ? e.record->resource_id : e.record->resource_id + 3);
                break;
            case ElementKind::MOVING_IMAGE_ELEMENT:
                out << " shifted (" << fixed(e.offset_x) << ", " << fixed(e.offset_y) << ")";
                break;
            case ElementKind::SPRITE_ELEMENT:
                out << " shifted (" << fixed(e.offset_x) << ", " << fixed(e.offset_y) << ") turned "
                    << fixed(e.rotation, 1) << " deg";
                break;
            case ElementKind::STATIC_IMAGE_ELEMENT:
                break;
        }
        out << "\n";
    }
}

// Gives the value in decimal and in hex, as in "value 16 [0x10]", so that plain numbers and coded
// ones can both be read. An event number without a name is still printed.
std::string describe_event(const Host& host, const LoggedEvent& event) {
    std::ostringstream out;
    const char* name = Aircraft::event_name(event.event);
    const std::string& sender = host.sender_label(event.gauge);
    out << "event " << hex(event.event) << " (" << (name ? name : "unknown to the aircraft") << ") value " << event.value
        << " [" << hex(event.value) << "] from " << sender << " at cycle " << event.cycle;
    return out.str();
}

// Prints a line per name, such as "x = 5 (owned by A; bound by B, C)", or "x: no owner (bound by
// B)" when gauges ask for a name that has no variable.
void describe_bus(const Host& host, std::ostream& out) {
    const auto names = host.bus();
    if (names.empty()) out << "  (nothing on the bus)\n";
    for (const auto& n : names) {
        out << "  " << n.name;
        if (n.variable) {
            // The storage is read as one unsigned 32-bit number, whatever its owner keeps there; a
            // variable without storage prints 0.
            out << " = " << (n.variable->storage ? *static_cast<const uint32_t*>(n.variable->storage) : 0u)
                << " (owned by " << (n.variable->owner ? n.variable->owner->label : "?");
        } else {
            out << ": no owner (";
        }
        if (!n.bound_by.empty()) {
            // Both branches above leave a parenthesis open. The semicolon is needed just where an
            // owner stands before this part.
            out << (n.variable ? "; " : "") << "bound by ";
            for (size_t i = 0; i < n.bound_by.size(); ++i) out << (i ? ", " : "") << n.bound_by[i];
        }
        out << ")\n";
    }
}

ScriptRunner::ScriptRunner(AircraftPanel& panel, std::filesystem::path gauge_dir, std::ostream& out)
    : host_(panel), gauge_dir_(std::move(gauge_dir)), out_(out) {
    // Starts at the log's present total, so events logged before this runner was made stay out of
    // its transcript.
    events_printed_ = host_.events().total();
}

void ScriptRunner::run_file(const std::filesystem::path& path) {
    std::string text;
    if (std::string why; !read_text_file(path, text, why)) throw ScriptError("script " + path.string() + " " + why);
    run_text(text, path.string());
}

// Lines count from 1, and blank ones count too, so the position in an error matches a text editor.
// An exception from execute leaves the loop: later lines do not run, and after_line is not called
// for the line that failed.
void ScriptRunner::run_text(const std::string& text, const std::string& source_name) {
    // A byte order mark left in place would stick to the first word and make its command unknown.
    std::istringstream in{std::string(without_byte_order_mark(text))};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        check_interrupt();
        execute(line, source_name + ":" + std::to_string(number));
        if (after_line) after_line();
    }
}

// The callback returns 0 to go on or a signal number to stop. It is asked before each script line
// and each cycle, so a long 'run' can be ended between two cycles.
void ScriptRunner::check_interrupt() {
    if (!interrupted) return;
    if (const int signal = interrupted()) throw FlightInterrupted(signal);
}

// Gives handlers a reference they need not test, since an unknown label throws first.
Gauge& ScriptRunner::gauge_named(const std::string& label, const std::string& where) {
    Gauge* gauge = host_.find_gauge(label);
    if (gauge == nullptr) throw ScriptError(where + ": no gauge '" + shown_text(label) + "' on the panel");
    return *gauge;
}

void ScriptRunner::ensure_started() {
    if (started_) return;
    // Set before the call, so the panel is started at most once even if start() throws.
    started_ = true;
    host_.start();
}

// Prints what was logged since the last call and moves the mark on, so a second call with nothing
// new prints nothing.
void ScriptRunner::print_new_events() {
    const auto fresh = host_.events().since(events_printed_);
    events_printed_ = host_.events().total();
    // A gauge that repeats one event every cycle would flood the transcript:
    // each distinct event (sender, number, value) prints once, where it first
    // came, with how often it came and until when.
    struct Seen {
        // An index into fresh, whose entry supplies the sender, number, value and first cycle when
        // the line is printed.
        size_t first;
        size_t count;
        uint64_t last_cycle;
    };
    std::vector<Seen> seen;
    for (size_t i = 0; i < fresh.size(); ++i) {
        bool repeated = false;
        // A linear search keeps the order of first arrival. With A at cycle 5, B at 6 and A again
        // at 9, the output is A with "(x2, until cycle 9)" and then B.
        for (auto& s : seen) {
            const LoggedEvent& f = fresh[s.first];
            if (f.event == fresh[i].event && f.value == fresh[i].value && f.gauge == fresh[i].gauge) {
                ++s.count;
                s.last_cycle = fresh[i].cycle;
                repeated = true;
                break;
            }
        }
        if (!repeated) seen.push_back(Seen{i, 1, fresh[i].cycle});
    }
    for (const auto& s : seen) {
        out_ << "  " << describe_event(host_, fresh[s.first]);
        if (s.count > 1) out_ << " (x" << s.count << ", until cycle " << s.last_cycle << ")";
        out_ << "\n";
    }
}

// A cycle that throws HostError is reported and the next one still runs. on_cycle is called after
// a failed cycle as well, so its calls match the cycles attempted. A count of 0 does nothing.
void ScriptRunner::run_cycles(int64_t cycles) {
    for (int64_t i = 0; i < cycles; ++i) {
        // Stands outside the try block, so an interrupt leaves the loop and is not printed as a
        // host error.
        check_interrupt();
        try {
            host_.cycle();
        } catch (const HostError& e) {
            out_ << "  error: " << e.what() << "\n";
        }
        if (on_cycle) on_cycle();
    }
}

// The commands a script may use: name, how many words the line has with the
// command (at least, at most), the usage said when that is wrong, the handler.
struct ScriptRunner::Command {
    const char* name;
    size_t min_words;
    size_t max_words;
    const char* usage;
    // The handlers share this signature so that one table can hold them. words[0] is the command
    // itself, and where is the position that error messages begin with.
    void (ScriptRunner::*handler)(const Words& words, const std::string& where);
};

// A new command needs a row here and a handler. Since execute checks the word count first, a
// handler may index up to min_words - 1 without a test. Rows may share a handler, which then looks
// at words[0], as click and press do.
const ScriptRunner::Command ScriptRunner::kCommands[] = {
    {"load", 2, 3, "load <module> [<gauge name>]", &ScriptRunner::load},
    {"start", 1, 1, "start", &ScriptRunner::start},
    {"set", 3, 3, "set <variable> <value>", &ScriptRunner::set},
    {"engine", 2, 2, "engine start|stop", &ScriptRunner::engine},
    {"throttle", 2, 2, "throttle <0..1>", &ScriptRunner::throttle},
    {"attitude", 3, 3, "attitude <pitch> <bank>", &ScriptRunner::attitude},
    {"click", 4, 4, "click|press <gauge> <x> <y>", &ScriptRunner::click_or_press},
    {"press", 4, 4, "click|press <gauge> <x> <y>", &ScriptRunner::click_or_press},
    {"move", 3, 3, "move <x> <y>", &ScriptRunner::move},
    {"release", 1, 2, "release | release <variable>", &ScriptRunner::release},
    {"drag", 6, 7, "drag <gauge> <x> <y> <x2> <y2> [<steps>]", &ScriptRunner::drag},
    {"hold", 3, 5, "hold <gauge> <x> <y> <cycles> | hold <variable> <value>", &ScriptRunner::hold},
    {"run", 2, 2, "run <cycles> | run <seconds>s", &ScriptRunner::run},
    {"show", 1, 2, "show [<gauge>]", &ScriptRunner::show},
    {"events", 1, 1, "events", &ScriptRunner::events},
    {"named", 1, 1, "named", &ScriptRunner::named},
    {"vars", 1, 1, "vars", &ScriptRunner::vars},
    {"select", 2, 2, "select <selection number>", &ScriptRunner::select},
    {"mark", 2, 2, "mark <name>", &ScriptRunner::mark},
    {"stop", 1, 1, "stop", &ScriptRunner::stop},
};

void ScriptRunner::execute(const std::string& raw_line, const std::string& where) {
    std::string line = raw_line;
    // The comment is cut before quotes are looked at, so a # inside a quoted name ends the line
    // too.
    if (auto hash = line.find('#'); hash != std::string::npos) line = line.substr(0, hash);
    const auto words = words_of(line, where);
    // Blank lines and lines that hold just a comment leave no echo in the transcript.
    if (words.empty()) return;
    // The echo shows the line as typed; a line of a megabyte is cut.
    out_ << "> " << shown_text(std::string_view(line).substr(line.find_first_not_of(" \t")), 200) << "\n";
    for (const Command& command : kCommands) {
        if (words[0] != command.name) continue;
        // The counts include the command word: 'drag' with five arguments has 6 words, and the
        // optional step count makes 7.
        if (words.size() < command.min_words || words.size() > command.max_words) {
            throw ScriptError(where + ": usage: " + command.usage);
        }
        (this->*command.handler)(words, where);
        return;
    }
    throw ScriptError(where + ": unknown command '" + shown_text(words[0]) + "'");
}

void ScriptRunner::load(const Words& words, const std::string& where) {
    if (started_) throw ScriptError(where + ": gauges are loaded before 'start'");
    const std::filesystem::path path = module_path(words[1], gauge_dir_, load_base);
    try {
        Gauge& gauge = host_.add_gauge(path, words.size() == 3 ? words[2] : "");
        out_ << "  loaded " << gauge.label << ": \"" << gauge.header->gauge_name << "\", default size "
             << gauge.header->default_size << "\n";
    } catch (const HostError& e) {
        // A module that fails to load ends the script, with the position added to the host's
        // message; a fault in a running cycle does not.
        throw ScriptError(where + ": " + e.what());
    }
}

void ScriptRunner::start(const Words&, const std::string& where) {
    // Also reached when an earlier command, such as 'click' or 'run', has already started the
    // panel through ensure_started.
    if (started_) throw ScriptError(where + ": the panel is already started");
    started_ = true;
    try {
        host_.start();
    } catch (const HostError& e) {
        // The faulty gauges are out; the others fly on.
        out_ << "  error: " << e.what() << "\n";
        if (on_start_fault) on_start_fault(e.what());
    }
    print_new_events();
}

// Serves 'set' and the two-argument form of 'hold', told apart by words[0]. The value is checked
// in full before the host's variables are touched, so a refused value changes nothing.
void ScriptRunner::set(const Words& words, const std::string& where) {
    auto number = Variables::lookup(words[1]);
    if (!number) throw ScriptError(where + ": unknown host variable '" + shown_text(words[1]) + "'");
    HOST_VALUE value{};
    std::string why;
    if (!read_variable_value(*number, words[2], value, why)) throw ScriptError(where + ": the value " + why);
    // set: the aircraft model moves on from the value; hold: it stays until
    // released.
    if (words[0] == "hold") {
        // The parsed value is passed whole here; the two branches below pass the member that fits
        // the variable's type, the same one read_variable_value has filled.
        host_.variables().hold(*number, value);
    } else if (host_.variables().type(*number) == VarType::Code) {
        host_.variables().set_code(*number, value.code);
    } else {
        host_.variables().set_number(*number, value.number);
    }
}

void ScriptRunner::engine(const Words& words, const std::string& where) {
    // The table can check just the number of words, so the word itself is checked here, before the
    // comparison below takes anything but "start" as stop.
    if (words[1] != "start" && words[1] != "stop") throw ScriptError(where + ": usage: engine start|stop");
    host_.aircraft().controls().engine_running = words[1] == "start";
}

void ScriptRunner::throttle(const Words& words, const std::string& where) {
    host_.aircraft().controls().throttle = real(words[1], where, "the throttle", 0.0, 1.0);
}

// Both angles are in degrees, with the same limits that the pitch and bank rows of kUses have.
void ScriptRunner::attitude(const Words& words, const std::string& where) {
    host_.aircraft().controls().pitch_target = real(words[1], where, "the pitch", -90.0, 90.0);
    host_.aircraft().controls().bank_target = real(words[2], where, "the bank", -180.0, 180.0);
}

void ScriptRunner::click_or_press(const Words& words, const std::string& where) {
    ensure_started();
    Gauge& gauge = gauge_named(words[1], where);
    const int x = coordinate(words[2], where, "x");
    const int y = coordinate(words[3], where, "y");
    const bool taken = words[0] == "click" ? host_.click(gauge, x, y) : host_.press(gauge, x, y);
    // A miss is noted in the transcript and is no error, so the script goes on.
    if (!taken) out_ << "  no mouse area of " << gauge.label << " at (" << x << ", " << y << ")\n";
    print_new_events();
}

// Names no gauge and does not start the panel, unlike click, press and drag.
void ScriptRunner::move(const Words& words, const std::string& where) {
    host_.move(coordinate(words[1], where, "x"), coordinate(words[2], where, "y"));
    print_new_events();
}

// Without an argument this lets go of the mouse; with a variable it ends an earlier 'hold' on that
// variable.
void ScriptRunner::release(const Words& words, const std::string& where) {
    if (words.size() == 1) {
        // Events that come from this stay in the log until the next command that prints.
        host_.release();
        return;
    }
    auto number = Variables::lookup(words[1]);
    if (!number) throw ScriptError(where + ": unknown host variable '" + shown_text(words[1]) + "'");
    host_.variables().let_go(*number);
}

// Presses at the first point, moves towards the second with one cycle after each move, then
// releases. The cycles between the moves let the gauges see the pointer on its way, not just at
// its end.
void ScriptRunner::drag(const Words& words, const std::string& where) {
    ensure_started();
    Gauge& gauge = gauge_named(words[1], where);
    const int x = coordinate(words[2], where, "x"), y = coordinate(words[3], where, "y");
    const int x2 = coordinate(words[4], where, "x2"), y2 = coordinate(words[5], where, "y2");
    // One host cycle a step.
    const int64_t steps = words.size() == 7 ? whole(words[6], where, "the number of steps", 1, kMaxCycles) : 8;
    if (!host_.press(gauge, x, y)) out_ << "  no mouse area of " << gauge.label << " at (" << x << ", " << y << ")\n";
    // Begins at 1 because the press has already put the pointer at the start.
    for (int64_t i = 1; i <= steps; ++i) {
        host_.move(Host::drag_point(x, x2, static_cast<int>(i), static_cast<int>(steps)),
                   Host::drag_point(y, y2, static_cast<int>(i), static_cast<int>(steps)));
        run_cycles(1);
    }
    host_.release();
    print_new_events();
}

void ScriptRunner::hold(const Words& words, const std::string& where) {
    // set() finds "hold" in words[0] and holds the variable instead of setting it once.
    if (words.size() == 3) return set(words, where);
    // The table gives a range of 3 to 5 words, so the count of 4, which fits neither form, has to
    // be refused here.
    if (words.size() != 5) throw ScriptError(where + ": usage: hold <gauge> <x> <y> <cycles> | hold <variable> <value>");
    ensure_started();
    Gauge& gauge = gauge_named(words[1], where);
    const int x = coordinate(words[2], where, "x"), y = coordinate(words[3], where, "y");
    const int64_t cycles = whole(words[4], where, "the cycle count", 0, kMaxCycles);
    if (!host_.press(gauge, x, y)) out_ << "  no mouse area of " << gauge.label << " at (" << x << ", " << y << ")\n";
    // The button stays down for these cycles; with 0 the press is followed at once by the release.
    run_cycles(cycles);
    host_.release();
    print_new_events();
}

void ScriptRunner::run(const Words& words, const std::string& where) {
    ensure_started();
    int64_t cycles = 0;
    if (words[1].back() == 's') {
        // The final s is cut off before reading, so "10s" is read as 10. The upper limit is the
        // largest cycle count turned into seconds, so both forms of 'run' allow the same length of
        // flight.
        const double seconds = real(words[1].substr(0, words[1].size() - 1), where, "the time in seconds", 0.0,
                                    static_cast<double>(kMaxCycles) * Host::kCycleSeconds);
        // Rounds to the nearest cycle: a quotient that lands just under a whole number would lose
        // a cycle if it were cut off.
        cycles = std::llround(seconds / Host::kCycleSeconds);
    } else {
        cycles = whole(words[1], where, "the cycle count", 0, kMaxCycles);
    }
    run_cycles(cycles);
    print_new_events();
}

// Does not start the panel, so it can show the elements as they stand after loading.
void ScriptRunner::show(const Words& words, const std::string& where) {
    if (words.size() == 2) {
        describe_gauge(gauge_named(words[1], where), out_);
    } else {
        for (const auto& g : host_.gauges()) describe_gauge(*g, out_);
    }
}

void ScriptRunner::events(const Words&, const std::string&) { print_new_events(); }

void ScriptRunner::named(const Words&, const std::string&) { describe_bus(host_, out_); }

// Codes print in hex, where each decimal digit of a frequency code stays readable; numbers print
// with three decimals.
void ScriptRunner::vars(const Words&, const std::string&) {
    for (const auto& v : Variables::known()) {
        out_ << "  " << v.number << " " << v.name << " = ";
        if (v.type == VarType::Code) {
            out_ << hex(host_.variables().code(v.number)) << "\n";
        } else {
            out_ << fixed(host_.variables().number(v.number), 3) << "\n";
        }
    }
}

void ScriptRunner::select(const Words& words, const std::string& where) {
    host_.set_highlight_selection(
        static_cast<int32_t>(whole(words[1], where, "the selection number", INT32_MIN, INT32_MAX)));
}

// Hands the name to whoever set on_mark and has no effect on the flight.
void ScriptRunner::mark(const Words& words, const std::string&) {
    if (on_mark) on_mark(words[1]);
}

// Events sent while the gauges unload are printed at the end, even if unloading throws HostError.
// started_ is not cleared, so once the panel has been started, 'load' and 'start' are still
// refused after a stop.
void ScriptRunner::stop(const Words&, const std::string&) {
    try {
        host_.unload_all();
    } catch (const HostError& e) {
        out_ << "  error: " << e.what() << "\n";
    }
    print_new_events();
}

}  // namespace flight
