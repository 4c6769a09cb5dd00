// The live feed's socket and the samples it carries.
#include "flight/live_feed.h"

#include "flight/datagram_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace flight {

using namespace host;

namespace {

// Time and date come with the samples but are not set on the aircraft.
bool is_clock(int field) { return field == static_cast<int>(LogField::Date) || field == static_cast<int>(LogField::Time); }

}  // namespace

// ------------------------------------------------------------ FeedParser

FeedParser::FeedParser(ColumnMap map) : map_(std::move(map)) {}

// The map's own column names are tried before the log's keys, so a mapped name wins where both
// would match. -1 means that neither knows the name.
int FeedParser::field_of(std::string_view name) const {
    for (int f = 0; f < kLogFieldCount; ++f) {
        if (name == map_.columns[f]) return f;
    }
    if (const auto f = log_field_by_key(name)) return static_cast<int>(*f);
    return -1;
}

// Lines add to the same sample in turn, so a later line overrides an earlier one field by field.
void FeedParser::parse(std::string_view datagram, LogRow& sample, std::vector<std::string>& problems) {
    for_each_line(datagram, [&](std::string_view line) { parse_line(line, sample, problems); });
}

// An equals sign anywhere makes the whole line name=value pairs; otherwise it is a header or a
// row. The header is kept in the parser, not per call, so rows in later datagrams still follow the
// last header received.
void FeedParser::parse_line(std::string_view line, LogRow& sample, std::vector<std::string>& problems) {
    std::vector<std::string_view> fields;
    split_fields(line, fields);
    auto take = [&](int field, std::string_view text, const std::string& where) {
        // An empty value leaves the field as it stood, which lets a row skip a column without
        // reporting a problem.
        if (field < 0 || is_clock(field) || text.empty()) return;
        std::string fault;
        const auto value = read_log_value(static_cast<LogField>(field), text, fault);
        if (!value) {
            problems.push_back(where + ": " + fault + ": left out");
            return;
        }
        sample.values[field] = *value;
        // The bit is set only after a good read, so a value that cannot be read neither marks its
        // field nor disturbs one taken earlier.
        sample.known |= 1u << field;
    };

    if (line.find('=') != std::string_view::npos) {
        for (std::string_view pair : fields) {
            if (pair.empty()) continue;
            const auto named = split_name_value(pair);
            if (!named) {
                problems.push_back(shown(pair) + " is not name=value: left out");
                continue;
            }
            const int field = field_of(named->name);
            if (field < 0) {
                problems.push_back("unknown name " + shown(named->name) + ": left out");
                continue;
            }
            take(field, named->value, std::string(named->name));
        }
        return;
    }

    // A line of names is a header; any other line is a row in its order.
    bool names = false;
    // One recognised name is enough to make the line a header.
    for (std::string_view f : fields) names = names || field_of(f) >= 0;
    if (names) {
        header_.clear();
        // Unknown columns are stored as -1 rather than dropped, so that the columns after them
        // keep their positions. take() then passes over their values.
        for (std::string_view f : fields) header_.push_back(field_of(f));
        have_header_ = true;
        return;
    }
    if (!have_header_) {
        problems.push_back("a CSV row came before any header line (the column names): left out");
        return;
    }
    // A row longer than the header is refused whole. A shorter one is accepted and fills only the
    // leading columns.
    if (fields.size() > header_.size()) {
        problems.push_back(std::to_string(fields.size()) + " fields where the header names " +
                           std::to_string(header_.size()) + ": left out");
        return;
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        take(header_[i], fields[i], "column " + std::to_string(i + 1) + " (" +
                                        (header_[i] >= 0 ? map_.columns[header_[i]] : std::string("?")) + ")");
    }
}

// ------------------------------------------------------------ LiveFeed

LiveFeed::LiveFeed(uint16_t port, ColumnMap map) : parser_(std::move(map)), buffer_(65536) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0) throw FeedError(std::string("cannot open a UDP socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close() may change errno, so it is saved first. The destructor does not run when a
        // constructor throws, which is why the socket is closed here.
        const int error = errno;
        ::close(socket_);
        throw FeedError("cannot listen on 127.0.0.1 port " + std::to_string(port) + ": " + std::strerror(error));
    }
    socklen_t length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    // Port 0 lets the system choose one, so the port is read back from the bound socket.
    port_ = ntohs(address.sin_port);
}

LiveFeed::~LiveFeed() {
    if (socket_ >= 0) ::close(socket_);
}

// Takes in every waiting datagram and merges them into one row, the newest value of each field
// winning. The result counts datagrams, including empty ones and those with nothing usable.
int LiveFeed::poll(LogRow& received) {
    // Only the known bits are cleared; old numbers stay in the row but no longer count as present.
    received.known = 0;
    int taken = 0;
    while (true) {
        const ssize_t size = ::recv(socket_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
        if (size < 0) break;  // nothing more waiting (or a transient error: next cycle)
        ++taken;
        ++datagrams_;
        problems_.clear();
        parser_.parse(std::string_view(buffer_.data(), static_cast<size_t>(size)), received, problems_);
        for (const auto& problem : problems_) {
            ++faults_;
            if (on_problem) on_problem("datagram " + std::to_string(datagrams_) + ": " + problem);
        }
    }
    return taken;
}

// ------------------------------------------------------------ FeedSource

FeedSource::FeedSource(AircraftPanel& panel, LiveFeed& feed) : panel_(panel), feed_(feed) {
    panel_.aircraft().set_recorded_input(true);
    panel_.fly_with(this);
}

FeedSource::~FeedSource() {
    // Detaches from the panel before this object goes, so that the panel is not left with a
    // pointer to it.
    panel_.fly_with(nullptr);
    panel_.aircraft().set_recorded_input(false);
}

void FeedSource::begin_cycle() {
    // With no datagram waiting no sample is applied. A new one goes in before the aircraft begins
    // its cycle.
    if (feed_.poll(received_) > 0) panel_.aircraft().apply_sample(sample_of_row(received_));
    panel_.aircraft().begin_cycle();
}

bool FeedSource::take_event(uint32_t event, uint32_t value) { return panel_.aircraft().apply_event(event, value); }

}  // namespace flight
