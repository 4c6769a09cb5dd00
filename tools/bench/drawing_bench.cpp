// What the bench that draws adds to the records-only one: outputs with
// pictures drawn by render/ (a PNG at every mark, the animation), and the
// commands that show the panel (replay, run, serve).
#include <CLI/CLI.hpp>

#include <memory>

#include "bench.h"
#include "outputs.h"
#include "records.h"
#include "render/output.h"

namespace bench {

namespace {

class DrawingOutputs : public Outputs {
public:
    DrawingOutputs(flight::AircraftPanel& panel, const host::PanelLayout& layout, const OutputOptions& options)
        : records_(panel, options.directory),
          pictures_(panel, layout,
                    render::FlightRecorder::Options{options.directory, options.frame_every_cycles, options.animation}) {}

    std::string mark(const std::string& name) override {
        const std::string line = records_.mark(name);
        return line + " -> " + pictures_.snapshot(name);
    }
    void after_cycle() override { pictures_.after_cycle(); }
    std::string finish() override {
        std::string report = pictures_.finish();
        report += records_.finish();
        errors_ = pictures_.errors();
        errors_.insert(errors_.end(), records_.errors().begin(), records_.errors().end());
        return report;
    }
    const std::vector<std::string>& errors() const override { return errors_; }

private:
    FlightRecords records_;
    render::FlightRecorder pictures_;
    std::vector<std::string> errors_;
};

}  // namespace

std::unique_ptr<Outputs> open_outputs(flight::AircraftPanel& panel, const host::PanelLayout& layout,
                                      const OutputOptions& options) {
    if (!options.pictures) return std::make_unique<FlightRecords>(panel, options.directory);
    return std::make_unique<DrawingOutputs>(panel, layout, options);
}

bool bench_draws() { return true; }

void register_drawing_commands(CLI::App& app, Command& run) {
    register_replay_command(app, run);
    register_run_command(app, run);
    register_serve_command(app, run);
}

}  // namespace bench
