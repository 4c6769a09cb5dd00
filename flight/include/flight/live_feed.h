// A live feed: another program drives the panel by sending samples as UDP
// datagrams to a port on 127.0.0.1.
//
// Each datagram holds one line (or several, one sample each) in either form:
//
//   E1 RPM=2400, Pitch=4.5, Roll=-12, COM1=120.550      name=value pairs
//   Lcl Time, E1 RPM, Pitch, Roll                       a header: the column names ...
//   09:12:03, 2400, 4.5, -12                            ... then CSV rows in that order
//
// Names are the columns of a recorded flight (the column map's, built in or
// the user's); the quantities' own keys (rpm, pitch, roll, fuel_pressure,
// com1, com2, nav1, nav2) work as well. Values are checked as a log's are;
// a bad value is reported and left out, the rest of the sample counts. The
// time, when sent, is not used: the panel shows each sample when it comes.
//
// Only datagrams from the machine itself reach the socket: it is bound to
// the loopback address.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "flight/aircraft_panel.h"
#include "flight/flight_log.h"

namespace flight {

class FeedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Turns datagrams into samples; keeps the last header line it was sent.
class FeedParser {
public:
    explicit FeedParser(ColumnMap map = ColumnMap::built_in());

    // Adds what one datagram says to `sample` (its `known` bits mark the
    // quantities it set). Faults go to `problems`, one line each.
    void parse(std::string_view datagram, LogRow& sample, std::vector<std::string>& problems);

private:
    ColumnMap map_;
    std::vector<int> header_;  // the LogField of each header column, -1 for the others
    bool have_header_ = false;

    int field_of(std::string_view name) const;
    void parse_line(std::string_view line, LogRow& sample, std::vector<std::string>& problems);
};

class LiveFeed {
public:
    // Listens on 127.0.0.1 at `port` (0: a free port the system picks).
    // Throws FeedError when the port cannot be had.
    explicit LiveFeed(uint16_t port, ColumnMap map = ColumnMap::built_in());
    ~LiveFeed();
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

    uint16_t port() const { return port_; }
    // The listening socket, for whoever waits on it (poll) or looks at what
    // it holds rather than asking every cycle.
    int descriptor() const { return socket_; }

    // Takes every datagram waiting, without waiting for more. `received`
    // gets the values they sent; its `known` bits mark which (none: nothing
    // came). Returns the number of datagrams taken.
    int poll(LogRow& received);

    // Told of each fault in a datagram.
    std::function<void(const std::string&)> on_problem;
    uint64_t datagrams() const { return datagrams_; }
    uint64_t faults() const { return faults_; }

private:
    int socket_ = -1;
    uint16_t port_ = 0;
    FeedParser parser_;
    std::vector<char> buffer_;
    std::vector<std::string> problems_;
    uint64_t datagrams_ = 0;
    uint64_t faults_ = 0;
};

// The feed as a panel's flight source, while it lives: at every cycle the
// samples that came since the one before are set on the aircraft (in
// recorded input: the controls no longer move it, its clock runs); the
// gauges' events act on the aircraft model as ever.
class FeedSource : public FlightSource {
public:
    FeedSource(AircraftPanel& panel, LiveFeed& feed);
    ~FeedSource() override;
    FeedSource(const FeedSource&) = delete;
    FeedSource& operator=(const FeedSource&) = delete;

    void begin_cycle() override;
    bool take_event(uint32_t event, uint32_t value) override;

private:
    AircraftPanel& panel_;
    LiveFeed& feed_;
    LogRow received_;
};

}  // namespace flight
