// Events the gauges send: handed to whoever drives the flight, and logged
// with the sender and the cycle.
#include <algorithm>

#include "host_internal.h"

namespace host {

EventLog::EventLog(size_t capacity) : capacity_(std::max<size_t>(capacity, 2)) { events_.reserve(capacity_); }

void EventLog::add(const LoggedEvent& event) {
    if (count_ == capacity_) {
        const size_t drop = capacity_ / 2;
        start_ = (start_ + drop) % capacity_;
        count_ -= drop;
        first_index_ += drop;
    }
    if (events_.size() < capacity_) {
        events_.push_back(event);  // filling up: the ring has not turned yet
    } else {
        events_[(start_ + count_) % capacity_] = event;
    }
    ++count_;
}

std::vector<LoggedEvent> EventLog::since(uint64_t index) const {
    std::vector<LoggedEvent> out;
    const uint64_t start = std::max(index, first_index_);
    for (uint64_t i = start; i < total(); ++i) out.push_back((*this)[static_cast<size_t>(i - first_index_)]);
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
