#include "bridge/simulator_bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "bridge/panel_values.h"

namespace bridge {

namespace {

// Named-variable type of a 32-bit unsigned value.
constexpr uint32_t kBusValueType = 0x13;
constexpr const char* kBatteryName = "batt1_on";
constexpr const char* kBatteryAndAlternatorName = "acamps_on";
// At most this many problems in the datagrams are told; the rest are counted.
constexpr uint64_t kToldFaults = 20;
// Lines to the simulator kept while it does not take them; past this the
// oldest are dropped (counted).
constexpr size_t kMaxOutbox = 64 * 1024;
// An answer this close to what was sent is its echo: the simulator's
// datagrams round to their format (four places, frequencies to the kHz).
constexpr double kEchoTolerance = 0.0015;
// Values this close are the same (the finest step sent: a mixture of 1/16384).
constexpr double kSameValue = 0.00005;

enum FollowingIndex { kRpm, kPitch, kBank, kCom1, kNav1, kNav2 };
constexpr const char* kFollowingNames[] = {"rpm", "pitch", "bank", "COM1", "NAV1", "NAV2"};

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// What a radio's window shows for a frequency: COM to 10 kHz (120.525
// shows 120.52), NAV to 50 kHz as it is.
double shown_mhz(double mhz) { return std::floor(mhz * 100.0 + 1e-6) / 100.0; }

}  // namespace

void Latency::add(double ms) {
    ++count;
    total_ms += ms;
    if (ms > largest_ms) largest_ms = ms;
}

SimulatorBridge::SimulatorBridge(flight::AircraftPanel& host, BridgeMap map, BridgeOptions options)
    : host_(host), options_(std::move(options)), reader_(std::move(map)), started_(Clock::now()), buffer_(65536) {
    if (!options_.network_namespace.empty()) {
        namespace_fd_ = ::open(options_.network_namespace.c_str(), O_RDONLY | O_CLOEXEC);
        if (namespace_fd_ < 0) {
            throw std::runtime_error("cannot open the network namespace " + options_.network_namespace + ": " +
                                     std::strerror(errno));
        }
    }
    datagram_socket_ = open_socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (datagram_socket_ < 0) throw std::runtime_error(std::string("cannot open a UDP socket: ") + std::strerror(errno));
    const int yes = 1;
    ::setsockopt(datagram_socket_, SOL_SOCKET, SO_TIMESTAMPNS, &yes, sizeof yes);
    // The kernel counts what it dropped for a full queue: datagrams lost.
    ::setsockopt(datagram_socket_, SOL_SOCKET, SO_RXQ_OVFL, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options_.datagram_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(datagram_socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(datagram_socket_);
        if (namespace_fd_ >= 0) ::close(namespace_fd_);
        throw std::runtime_error("cannot listen for the simulator on 127.0.0.1 port " +
                                 std::to_string(options_.datagram_port) + ": " + std::strerror(error));
    }
    socklen_t length = sizeof address;
    ::getsockname(datagram_socket_, reinterpret_cast<sockaddr*>(&address), &length);
    datagram_port_ = ntohs(address.sin_port);

    host_.svc_named_var_register(&battery_on_, kBusValueType, kBatteryName);
    host_.svc_named_var_register(&battery_and_alternator_on_, kBusValueType, kBatteryAndAlternatorName);
}

SimulatorBridge::~SimulatorBridge() {
    detach();
    host_.svc_named_var_unregister(kBatteryName);
    host_.svc_named_var_unregister(kBatteryAndAlternatorName);
    if (command_socket_ >= 0) ::close(command_socket_);
    if (datagram_socket_ >= 0) ::close(datagram_socket_);
    if (namespace_fd_ >= 0) ::close(namespace_fd_);
}

void SimulatorBridge::attach() {
    host_.fly_with(this);
    // The simulator flies the aircraft: the model's own engine and attitude
    // stay still between datagrams (its clock runs on).
    host_.aircraft().set_recorded_input(true);
    attached_ = true;
}

void SimulatorBridge::detach() {
    if (attached_) {
        host_.fly_with(nullptr);
        host_.aircraft().set_recorded_input(false);
    }
    attached_ = false;
}

// A socket in the simulator's network namespace: this thread steps into it
// for the socket call only (a socket stays in the namespace it was made in).
int SimulatorBridge::open_socket(int domain, int type) {
    if (namespace_fd_ < 0) return ::socket(domain, type, 0);
    const int own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (own < 0) return -1;
    int fd = -1;
    if (::setns(namespace_fd_, CLONE_NEWNET) == 0) {
        fd = ::socket(domain, type, 0);
        const int error = errno;
        if (::setns(own, CLONE_NEWNET) != 0) {
            ::close(own);
            if (fd >= 0) ::close(fd);
            throw std::runtime_error("cannot return to the bench's own network namespace");
        }
        errno = error;
    }
    ::close(own);
    return fd;
}

void SimulatorBridge::tell(const std::string& message) {
    if (on_message) on_message(message);
}

bool SimulatorBridge::take_event(uint32_t event, uint32_t value) { return host_.aircraft().apply_event(event, value); }

void SimulatorBridge::begin_cycle() {
    const Clock::time_point now = Clock::now();
    if (!panel_reader_) panel_reader_ = std::make_unique<flight::PanelReader>(host_);
    compare_shown();
    // The gauges' changes first: the datagrams that came meanwhile still
    // carry the simulator's older values, which must not undo them.
    keep_connection(now);
    send_changes(now);
    take_datagrams(now);
    host_.aircraft().begin_cycle();
}

void SimulatorBridge::take_datagrams(Clock::time_point now) {
    Reading fresh;
    bool taken_any = false;
    std::vector<std::chrono::system_clock::time_point> arrivals;
    while (true) {
        iovec part{buffer_.data(), buffer_.size()};
        alignas(cmsghdr) char control[64];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t size = ::recvmsg(datagram_socket_, &message, MSG_DONTWAIT | MSG_TRUNC);
        if (size < 0) break;  // nothing more waiting
        auto arrival = std::chrono::system_clock::now();
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                uint32_t dropped = 0;
                std::memcpy(&dropped, CMSG_DATA(c), sizeof dropped);
                lost_ = dropped;
            }
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                arrival = std::chrono::system_clock::time_point(
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(stamp.tv_sec) +
                                                                                    std::chrono::nanoseconds(stamp.tv_nsec)));
            }
        }
        // A datagram larger than the buffer arrives cut; its true size says
        // so, and the reader refuses anything past its limit.
        const size_t length = std::min(static_cast<size_t>(size), std::min(buffer_.size(), DatagramReader::kMaxDatagram + 1));
        problems_.clear();
        Reading one;
        const Verdict verdict = reader_.read(std::string_view(buffer_.data(), length), one, problems_);
        for (const auto& problem : problems_) {
            if (++faults_told_ <= kToldFaults) tell("simulator: " + problem);
        }
        if (verdict != Verdict::Taken) continue;
        taken_any = true;
        arrivals.push_back(arrival);
        fresh.merge(one);
        // An answer to what the panel sent: a datagram that came after the
        // command went and carries its value. It ends the wait and times
        // the round trip.
        for (int i = 0; i < kQuantityCount; ++i) {
            Pending& pending = pending_[i];
            const auto& value = one.values[i];
            if (pending.active && value && arrival >= pending.sent_at && std::fabs(*value - pending.value) < kEchoTolerance) {
                send_to_echo_.add(std::chrono::duration<double, std::milli>(arrival - pending.sent_at).count());
                pending.active = false;
            }
        }
    }
    if (taken_any) {
        latest_.merge(fresh);
        last_datagram_ = now;
        if (!streaming_) {
            streaming_ = true;
            tell(ever_streamed_ ? "simulator: streaming again; the panel follows it" : "simulator: streaming; the panel follows it");
            ever_streamed_ = true;
        }
        // What the panel sent and the simulator has not yet answered keeps
        // the panel's value (for at most kSendHold).
        Reading shown = latest_;
        for (int i = 0; i < kQuantityCount; ++i) {
            Pending& pending = pending_[i];
            if (!pending.active) continue;
            if (now - pending.sent > kSendHold) {
                pending.active = false;
            } else {
                shown.values[i].reset();
            }
        }
        apply_reading(host_, shown);
        applied_ = shown;
        applied_last_cycle_ = true;
        const auto applied_at = std::chrono::system_clock::now();
        for (const auto& arrival : arrivals) {
            datagram_to_gauge_.add(std::chrono::duration<double, std::milli>(applied_at - arrival).count());
        }
    } else if (streaming_ && now - last_datagram_ > options_.stale_after) {
        streaming_ = false;
        applied_last_cycle_ = false;
        tell("simulator: no datagram for " + std::to_string(options_.stale_after.count()) +
             " ms: the panel holds its last values (stale) and waits for the simulator");
    } else if (!ever_streamed_ && now - started_ > options_.stale_after && last_datagram_ == Clock::time_point{}) {
        last_datagram_ = now;  // told once
        tell("simulator: nothing on 127.0.0.1 port " + std::to_string(datagram_port_) +
             " yet: is the simulator started? (the panel waits for it)");
    }
}

void SimulatorBridge::keep_connection(Clock::time_point now) {
    if (options_.command_port == 0) return;
    if (command_socket_ < 0) {
        if (now < next_connect_) return;
        next_connect_ = now + options_.reconnect_every;
        command_socket_ = open_socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (command_socket_ < 0) return;
        const int yes = 1;
        ::setsockopt(command_socket_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(options_.command_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(command_socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
            errno != EINPROGRESS) {
            ::close(command_socket_);
            command_socket_ = -1;
            return;
        }
        connecting_ = true;
    }
    if (connecting_) {
        int error = 0;
        socklen_t length = sizeof error;
        sockaddr_in peer{};
        socklen_t peer_length = sizeof peer;
        if (::getpeername(command_socket_, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
            ::getsockopt(command_socket_, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0 || now > next_connect_) {
                ::close(command_socket_);
                command_socket_ = -1;
                connecting_ = false;
            }
            return;
        }
        connecting_ = false;
        tell(std::string("simulator: ") + (ever_connected_ ? "command port connected again" : "command port connected") +
             " (127.0.0.1 port " + std::to_string(options_.command_port) + ")");
        ever_connected_ = true;
        outbox_.clear();
        if (!reader_.map().on_connect.empty()) outbox_ += reader_.map().on_connect + "\r\n";
        // A simulator that (re)started has its own switch positions: the
        // panel's master switch is sent again.
        battery_sent_.reset();
        alternator_sent_.reset();
    }
    // The simulator's answers are not needed; they are read so it never blocks.
    char discard[4096];
    while (true) {
        const ssize_t got = ::recv(command_socket_, discard, sizeof discard, MSG_DONTWAIT);
        if (got > 0) continue;
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            drop_connection(got == 0 ? "the simulator closed the command port" : std::strerror(errno));
        }
        break;
    }
}

void SimulatorBridge::drop_connection(const std::string& why) {
    if (command_socket_ >= 0) ::close(command_socket_);
    command_socket_ = -1;
    connecting_ = false;
    tell("simulator: command port lost (" + why + "): the panel's clicks wait; reconnecting");
}

void SimulatorBridge::send(Quantity q, double value, Clock::time_point now) {
    const std::string line = reader_.map().command(q, value);
    if (line.empty()) return;
    if (outbox_.size() + line.size() + 2 > kMaxOutbox) {
        ++lines_dropped_;
        return;
    }
    outbox_ += line + "\r\n";
    ++lines_sent_;
    if (reader_.map().reads(q)) pending_[static_cast<int>(q)] = Pending{value, now, std::chrono::system_clock::now(), true};
}

void SimulatorBridge::send_changes(Clock::time_point now) {
    // The gauges' events since the last cycle, each quantity sent once with
    // the value the panel now holds for it.
    const host::EventLog& log = host_.events();
    for (const auto& event : log.since(events_seen_)) {
        for (Quantity q : quantities_moved_by(event.event)) unsent_[static_cast<int>(q)] = true;
    }
    events_seen_ = log.total();
    const bool can_send = command_socket_ >= 0 && !connecting_;
    if (can_send) {
        for (int i = 0; i < kQuantityCount; ++i) {
            if (!unsent_[i]) continue;
            unsent_[i] = false;
            const auto value = panel_value(host_.variables(), static_cast<Quantity>(i));
            if (!value) continue;
            // The light switches send "off" on every update while off: only
            // a value the simulator does not have (nor is being sent) goes.
            const Pending& pending = pending_[i];
            const auto& simulator_has = pending.active ? std::optional<double>(pending.value) : latest_.values[i];
            if (simulator_has && std::fabs(*simulator_has - *value) < kSameValue) continue;
            send(static_cast<Quantity>(i), *value, now);
        }
        // The master switch: the battery half as it is; the alternator half
        // only shows on the bus while the battery is on (with the battery off
        // it powers nothing, and the simulator's switch is left as it was).
        const bool battery = battery_on_ != 0;
        if (battery_sent_ != battery) {
            send(Quantity::MasterBattery, battery ? 1.0 : 0.0, now);
            battery_sent_ = battery;
        }
        const bool alternator = battery_and_alternator_on_ != 0;
        if (battery && alternator_sent_ != alternator) {
            send(Quantity::MasterAlternator, alternator ? 1.0 : 0.0, now);
            alternator_sent_ = alternator;
        }
    }
    if (command_socket_ < 0 || connecting_ || outbox_.empty()) return;
    const ssize_t wrote = ::send(command_socket_, outbox_.data(), outbox_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (wrote > 0) {
        outbox_.erase(0, static_cast<size_t>(wrote));
    } else if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        drop_connection(std::strerror(errno));
    }
}

// The gauges were updated with what the last cycle applied: read them as a
// pilot would and see how far each is from the simulator.
void SimulatorBridge::compare_shown() {
    if (!applied_last_cycle_ || !streaming_) return;
    applied_last_cycle_ = false;
    const flight::PanelReadings shown = panel_reader_->read();
    auto follow = [&](int index, const std::optional<double>& given, const std::optional<double>& reading, double difference) {
        if (!given || !reading) return;
        Following& f = following_[index];
        ++f.compared;
        if (difference > 0.0) ++f.differed;
        if (difference > f.largest || f.compared == 1) {
            f.largest = std::max(f.largest, difference);
            f.simulator_value = *given;
            f.shown_value = *reading;
        }
    };
    const auto& rpm = applied_[Quantity::Rpm];
    if (rpm && shown.rpm) follow(kRpm, rpm, shown.rpm, std::fabs(*shown.rpm - *rpm));
    if (applied_[Quantity::Pitch] && shown.pitch) {
        follow(kPitch, applied_[Quantity::Pitch], shown.pitch, std::fabs(*shown.pitch - *applied_[Quantity::Pitch]));
    }
    if (applied_[Quantity::Roll] && shown.roll) {
        follow(kBank, applied_[Quantity::Roll], shown.roll, std::fabs(*shown.roll - *applied_[Quantity::Roll]));
    }
    const std::pair<int, Quantity> radios[] = {{kCom1, Quantity::Com1}, {kNav1, Quantity::Nav1}, {kNav2, Quantity::Nav2}};
    const std::optional<double> shown_radio[] = {shown.com1, shown.nav1, shown.nav2};
    for (int r = 0; r < 3; ++r) {
        const auto& given = applied_[radios[r].second];
        if (!given || !shown_radio[r]) continue;
        follow(radios[r].first, given, shown_radio[r], std::fabs(*shown_radio[r] - shown_mhz(*given)) < 0.0005 ? 0.0 : std::fabs(*shown_radio[r] - shown_mhz(*given)));
    }
}

const Following* SimulatorBridge::following(const std::string& name) const {
    for (int i = 0; i < 6; ++i) {
        if (name == kFollowingNames[i]) return &following_[i];
    }
    return nullptr;
}

std::string SimulatorBridge::status() const {
    std::ostringstream out;
    const DatagramCounts& c = reader_.counts();
    if (streaming_) {
        out << "streaming";
    } else if (ever_streamed_) {
        out << "stale: no datagram for " << static_cast<long>(ms_between(last_datagram_, Clock::now()) / 1000.0)
            << " s, the panel holds the last values";
    } else {
        out << "waiting for the simulator on 127.0.0.1 port " << datagram_port_;
    }
    if (options_.command_port != 0) out << (connected() ? "; command port connected" : "; command port not connected");
    out << "; " << c.taken << " datagrams";
    const uint64_t bad = c.oversized + c.foreign + c.malformed;
    if (bad) out << ", " << bad << " faulty";
    return out.str();
}

std::string SimulatorBridge::summary() const {
    std::ostringstream out;
    const DatagramCounts& c = reader_.counts();
    char line[256];
    out << "simulator: " << c.datagrams << " datagrams, " << c.taken << " taken, " << c.oversized << " oversized, "
        << c.foreign << " foreign, " << c.malformed << " with values left out, " << c.unknown_names
        << " unknown names ignored, " << lost_ << " lost (dropped by a full socket queue)\n";
    std::snprintf(line, sizeof line, "datagram to gauge: %llu datagrams, at most %.1f ms, mean %.1f ms (a host cycle is %.1f ms)\n",
                  static_cast<unsigned long long>(datagram_to_gauge_.count), datagram_to_gauge_.largest_ms,
                  datagram_to_gauge_.mean_ms(), host::Host::kCycleSeconds * 1000.0);
    out << line;
    std::snprintf(line, sizeof line, "panel to simulator: %llu lines sent, %llu dropped; answered in at most %.1f ms, mean %.1f ms (%llu answers)\n",
                  static_cast<unsigned long long>(lines_sent_), static_cast<unsigned long long>(lines_dropped_),
                  send_to_echo_.largest_ms, send_to_echo_.mean_ms(), static_cast<unsigned long long>(send_to_echo_.count));
    out << line;
    for (int i = 0; i < 6; ++i) {
        const Following& f = following_[i];
        if (f.compared == 0) continue;
        if (i == kRpm) {
            std::snprintf(line, sizeof line, "rpm: largest difference %.1f rpm (%.2f %%): simulator %.1f, shown %.1f; %llu cycles compared\n",
                          f.largest, f.simulator_value > 0 ? 100.0 * f.largest / f.simulator_value : 0.0, f.simulator_value,
                          f.shown_value, static_cast<unsigned long long>(f.compared));
        } else if (i <= kBank) {
            std::snprintf(line, sizeof line, "%s: largest difference %.2f degrees: simulator %.2f, shown %.2f; %llu cycles compared\n",
                          kFollowingNames[i], f.largest, f.simulator_value, f.shown_value, static_cast<unsigned long long>(f.compared));
        } else {
            std::snprintf(line, sizeof line, "%s: %llu of %llu cycles showed another frequency than the simulator's (largest difference %.3f MHz: simulator %.3f, shown %.2f)\n",
                          kFollowingNames[i], static_cast<unsigned long long>(f.differed), static_cast<unsigned long long>(f.compared),
                          f.largest, f.simulator_value, f.shown_value);
        }
        out << line;
    }
    return out.str();
}

}  // namespace bridge
