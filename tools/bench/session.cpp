/*
 * Carries a bench command from its inputs to its exit code, turning standard exceptions into
 * messages on the error stream. A command reads its inputs, enters the state directory, then calls
 * fly, which builds the panel, hands it to the flight callback and tears it down. The steps share
 * exit_code_, where fail records a failure only if the code is still zero.
 */
#include "session.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "platform/native_files.h"

namespace bench {

Session::Session(PanelOptions& options) : options_(options) {
    make_absolute(options_);
    catch_interrupts();
}

Session::~Session() = default;

void Session::fail(const std::string& message) {
    std::cout.flush();
    std::cerr << "wexa-bench: " << message << "\n";
    if (exit_code_ == 0) exit_code_ = kFailedExitCode;
}

bool Session::read_inputs(const std::function<void()>& read) {
    try {
        read();
        return true;
    } catch (const std::exception& e) {
        fail(e.what());
        return false;
    }
}

bool Session::enter_state_directory() {
    if (bench::enter_state_directory(options_.state_dir, std::cout, std::cerr)) return true;
    if (exit_code_ == 0) exit_code_ = kFailedExitCode;
    return false;
}

// Call this from within the flight callback, since panel_ exists only while fly runs; the
// reference is good until finish_outputs.
Outputs& Session::open_outputs(const host::PanelLayout& layout, const OutputOptions& options) {
    outputs_ = bench::open_outputs(*panel_, layout, options);
    return *outputs_;
}

void Session::finish_outputs() {
    if (!outputs_) return;
    std::cout << outputs_->finish();
    for (const auto& error : outputs_->errors()) fail(error);
    outputs_.reset();
}

int Session::fly(const host::PanelLayout* layout, const std::function<void(flight::AircraftPanel&)>& flight) {
#if !defined(_WIN32)
    // Only the stand-ins can hold back the gauges' waits for the disk; on
    // Windows the gauges call the system's MoveFileExA and a replay (the one
    // flight that asks for this) is not flown.
    if (defer_state_writes_) platform_set_write_through(0);
#endif
    try {
        panel_ = std::make_unique<flight::AircraftPanel>();
        if (layout) {
            // A gauge that cannot be added marks the run as failed, but the flight goes on.
            for (const auto& error : host::add_panel_gauges(*panel_, *layout, options_.gauges)) fail(error);
        }
        flight(*panel_);
        finish_outputs();
        // Caught here so that a failed unload does not skip the state fault report.
        try {
            panel_->unload_all();
        } catch (const host::HostError& e) {
            fail(e.what());
        }
        report_state_faults(std::cout, std::cerr);
    } catch (const std::exception& e) {
        fail(e.what());
    }
    // After an exception the outputs may still be open; they were opened on the panel, so they go
    // first.
    outputs_.reset();
    panel_.reset();
#if !defined(_WIN32)
    if (defer_state_writes_) {
        platform_set_write_through(1);
        platform_sync_state_directory();
    }
#endif
    exit_code_ = exit_code_after_state_faults(exit_code_, std::cout, std::cerr);
    // An interrupt that came while the flight was being ended still says so.
    if (interrupt_ends_ && interrupt_signal() && exit_code_ < 128) exit_code_ = interrupted_exit_code(interrupt_signal());
    // Buffered text may fail only when flushed, so the stream is tested afterwards.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "wexa-bench: the transcript could not be written: the standard output could not be written ("
                  << std::strerror(errno) << ")\n";
        if (exit_code_ == 0) exit_code_ = kFailedExitCode;
    }
    return exit_code_;
}

}  // namespace bench
