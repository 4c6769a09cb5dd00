// One run of a bench command that flies the panel, from the command line to
// the exit code: what fly, serve, replay and run share.
//
//   Session session(options.panel);           paths made absolute, interrupts caught
//   if (!session.read_inputs([&] { ... }))     the files the user named, before anything starts
//       return session.exit_code();
//   if (!session.enter_state_directory()) ...  locked, worked in
//   return session.fly(layout, [&](flight::AircraftPanel& panel) { ... });
//
// fly() makes the panel and adds the layout's gauges, runs the command's
// flight, and ends the run the same way for every command: the outputs
// finished, every gauge killed and its module unloaded (so each saves its
// state), the state faults reported, and one exit code: 0, kFailedExitCode
// after any error, kStateLostExitCode when only state was lost, 128 + the
// signal when interrupted (unless the command ends on an interrupt as its
// normal end, as serve does).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bench.h"
#include "flight/aircraft_panel.h"
#include "host/panel.h"
#include "outputs.h"

namespace bench {

class Session {
public:
    // Makes the options' paths absolute and catches interrupts from here on:
    // an interrupt while the panel is being set up ends its flight at once.
    explicit Session(PanelOptions& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // An error: said on stderr after the transcript so far, and the exit
    // code becomes kFailedExitCode unless an error set one already.
    void fail(const std::string& message);
    void set_exit_code(int code) { exit_code_ = code; }
    int exit_code() const { return exit_code_; }
    // For a command whose normal end is an interrupt (serve): it does not
    // make the exit code 128 + the signal.
    void interrupt_is_normal_end() { interrupt_ends_ = false; }

    // The state files reach the disk once, after the gauges' last saves when
    // the panel ends, not at every save (a flight flown as fast as possible
    // saves the hour meter hundreds of times a second).
    void defer_state_writes() { defer_state_writes_ = true; }

    // Runs `read` (reading what the user named); any error it throws ends
    // the session: false, with the message said and the exit code set.
    bool read_inputs(const std::function<void()>& read);
    // Enters the state directory (see enter_state_directory in bench.h).
    bool enter_state_directory();

    // Opens the outputs (--out) of the panel's flight; the session finishes
    // them when the flight ends, before the gauges are killed.
    Outputs& open_outputs(const host::PanelLayout& layout, const OutputOptions& options);
    Outputs* outputs() { return outputs_.get(); }

    // Makes the panel, adds the layout's gauges (one that cannot be added is
    // an error, and the panel flies without it), runs `flight` on it, and
    // ends the run. Returns the exit code.
    int fly(const host::PanelLayout* layout, const std::function<void(flight::AircraftPanel&)>& flight);

private:
    PanelOptions& options_;
    std::unique_ptr<flight::AircraftPanel> panel_;
    std::unique_ptr<Outputs> outputs_;
    int exit_code_ = 0;
    bool interrupt_ends_ = true;
    bool defer_state_writes_ = false;

    void finish_outputs();
};

}  // namespace bench
