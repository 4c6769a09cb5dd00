// Events the gauges send: handed to whoever drives the flight, and logged
// with the sender and the cycle.
#include <algorithm>

#include "host_internal.h"

namespace host {

EventLog::EventLog(size_t capacity) : capacity_(std::max<size_t>(capacity, 2)) { slots_.reserve(capacity_); }

std::vector<LoggedEvent> EventLog::since(uint64_t index) const {
    std::vector<LoggedEvent> out;
    const uint64_t first = total_ - size();
    for (uint64_t i = std::max(index, first); i < total_; ++i) out.push_back((*this)[static_cast<size_t>(i - first)]);
    return out;
}

void Host::svc_send_event(uint32_t event, uint32_t value) {
    const bool applied = on_event ? on_event(event, value) : false;
    events_.add(LoggedEvent{cycles_, current_ ? current_->sender : -1, event, value, applied});
}

const std::string& Host::sender_label(int sender) const {
    static const std::string unknown = "?";
    return sender >= 0 && static_cast<size_t>(sender) < senders_.size() ? senders_[static_cast<size_t>(sender)] : unknown;
}

}  // namespace host
