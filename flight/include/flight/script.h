// Scripted flights for the bench: a readable text of one command per line.
//
//   # a comment; blank lines are skipped
//   load <module> [<gauge name>]   add a gauge: a module file from the gauge
//                                  directory (yorlen) or a path (./x.so)
//   start                          install, then initialize, every gauge
//   set <variable> <value>         a host variable by number or name; 0x.. for codes
//   engine start | stop            the aircraft's engine
//   throttle <0..1>
//   attitude <pitch> <bank>        degrees the aircraft flies towards
//   click <gauge> <x> <y>          press and release at a point of the gauge
//   press <gauge> <x> <y>          press and keep the button down
//   move <x> <y>                   move the held pointer (drags)
//   release
//   drag <gauge> <x> <y> <x2> <y2> [<steps>]
//   hold <gauge> <x> <y> <cycles>  press, run the cycles, release
//   run <cycles> | run <seconds>s  run host cycles (18 a second)
//   show [<gauge>]                 print what the elements show
//   events                         print the events sent since the last 'events'
//   named                          print the named variables
//   vars                           print the host variables
//   select <number>                the host's highlight selection (radio digits)
//   mark <name>                    a point of the flight worth a picture
//   stop                           kill every gauge and unload the modules
//
// Every command is echoed to the transcript with what it caused. A bad line
// stops the script with an error naming the file and the line. Numbers are
// decimal unless written 0x..; a UTF-8 byte-order mark before the first line
// is skipped.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>
#include <cstdint>

#include "flight/aircraft_panel.h"

namespace flight {

class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The flight was asked to end (an interrupt from outside): thrown between
// two lines or two cycles, so the caller can end it the way 'stop' does.
class FlightInterrupted : public std::runtime_error {
public:
    explicit FlightInterrupted(int signal)
        : std::runtime_error("interrupted by signal " + std::to_string(signal)), signal_(signal) {}
    int signal() const { return signal_; }

private:
    int signal_;
};

// Prints what each element of a gauge shows, one line per element.
void describe_gauge(const host::Gauge& gauge, std::ostream& out);
// A readable line for one logged event.
std::string describe_event(const host::Host& host, const host::LoggedEvent& event);
// The named-variable bus, one line per name: its value and owner, or that
// nobody owns it, and which gauges bound it.
void describe_bus(const host::Host& host, std::ostream& out);

class ScriptRunner {
public:
    ScriptRunner(AircraftPanel& panel, std::filesystem::path gauge_dir, std::ostream& out);

    void run_file(const std::filesystem::path& path);
    void run_text(const std::string& text, const std::string& source_name);
    // One command; `where` names the file and line for error messages.
    void execute(const std::string& line, const std::string& where);

    // Called at every 'mark' (snapshots hook in here), and after every cycle
    // the script runs (animation hooks in here).
    std::function<void(const std::string& name)> on_mark;
    std::function<void()> on_cycle;
    // Called after every line the script runs.
    std::function<void()> after_line;
    // Asked before every line and every cycle: a signal number ends the
    // flight there with FlightInterrupted; 0 flies on.
    std::function<int()> interrupted;
    // Told of every gauge that failed to install or initialize at 'start':
    // the flight goes on without it, but the run did not go well.
    std::function<void(const std::string& fault)> on_start_fault;
    // Where a 'load' line's relative module path starts (the directory the
    // user stood in); empty: the current directory.
    std::filesystem::path load_base;

    bool started() const { return started_; }

private:
    AircraftPanel& host_;
    std::filesystem::path gauge_dir_;
    std::ostream& out_;
    uint64_t events_printed_ = 0;
    bool started_ = false;

    // One handler per script command, found by name in the command table
    // (script.cpp); `words` are the line's words, the command first, their
    // count already checked.
    using Words = std::vector<std::string>;
    struct Command;
    static const Command kCommands[];
    void load(const Words& words, const std::string& where);
    void start(const Words& words, const std::string& where);
    void set(const Words& words, const std::string& where);
    void engine(const Words& words, const std::string& where);
    void throttle(const Words& words, const std::string& where);
    void attitude(const Words& words, const std::string& where);
    void click_or_press(const Words& words, const std::string& where);
    void move(const Words& words, const std::string& where);
    void release(const Words& words, const std::string& where);
    void drag(const Words& words, const std::string& where);
    void hold(const Words& words, const std::string& where);
    void run(const Words& words, const std::string& where);
    void show(const Words& words, const std::string& where);
    void events(const Words& words, const std::string& where);
    void named(const Words& words, const std::string& where);
    void vars(const Words& words, const std::string& where);
    void select(const Words& words, const std::string& where);
    void mark(const Words& words, const std::string& where);
    void stop(const Words& words, const std::string& where);

    host::Gauge& gauge_named(const std::string& label, const std::string& where);
    void run_cycles(int64_t cycles);
    void check_interrupt();
    void print_new_events();
    void ensure_started();
};

}  // namespace flight
