// The live feed: datagrams in both forms, their faults, and samples sent on
// the loopback reaching the host's variables and the gauges.
#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "flight/live_feed.h"
#include "flight/readings.h"
#include "replay_panel.h"

namespace {

using flight::LogField;
using namespace replay_test;

// A program that feeds the panel: one UDP socket, datagrams to 127.0.0.1.
class Sender {
public:
    explicit Sender(uint16_t port) : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        address_.sin_family = AF_INET;
        address_.sin_port = htons(port);
        address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~Sender() { ::close(socket_); }
    void send(const std::string& datagram) {
        ASSERT_EQ(::sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address_),
                           sizeof address_),
                  static_cast<ssize_t>(datagram.size()));
    }

private:
    int socket_;
    sockaddr_in address_{};
};

// The memory the feed's socket holds for the datagrams waiting in it: it
// grows as each one arrives, and only a read takes it away.
uint32_t held_for_datagrams(const flight::LiveFeed& feed) {
    uint32_t meminfo[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof meminfo;
    EXPECT_EQ(::getsockopt(feed.descriptor(), SOL_SOCKET, SO_MEMINFO, meminfo, &length), 0) << std::strerror(errno);
    return meminfo[SK_MEMINFO_RMEM_ALLOC];
}

// Sends one datagram and waits for it to wait in the feed's socket (the
// socket holds more than before it was sent); a minute only if it never comes.
void send_and_wait(Sender& sender, const flight::LiveFeed& feed, const std::string& datagram) {
    const uint32_t before = held_for_datagrams(feed);
    sender.send(datagram);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (held_for_datagrams(feed) <= before && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(held_for_datagrams(feed), before) << "the datagram never reached the feed: " << datagram;
}

TEST(FeedParser, PairsAndHeaderRowsWithTheirFaults) {
    const struct {
        const char* name;
        std::vector<std::string> datagrams;
        std::vector<std::pair<LogField, double>> values;
        std::vector<std::string> problems;
    } cases[] = {
        {"pairs by column name",
         {"E1 RPM=2400, Pitch=4.5, Roll=-12, COM1=120.550, E1 FPres=21"},
         {{LogField::Rpm, 2400}, {LogField::Pitch, 4.5}, {LogField::Roll, -12}, {LogField::Com1, 120.55}, {LogField::FuelPressure, 21}},
         {}},
        {"pairs by quantity, a time that is not set", {"rpm=2100, nav2=109.65, Lcl Time=09:00:00\n"},
         {{LogField::Rpm, 2100}, {LogField::Nav2, 109.65}}, {}},
        {"a header, then rows in its order", {"Lcl Time, E1 RPM, Latitude, Pitch", "09:00:00, 2200, 47.1, 3", "09:00:01, 2250, 47.2, "},
         {{LogField::Rpm, 2250}, {LogField::Pitch, 3}}, {}},
        {"two samples in one datagram", {"rpm=1000\nrpm=1200"}, {{LogField::Rpm, 1200}}, {}},
        {"bad values are left out, the rest counts", {"E1 RPM=-5, Pitch=400, Roll=abc, NAV1=110.80"}, {{LogField::Nav1, 110.8}},
         {"E1 RPM: -5 rpm is out of range (0 to 5000): left out", "Pitch: 400 degrees is out of range (-90 to 90): left out",
          "Roll: 'abc' is not a number: left out"}},
        {"unknown names and no pair", {"Speed=12, rpm 2400"}, {}, {"unknown name 'Speed': left out", "'rpm 2400' is not name=value: left out"}},
        {"a row before any header", {"09:00:00, 2200, 3"}, {}, {"a CSV row came before any header line (the column names): left out"}},
        {"a row longer than its header", {"E1 RPM, Pitch", "2200, 3, 4"}, {}, {"3 fields where the header names 2: left out"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flight::FeedParser parser;
        flight::LogRow sample;
        std::vector<std::string> problems;
        for (const auto& d : c.datagrams) parser.parse(d, sample, problems);
        EXPECT_EQ(problems, c.problems);
        uint32_t expected_known = 0;
        for (const auto& [field, value] : c.values) {
            expected_known |= 1u << static_cast<int>(field);
            EXPECT_EQ(sample[field], value) << flight::log_field_key(field);
        }
        EXPECT_EQ(sample.known, expected_known);
    }
}

TEST(LiveFeed, TakesEveryDatagramWaitingOnTheLoopback) {
    flight::LiveFeed feed(0);
    ASSERT_NE(feed.port(), 0);
    std::vector<std::string> problems;
    feed.on_problem = [&](const std::string& p) { problems.push_back(p); };
    flight::LogRow received;
    EXPECT_EQ(feed.poll(received), 0);  // nothing sent yet: no waiting
    EXPECT_EQ(received.known, 0u);

    Sender sender(feed.port());
    // Waits for each datagram to be in the feed's socket.
    send_and_wait(sender, feed, "E1 RPM=1800");
    send_and_wait(sender, feed, "Pitch=2.5, Roll=oops");
    EXPECT_EQ(feed.poll(received), 2);
    EXPECT_EQ(received[LogField::Rpm], 1800);
    EXPECT_EQ(received[LogField::Pitch], 2.5);
    EXPECT_FALSE(received.has(LogField::Roll));
    EXPECT_EQ(problems, std::vector<std::string>{"datagram 2: Roll: 'oops' is not a number: left out"});
    EXPECT_EQ(feed.poll(received), 0);
    EXPECT_EQ(received.known, 0u);  // what came before is not sent again

    // A port already taken is refused with its number.
    try {
        flight::LiveFeed second(feed.port());
        ADD_FAILURE() << "two feeds on one port";
    } catch (const flight::FeedError& e) {
        EXPECT_NE(std::string(e.what()).find("port " + std::to_string(feed.port())), std::string::npos) << e.what();
    }
}

class LiveFeedPanel : public PanelTest {};

TEST_F(LiveFeedPanel, SamplesSentDriveTheGauges) {
    start_default_panel();
    flight::LiveFeed feed(0);
    flight::FeedSource source(panel, feed);
    Sender sender(feed.port());
    // Waits for each datagram to be in the feed's socket.
    send_and_wait(sender, feed, "E1 RPM, Pitch, Roll, COM1, NAV1");
    send_and_wait(sender, feed, "2400, 6, 20, 121.800, 113.90");
    panel.cycle();
    flight::PanelReadings shown = flight::PanelReader(panel).read();
    EXPECT_NEAR(*shown.rpm, 2400, 0.01);
    EXPECT_NEAR(*shown.pitch, 6, 1e-9);
    EXPECT_NEAR(*shown.roll, 20, 1e-9);
    EXPECT_EQ(shown.com1, 121.80);
    EXPECT_EQ(shown.nav1, 113.90);
    EXPECT_EQ(panel.variables().code(host::kVarCom1Frequency), 0x2180u);
    EXPECT_EQ(panel.variables().number(host::kVarEngineState), 1.0);

    // Only what a datagram names changes; the engine stops at 0 rpm.
    send_and_wait(sender, feed, "rpm=0");  // waits for it to be in the feed's socket
    for (int i = 0; i < 3; ++i) panel.cycle();
    shown = flight::PanelReader(panel).read();
    EXPECT_NEAR(*shown.rpm, 0, 0.01);
    EXPECT_NEAR(*shown.roll, 20, 1e-9);
    EXPECT_EQ(panel.variables().number(host::kVarEngineState), 0.0);
}

}  // namespace
