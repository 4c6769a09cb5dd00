/*
 * Turns the host's state, gauge events and played clicks into JSON on the host thread and hands it
 * to waiting pages. Publishing compares and serialises before taking the mutex, then appends to
 * bounded queues, raises the version and wakes the waiters. Each page brings its own cursor: a
 * version that tells whether anything is new, and running indexes into the two queues, so pages
 * can read at different paces.
 */
#include "live_summary.h"

#include <vector>

#include "platform/dsound_control.h"

namespace bench::web {

namespace {

// Events and clicks kept for pages that connect later.
constexpr size_t kKeptEvents = 2000;
constexpr size_t kKeptSounds = 64;

// Three bytes become four digits, with '=' where bytes are lacking: the single byte 0x4D gives n =
// 0x4D0000, digits 19 and 16, and so "TQ==".
std::string base64(const std::string& bytes) {
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 2]));
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// Appends, comma-separated, the kept entries from `next` on (or from the
// oldest kept, when those are gone) and moves `next` past the newest.
void append_after(std::string& out, const std::deque<std::string>& kept, uint64_t end, uint64_t& next) {
    // With `end` at 2500 and 2000 entries kept, the oldest has index 500, so a cursor at 0 skips
    // to 500.
    const uint64_t begin = end - kept.size();
    if (next < begin) next = begin;
    for (uint64_t i = next; i < end; ++i) {
        if (i != next) out += ',';
        out += kept[i - begin];
    }
    next = end;
}

}  // namespace

LiveSummary::LiveSummary(flight::AircraftPanel& host) {
    // Backs up just far enough for the publish below to take in the newest events: a total of 2500
    // starts at 500.
    events_published_ = host.events().total() > kKeptEvents ? host.events().total() - kKeptEvents : 0;
    publish(host);
}

void LiveSummary::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a page between its check and its sleep cannot miss the
        // wake-up.
        stopping_ = true;
    }
    ready_.notify_all();
}

void LiveSummary::publish(flight::AircraftPanel& host, bool paused, double speed) {
    read_live_state(host, read_);
    read_.source = source_status ? source_status() : std::string();
    read_.paused = paused;
    read_.speed = speed;
    // Version 0 means nothing was published yet, so the first call always fills `state_` and pages
    // never get JSON with a hole in it.
    const bool state_changed = version_ == 0 || !(read_ == published_);
    std::string state;
    if (state_changed) {
        state = live_state_view(read_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::swap(published_, read_);
    }
    // New events, with the gauge that sent each.
    std::vector<std::string> events;
    const auto fresh = host.events().since(events_published_);
    // Counting back from the total gives the first event's index: 120 in total with 5 fresh starts
    // at 115.
    const uint64_t first = host.events().total() - fresh.size();
    for (size_t i = 0; i < fresh.size(); ++i) events.push_back(event_view(host, fresh[i], first + i).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    events_published_ = host.events().total();
    // Clicks the gauges played, each as a small WAV file for the page to play.
    std::vector<std::string> sounds;
    const int plays = platform_sound_captured_plays();
    if (plays < sounds_published_) sounds_published_ = plays;  // the capture was reset
    for (; sounds_published_ < plays; ++sounds_published_) {
        const auto wav = platform_sound_captured_play_wav(sounds_published_);
        // A click without data still counts as published, so it is not tried again.
        if (wav.empty()) continue;
        sounds.push_back(nlohmann::json{{"index", sounds_published_}, {"wav", base64(std::string(wav.begin(), wav.end()))}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    if (!state_changed && events.empty() && sounds.empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (state_changed) state_ = std::move(state);
        for (auto& e : events) events_.push_back(std::move(e));
        // Trimming the queue leaves this count alone, so an entry keeps its index when older ones
        // are dropped.
        events_end_ += events.size();
        while (events_.size() > kKeptEvents) events_.pop_front();
        for (auto& s : sounds) sounds_.push_back(std::move(s));
        sounds_end_ += sounds.size();
        while (sounds_.size() > kKeptSounds) sounds_.pop_front();
        ++version_;
    }
    ready_.notify_all();
}

std::string LiveSummary::after(Cursor& cursor, uint64_t cycle, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return version_ > cursor.version || stopping_; });
    if (version_ <= cursor.version) return "";
    // A page that missed several versions gets only the latest state, but catches up on events and
    // clicks by index, as far as they are still kept.
    cursor.version = version_;
    std::string out = "{\"cycle\":" + std::to_string(cycle) + ",\"state\":" + state_ + ",\"events\":[";
    // A page hears the clicks played while it is connected, not old ones.
    if (cursor.sounds == Cursor::kFromNow) cursor.sounds = sounds_end_;
    append_after(out, events_, events_end_, cursor.events);
    out += "],\"sounds\":[";
    append_after(out, sounds_, sounds_end_, cursor.sounds);
    out += "]}";
    return out;
}

}  // namespace bench::web
