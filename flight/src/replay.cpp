// Playing a recorded flight through the panel and comparing what the gauges
// showed with what was recorded.
#include "flight/replay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace flight {

using namespace host;

namespace {

struct ComparedInfo {
    const char* name;
    const char* unit;
    LogField field;
    int decimals;  // for the summary
};

// Rows must stand in the order of Compared, because its values are used as indices into this
// table.
constexpr ComparedInfo kCompared[kComparedCount] = {
    {"rpm", "rpm", LogField::Rpm, 1},
    {"pitch", "degrees", LogField::Pitch, 2},
    {"bank", "degrees", LogField::Roll, 2},
    {"fuel pressure", "psi", LogField::FuelPressure, 2},
    {"COM1", "MHz", LogField::Com1, 3},
    {"NAV1", "MHz", LogField::Nav1, 3},
    {"NAV2", "MHz", LogField::Nav2, 3},
};

std::optional<double> shown_value(const PanelReadings& r, Compared q) {
    switch (q) {
        case Compared::Rpm: return r.rpm;
        case Compared::Pitch: return r.pitch;
        case Compared::Roll: return r.roll;
        case Compared::FuelPressure: return r.fuel_pressure;
        case Compared::Com1: return r.com1;
        case Compared::Nav1: return r.nav1;
        case Compared::Nav2: return r.nav2;
    }
    // Reached only by a value that is none of the cases above.
    return std::nullopt;
}

std::string fixed(double v, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

}  // namespace

const char* compared_name(Compared q) { return kCompared[static_cast<int>(q)].name; }
const char* compared_unit(Compared q) { return kCompared[static_cast<int>(q)].unit; }
int compared_decimals(Compared q) { return kCompared[static_cast<int>(q)].decimals; }

std::string flight_time_text(double seconds) {
    // The small addition keeps a time just under a whole second, such as 59.9999999, from reading
    // one second short. Negative times read 0:00.
    const auto whole = static_cast<long long>(std::floor(std::max(0.0, seconds) + 1e-6));
    char buffer[32];
    // Hours appear only from 3600 seconds on: 3725 gives 1:02:05, while 125 gives 2:05.
    if (whole >= 3600) {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", whole / 60, whole % 60);
    }
    return buffer;
}

// ------------------------------------------------------------ PlotSeries

PlotSeries::PlotSeries(size_t capacity, double first_bucket_seconds)
    : capacity_(std::max<size_t>(capacity, 2)), bucket_seconds_(first_bucket_seconds) {
    buckets_.reserve(capacity_);
}

// Merges neighbouring buckets in pairs and doubles the time each covers, so the series spans twice
// as long in the same space. Five buckets become three, the last carried over alone. Working in
// place is possible because bucket i is written only after buckets 2i and 2i + 1 have been read.
void PlotSeries::halve() {
    const size_t merged = (buckets_.size() + 1) / 2;
    for (size_t i = 0; i < merged; ++i) {
        Bucket b = buckets_[2 * i];
        if (2 * i + 1 < buckets_.size()) {
            const Bucket& c = buckets_[2 * i + 1];
            // A bucket's low and high count only once its flag is set, so a side without values
            // must not enter the minimum or maximum.
            if (c.has_recorded) {
                b.recorded_low = b.has_recorded ? std::min(b.recorded_low, c.recorded_low) : c.recorded_low;
                b.recorded_high = b.has_recorded ? std::max(b.recorded_high, c.recorded_high) : c.recorded_high;
                b.has_recorded = true;
            }
            if (c.has_shown) {
                b.shown_low = b.has_shown ? std::min(b.shown_low, c.shown_low) : c.shown_low;
                b.shown_high = b.has_shown ? std::max(b.shown_high, c.shown_high) : c.shown_high;
                b.has_shown = true;
            }
        }
        buckets_[i] = b;
    }
    buckets_.resize(merged);
    bucket_seconds_ *= 2.0;
}

// Files a sample under its time, halving the series until that time fits. With a capacity of 4 and
// 1-second buckets, a sample at 9 s widens them to 2 s (9 / 2 = 4.5, still too far) and then 4 s,
// and lands in bucket 2.
void PlotSeries::add(double seconds, std::optional<double> recorded, std::optional<double> shown) {
    if (!recorded && !shown) return;
    // Written as a negation so that NaN, which fails every comparison, also becomes 0.
    if (!(seconds >= 0.0)) seconds = 0.0;
    while (seconds / bucket_seconds_ >= static_cast<double>(capacity_)) halve();
    const auto index = static_cast<size_t>(seconds / bucket_seconds_);
    // Times skipped over get empty buckets, with neither flag set.
    if (buckets_.size() <= index) buckets_.resize(index + 1, Bucket{});
    Bucket& b = buckets_[index];
    if (recorded) {
        const auto v = static_cast<float>(*recorded);
        b.recorded_low = b.has_recorded ? std::min(b.recorded_low, v) : v;
        b.recorded_high = b.has_recorded ? std::max(b.recorded_high, v) : v;
        b.has_recorded = true;
    }
    if (shown) {
        const auto v = static_cast<float>(*shown);
        b.shown_low = b.has_shown ? std::min(b.shown_low, v) : v;
        b.shown_high = b.has_shown ? std::max(b.shown_high, v) : v;
        b.has_shown = true;
    }
}

// ------------------------------------------------------------ FlightComparison

FlightComparison::FlightComparison(PlotSeriesKept kept) : series_kept_(kept == PlotSeriesKept::Yes) {}

// The plot takes a value even when only one side has it; the differences need both the recorded
// and the shown value.
void FlightComparison::add(const LogRow& recorded, double seconds, const PanelReadings& shown) {
    for (int i = 0; i < kComparedCount; ++i) {
        const auto q = static_cast<Compared>(i);
        const LogField field = kCompared[i].field;
        std::optional<double> rec;
        if (recorded.has(field)) rec = recorded[field];
        const std::optional<double> show = shown_value(shown, q);
        if (series_kept_) series_[i].add(seconds, rec, show);
        if (!rec || !show) continue;
        Difference& d = differences_[i];
        const double difference = std::fabs(*show - *rec);
        // The first sample is always taken, so even a perfect match has a time and line to report.
        // Among equal differences the earliest stays.
        if (d.samples == 0 || difference > d.largest) {
            d.largest = difference;
            d.at_seconds = seconds;
            d.line = recorded.line;
            d.recorded = *rec;
            d.shown = *show;
        }
        // Kept apart from the largest difference, as the two may come from different cycles: 10
        // off 2000 is 0.5 %, but 6 off 600 is 1 %. Recorded values of zero or less are left out of
        // the ratio.
        if (*rec > 0.0) d.largest_relative = std::max(d.largest_relative, difference / *rec);
        ++d.samples;
    }
}

// Gives one line for each compared quantity, in table order, including those that were never
// compared.
std::vector<std::string> FlightComparison::summary() const {
    std::vector<std::string> lines;
    for (int i = 0; i < kComparedCount; ++i) {
        const ComparedInfo& info = kCompared[i];
        const Difference& d = differences_[i];
        std::ostringstream line;
        line << info.name << ": ";
        if (d.samples == 0) {
            line << "not compared (no values in the log, or no gauge on the panel shows it)";
        } else {
            line << "largest difference " << fixed(d.largest, info.decimals) << " " << info.unit;
            if (static_cast<Compared>(i) == Compared::Rpm) line << " (" << fixed(d.largest_relative * 100.0, 2) << " % at most)";
            line << " at " << flight_time_text(d.at_seconds) << " (line " << d.line << "): recorded "
                 << fixed(d.recorded, info.decimals) << ", shown " << fixed(d.shown, info.decimals) << "; " << d.samples
                 << " cycles compared";
        }
        lines.push_back(line.str());
    }
    return lines;
}

// ------------------------------------------------------------ survey

LogSurvey survey_log(FlightLogReader& reader) {
    // Reads on until the reader gives no more rows, so the caller's reader is used up afterwards.
    // Times are counted from the first row.
    LogSurvey survey;
    LogRow row;
    double first = 0.0;
    struct Best {
        bool found = false;
        double seconds = 0.0, value = 0.0;
        // The first value offered is taken whatever it is; later ones must be better, so a tie
        // keeps the earlier moment.
        void offer(double s, double v, bool better) {
            if (!found || better) found = true, seconds = s, value = v;
        }
    } right, left, high;
    while (reader.next(row)) {
        if (survey.rows++ == 0) first = row.time;
        const double s = row.time - first;
        // Overwritten by each row, so the last row's time stands as the duration.
        survey.duration = s;
        if (row.has(LogField::Roll)) {
            const double roll = row[LogField::Roll];
            // Positive roll is a right bank and negative a left one, so the steepest left bank is
            // the lowest value. Level flight counts as neither.
            if (roll > 0.0) right.offer(s, roll, roll > right.value);
            if (roll < 0.0) left.offer(s, roll, roll < left.value);
        }
        if (row.has(LogField::Rpm)) {
            const double rpm = row[LogField::Rpm];
            if (rpm > 0.0) high.offer(s, rpm, rpm > high.value);
        }
    }
    auto add = [&](const Best& best, const char* name) {
        // A log without any left bank, right bank or positive rpm simply lacks that entry.
        if (best.found) survey.extremes.push_back({name, best.seconds, best.value});
    };
    add(left, "steepest-left-bank");
    add(right, "steepest-right-bank");
    add(high, "highest-rpm");
    return survey;
}

// ------------------------------------------------------------ FlightReplay

FlightReplay::FlightReplay(AircraftPanel& panel, RecordedFlight& flight, PlotSeriesKept plot)
    : host_(panel), flight_(flight), reader_(panel), comparison_(plot) {
    host_.aircraft().set_dynamics(true);  // the clock runs: the hour meter counts by it
    host_.aircraft().set_recorded_input(true);
    host_.fly_with(this);
}

FlightReplay::~FlightReplay() {
    // Undoes the constructor's hook first, so that the panel does not keep a pointer to a replay
    // that is gone.
    host_.fly_with(nullptr);
    host_.aircraft().set_recorded_input(false);
}

void FlightReplay::begin_cycle() {
    prepare();
    host_.aircraft().begin_cycle();
}

bool FlightReplay::take_event(uint32_t event, uint32_t value) { return host_.aircraft().apply_event(event, value); }

// Moves the recording on by one cycle and applies its values to the aircraft. Both run_to_end()
// and begin_cycle() call it; a second call at the same host cycle count applies nothing and only
// repeats whether the flight goes on.
bool FlightReplay::prepare() {
    if (prepared_at_ == host_.cycle_count()) return !finished_;
    prepared_at_ = host_.cycle_count();
    if (finished_) return false;
    LogRow values;
    // The time is worked out from the count of cycles played, not summed up step by step, so
    // rounding errors do not build up. The first cycle asks for time 0.
    if (!flight_.values_at(static_cast<double>(cycles_) * Host::kCycleSeconds, values)) {
        finished_ = true;
        return false;
    }
    // Copied only after a successful read, so values_ keeps the last cycle played once the
    // recording has ended.
    values_ = values;
    ++cycles_;
    const AircraftSample sample = sampler_(values_);
    host_.aircraft().apply_sample(sample);
    if (sample.rpm && *sample.rpm > 0.0) ++engine_cycles_;
    return true;
}

void FlightReplay::record() {
    // Each host cycle is recorded once at most, and nothing is recorded before the first values
    // have been applied.
    if (recorded_at_ == host_.cycle_count() || cycles_ == 0) return;
    recorded_at_ = host_.cycle_count();
    readings_ = reader_.read();
    // Holds the first hour meter reading obtained; while the panel gives none, it stays empty and
    // is tried again.
    if (!hour_meter_start_) hour_meter_start_ = readings_.hour_meter;
    // After the end the readings are still refreshed, but there are no new recorded values to
    // compare them with.
    if (!finished_) comparison_.add(values_, seconds(), readings_);
}

// The order matters: values go in, the host runs its cycle, and only then are the gauges read, so
// each comparison sets shown values against those just applied. The callback comes last and finds
// the cycle already recorded.
void FlightReplay::run_to_end(const std::function<void()>& after_cycle) {
    while (prepare()) {
        host_.cycle();
        record();
        if (after_cycle) after_cycle();
    }
}

}  // namespace flight
