// A recorded flight played through the panel, and what the gauges showed
// against what was recorded.
//
// Reads:  a RecordedFlight (the log, row by row), the panel's readings after
//         every host cycle (PanelReader).
// Drives: the aircraft model in recorded input, once per cycle at 18 cycles
//         a second of log time, whoever runs the cycles.
// Keeps:  for each quantity the largest difference and when it was, and a
//         series for the plot whose size does not grow with the log.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flight/flight_log.h"
#include "flight/aircraft_panel.h"
#include "flight/readings.h"

namespace flight {

// The quantities compared, in the order the summary and the plot show them.
enum class Compared : int { Rpm, Pitch, Roll, FuelPressure, Com1, Nav1, Nav2 };
inline constexpr int kComparedCount = 7;
const char* compared_name(Compared q);   // "rpm", "pitch", ... "COM1"
const char* compared_unit(Compared q);
int compared_decimals(Compared q);       // how finely the summaries show it

// A recorded and a shown value over time, in at most `capacity` buckets of
// equal length: when full, neighbouring buckets merge and the length
// doubles. Each bucket keeps the lowest and highest value of each.
class PlotSeries {
public:
    struct Bucket {
        float recorded_low, recorded_high;
        float shown_low, shown_high;
        bool has_recorded = false;
        bool has_shown = false;
    };

    explicit PlotSeries(size_t capacity = 1024, double first_bucket_seconds = 1.0);
    void add(double seconds, std::optional<double> recorded, std::optional<double> shown);

    double bucket_seconds() const { return bucket_seconds_; }
    const std::vector<Bucket>& buckets() const { return buckets_; }
    bool empty() const { return buckets_.empty(); }

private:
    size_t capacity_;
    double bucket_seconds_;
    std::vector<Bucket> buckets_;

    void halve();
};

struct Difference {
    uint64_t samples = 0;     // cycles at which both a recorded and a shown value existed
    double largest = 0.0;     // largest |shown - recorded|
    double at_seconds = 0.0;  // flight time of the largest difference
    uint64_t line = 0;        // the log's row at or before it
    double recorded = 0.0;
    double shown = 0.0;
    double largest_relative = 0.0;  // largest |shown - recorded| / recorded, where recorded > 0
};

// Whether a comparison keeps the series a plot is drawn from. A replay that
// draws no plot leaves them out: the differences are the same, and the
// series, seven of them at every cycle, were most of the comparing.
enum class PlotSeriesKept { Yes, No };

class FlightComparison {
public:
    explicit FlightComparison(PlotSeriesKept kept = PlotSeriesKept::Yes);
    void add(const LogRow& recorded, double seconds, const PanelReadings& shown);

    const Difference& difference(Compared q) const { return differences_[static_cast<int>(q)]; }
    // Empty when the series are not kept.
    const PlotSeries& series(Compared q) const { return series_[static_cast<int>(q)]; }
    // One line per quantity compared: "rpm: largest difference ... at 0:12:05 (line 740) ...".
    std::vector<std::string> summary() const;

private:
    bool series_kept_;
    std::array<Difference, kComparedCount> differences_{};
    std::array<PlotSeries, kComparedCount> series_;
};

// Moments of a log worth a picture, found by reading it through once.
struct LogSurvey {
    double duration = 0.0;   // seconds from the first row to the last
    uint64_t rows = 0;
    struct Moment {
        std::string name;
        double seconds = 0.0;
        double value = 0.0;
    };
    // Steepest left and right bank and highest rpm, each when the log has it.
    std::vector<Moment> extremes;
};
LogSurvey survey_log(FlightLogReader& reader);

// Plays a recorded flight through a started panel: while it lives, it is the
// panel's flight source (the log sets the aircraft's state; the gauges'
// events act on the aircraft model as ever).
class FlightReplay : public FlightSource {
public:
    // `plot`: whether the comparison keeps the series for a plot (see
    // PlotSeriesKept); a replay that draws none leaves them out.
    FlightReplay(AircraftPanel& panel, RecordedFlight& flight, PlotSeriesKept plot = PlotSeriesKept::Yes);
    ~FlightReplay() override;
    FlightReplay(const FlightReplay&) = delete;
    FlightReplay& operator=(const FlightReplay&) = delete;

    void begin_cycle() override;
    bool take_event(uint32_t event, uint32_t value) override;

    // Sets the aircraft to the log's values for the coming cycle; false once
    // the log has ended (the last values stay). The host calls it at the
    // start of every cycle; calling it again before the cycle runs is free.
    bool prepare();
    // Reads the panel after a cycle and compares it with what was recorded.
    void record();
    // Runs cycles until the log ends, calling `after_cycle` after each.
    void run_to_end(const std::function<void()>& after_cycle = {});

    bool finished() const { return finished_; }
    // Flight time of the last prepared cycle, from the log's first row.
    double seconds() const { return values_.time - flight_.start_time(); }
    const LogRow& recorded() const { return values_; }
    const FlightComparison& comparison() const { return comparison_; }
    const PanelReadings& readings() const { return readings_; }
    // Seconds with the engine running, at the cycles flown (rpm above 0).
    double engine_seconds() const { return engine_cycles_ * host::Host::kCycleSeconds; }
    // The hour meter when the replay began (first reading) and now.
    std::optional<double> hour_meter_start() const { return hour_meter_start_; }

private:
    AircraftPanel& host_;
    RecordedFlight& flight_;
    PanelReader reader_;
    RowSampler sampler_;
    FlightComparison comparison_;
    PanelReadings readings_;
    LogRow values_;
    uint64_t cycles_ = 0;            // cycles the replay has prepared
    uint64_t prepared_at_ = UINT64_MAX;  // host cycle count when last prepared
    uint64_t recorded_at_ = UINT64_MAX;
    uint64_t engine_cycles_ = 0;
    bool finished_ = false;
    std::optional<double> hour_meter_start_;
};

// "1:02:05" or "2:05": flight time as the summaries show it.
std::string flight_time_text(double seconds);

}  // namespace flight
