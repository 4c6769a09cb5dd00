#include "panel_service.h"

#include <iostream>

namespace bench::web {

PanelService::PanelService(flight::AircraftPanel& host, host::PanelLayout layout, std::filesystem::path state_dir)
    : host_(host),
      layout_(std::move(layout)),
      state_dir_(std::move(state_dir)),
      host_thread_(host),
      frames_(layout_),
      live_(host) {}

PanelService::~PanelService() { stop(); }

void PanelService::stop() {
    host_thread_.stop();
    frames_.stop();
    live_.stop();
}

void PanelService::fly(const std::function<bool()>& interrupted) {
    host_thread_.fly(
        interrupted,
        [this] {
            // Drawing and publishing may fail (a picture too large for
            // memory): said once, and the panel flies on, so that Ctrl-C
            // still finds the gauges to kill.
            try {
                after_cycles();
            } catch (const std::exception& e) {
                if (e.what() != last_failure_) std::cerr << "wexa-bench: serving the panel: " << e.what() << "\n";
                last_failure_ = e.what();
                frames_.forget_scales();
            }
        },
        [this] { live_.publish(host_, host_thread_.paused(), host_thread_.speed()); });
    stop();
}

void PanelService::after_cycles() {
    if (pressed_ != nullptr) {
        if (host_.held_gauge() == nullptr) {
            pressed_ = nullptr;  // the gauge let go of its areas
        } else if (std::chrono::steady_clock::now() - hold_renewed_ > kHoldLease) {
            record("release");
            host_.release();
            pressed_ = nullptr;
        }
    }
    frames_.draw(host_);
    live_.publish(host_, host_thread_.paused(), host_thread_.speed());
}

}  // namespace bench::web
