/*
 * Shows how far a long run has come and estimates beforehand how many cycles a script asks for.
 * The bar rewrites a single line by returning to its start, and finish() blanks that line once
 * something has been drawn. The estimate only reads the script's text and runs nothing.
 */
#include "flight/progress.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>
#include <vector>

#include "host/host.h"
#include "host/input.h"

namespace flight {

using namespace host;

// Rounds to whole seconds before splitting, so 59.6 becomes 60 and reads 1:00, not 0:60.
std::string minutes_seconds(double seconds) {
    const long whole = std::lround(seconds);
    const long secs = whole % 60;
    return std::to_string(whole / 60) + (secs < 10 ? ":0" : ":") + std::to_string(secs);
}

// ------------------------------------------------------------ ProgressBar

ProgressBar::ProgressBar(std::FILE* stream, uint64_t total_cycles, bool enabled)
    : stream_(stream), total_(total_cycles), enabled_(enabled && total_cycles >= 18 * 20) {}

void ProgressBar::update(uint64_t cycles_done) {
    if (!enabled_) return;
    const uint64_t done = std::min(cycles_done, total_);
    // An enabled bar has a total of at least 360 cycles, so this never divides by zero.
    const int percent = static_cast<int>(done * 100 / total_);
    // Redraws only when the whole percentage changes, which allows a call on every cycle.
    if (percent == last_percent_) return;
    last_percent_ = percent;
    constexpr int kWidth = 30;
    // Rounds down: 50 % fills 15 of the 30 places, 99 % fills 29.
    const int filled = percent * kWidth / 100;
    std::fprintf(stream_, "\r[%s%s] %3d%% %s of %s flown", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), percent,
                 minutes_seconds(done * Host::kCycleSeconds).c_str(),
                 minutes_seconds(total_ * Host::kCycleSeconds).c_str());
    std::fflush(stream_);
}

void ProgressBar::finish() {
    if (!enabled_ || last_percent_ < 0) return;
    std::fprintf(stream_, "\r%*s\r", 60, "");
    std::fflush(stream_);
}

uint64_t estimate_script_cycles(const std::string& script_text) {
    std::istringstream in(script_text);
    std::string line;
    uint64_t total = 0;
    while (std::getline(in, line)) {
        // Without a '#', find() gives npos and substr() keeps the whole line.
        std::istringstream words(line.substr(0, line.find('#')));
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        // The script runner reports a bad number itself; here it counts nothing.
        int64_t n = 0;
        double seconds = 0;
        std::string why;
        if (w[0] == "run" && w.size() == 2) {
            // Words read by >> are never empty, so back() has a character to look at.
            if (w[1].back() == 's') {
                if (read_real_number(std::string_view(w[1]).substr(0, w[1].size() - 1), 0, 1e9, seconds, why)) {
                    total += static_cast<uint64_t>(std::llround(seconds / Host::kCycleSeconds));
                }
            } else if (read_whole_number(w[1], 0, INT32_MAX, n, why)) {
                total += static_cast<uint64_t>(n);
            }
        } else if (w[0] == "hold" && w.size() == 5) {
            if (read_whole_number(w[4], 0, INT32_MAX, n, why)) total += static_cast<uint64_t>(n);
        } else if (w[0] == "drag") {
            if (w.size() != 7) {
                // A drag without exactly seven words counts as 8 cycles; with seven, the last word
                // is the count.
                total += 8;
            } else if (read_whole_number(w[6], 1, INT32_MAX, n, why)) {
                total += static_cast<uint64_t>(n);
            }
        }
    }
    return total;
}

}  // namespace flight
