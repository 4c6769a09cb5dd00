// The two-way bridge against a stand-in simulator on the loopback: it sends
// datagrams from a real UDP socket and takes the bridge's lines on a real TCP
// server, as FlightGear's property server does. The panel is the real one;
// clicks on it must arrive as the simulator's commands, and the simulator's
// answer must come back to the gauges.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cmath>
#include <functional>
#include <map>

#include "bridge/simulator_bridge.h"
#include "flight/readings.h"
#include "replay_panel.h"

namespace {

using Clock = std::chrono::steady_clock;
// Only a hang takes this long.
constexpr auto kPatience = std::chrono::seconds(10);

sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A simulator that sends what it is told to and keeps every line it gets.
class StandInSimulator {
public:
    StandInSimulator() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address = loopback(0);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        command_port = ntohs(address.sin_port);
        sender_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    ~StandInSimulator() {
        hang_up();
        ::close(listener_);
        ::close(sender_);
    }
    void send(const std::string& datagram, uint16_t port) {
        const sockaddr_in to = loopback(port);
        ::sendto(sender_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // Takes a waiting connection and what has come in on it.
    void take() {
        if (connection_ < 0) {
            connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (connection_ >= 0) ++connections;
        }
        if (connection_ < 0) return;
        char buffer[4096];
        ssize_t got;
        while ((got = ::recv(connection_, buffer, sizeof buffer, 0)) > 0) pending_.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = pending_.find("\r\n")) != std::string::npos;) {
            lines.push_back(pending_.substr(0, end));
            pending_.erase(0, end + 2);
        }
    }
    void hang_up() {
        if (connection_ >= 0) ::close(connection_);
        connection_ = -1;
    }
    bool got(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    uint16_t command_port = 0;
    int connections = 0;
    std::vector<std::string> lines;

private:
    int listener_ = -1;
    int sender_ = -1;
    int connection_ = -1;
    std::string pending_;
};

class BridgeLink : public replay_test::PanelTest {
protected:
    StandInSimulator simulator;
    std::unique_ptr<bridge::SimulatorBridge> link;
    std::vector<std::string> messages;
    // What the stand-in simulator holds; sent whole as its next datagram.
    std::map<std::string, std::string> state = {
        {"E1 RPM", "2400"}, {"Pitch", "5"},    {"Roll", "12"},      {"Running", "1"},   {"Throttle", "0.8"},
        {"Mixture", "1"},   {"CarbHeat", "0"}, {"NavLt", "0"},      {"LdgLt", "0"},     {"COM1", "118.300"},
        {"NAV1", "112.00"}, {"NAV2", "112.40"}, {"ADF", "200"},     {"MasterBat", "1"}, {"MasterAlt", "1"},
        {"LowVolt", "0"},   {"SimT", "10"},
    };

    void SetUp() override {
        const auto layout = host::read_panel_file(std::filesystem::path(WEXA_PANELS_DIR) / "default.panel");
        ASSERT_TRUE(host::add_panel_gauges(panel, layout, WEXA_NATIVE_GAUGE_DIR).empty());
        bridge::BridgeOptions options;
        options.command_port = simulator.command_port;
        options.stale_after = std::chrono::milliseconds(300);
        options.reconnect_every = std::chrono::milliseconds(50);
        link = std::make_unique<bridge::SimulatorBridge>(
            panel, bridge::BridgeMap::read_file((std::filesystem::path(WEXA_SIMULATOR_DIR) / "flightgear" / "c172p.bridge").string()),
            options);
        link->on_message = [this](const std::string& m) { messages.push_back(m); };
        panel.start();
        link->attach();
    }
    void TearDown() override { link.reset(); }

    void send_state() {
        std::string datagram;
        for (const auto& [name, value] : state) datagram += (datagram.empty() ? "" : ",") + name + "=" + value;
        simulator.send(datagram, link->datagram_port());
    }
    // Flies cycles (the stand-in simulator answering as it goes) until
    // `done`; false when it never came.
    bool fly_until(const std::function<bool()>& done, bool simulator_streams = true) {
        const auto give_up = Clock::now() + kPatience;
        while (Clock::now() < give_up) {
            if (simulator_streams) send_state();
            ::poll(nullptr, 0, 5);  // let the loopback carry it
            panel.cycle();
            simulator.take();
            if (done()) return true;
        }
        return false;
    }
    // The stand-in simulator takes the bridge's "set <path> <value>" lines.
    void answer_commands() {
        for (const auto& line : simulator.lines) {
            for (const auto& [path, name] : std::map<std::string, std::string>{
                     {"/controls/lighting/nav-lights", "NavLt"},
                     {"/controls/lighting/landing-lights", "LdgLt"},
                     {"/controls/engines/current-engine/mixture", "Mixture"},
                     {"/controls/engines/current-engine/carb-heat", "CarbHeat"},
                     {"/instrumentation/comm[0]/frequencies/selected-mhz", "COM1"},
                     {"/controls/switches/master-bat", "MasterBat"},
                     {"/controls/switches/master-alt", "MasterAlt"}}) {
                const std::string prefix = "set " + path + " ";
                if (line.rfind(prefix, 0) == 0) state[name] = line.substr(prefix.size());
            }
        }
        simulator.lines.clear();
    }
    bool message_with(const std::string& text) const {
        for (const auto& m : messages) {
            if (m.find(text) != std::string::npos) return true;
        }
        return false;
    }
    void click(const char* gauge, int x, int y) { ASSERT_TRUE(panel.click(*panel.find_gauge(gauge), x, y)) << gauge; }
};

TEST_F(BridgeLink, ConnectsAndSendsTheMasterSwitchAsThePanelHasIt) {
    ASSERT_TRUE(fly_until([&] { return simulator.got("set /controls/switches/master-bat 0"); }));
    EXPECT_EQ(simulator.lines.front(), "data") << "the property server's data mode comes first";
    EXPECT_TRUE(link->connected());
    EXPECT_TRUE(message_with("streaming"));
    EXPECT_TRUE(message_with("command port connected"));

    click("brannoc", 65, 50);  // battery on: the alternator half shows on the bus now
    ASSERT_TRUE(fly_until([&] { return simulator.got("set /controls/switches/master-bat 1"); }));
    ASSERT_TRUE(fly_until([&] { return simulator.got("set /controls/switches/master-alt 0"); }));
    click("brannoc", 20, 50);  // alternator on
    ASSERT_TRUE(fly_until([&] { return simulator.got("set /controls/switches/master-alt 1"); }));
}

TEST_F(BridgeLink, ClicksReachTheSimulatorAndItsAnswerReachesTheGauges) {
    click("brannoc", 65, 50);
    click("brannoc", 20, 50);
    ASSERT_TRUE(fly_until([&] { return simulator.got("set /controls/switches/master-alt 1"); }));
    answer_commands();

    struct Step {
        const char* what;
        std::function<void()> act;
        const char* line;      // the command the simulator must get
        uint32_t variable;     // and the host variable its answer sets
        double answered;
    };
    const Step steps[] = {
        {"nav lights on", [&] { click("pellun", 20, 30); }, "set /controls/lighting/nav-lights 1", host::kVarNavLights, 1.0},
        {"landing lights on", [&] { click("ravolt", 20, 30); }, "set /controls/lighting/landing-lights 1", host::kVarLandingLights, 1.0},
        {"carb heat", [&] { click("wistam", 15, 60); }, "set /controls/engines/current-engine/carb-heat 1", host::kVarCarbHeat, 1.0},
        {"COM1 swap", [&] { click("morvane", 110, 80); }, nullptr, host::kVarCom1Frequency, 0.0},
    };
    // A code (a frequency) compared by its integer value, a number as it is.
    const auto value_of = [&](uint32_t variable) {
        const host::Variables& vars = panel.variables();
        return vars.type(variable) == host::VarType::Code ? static_cast<double>(vars.code(variable)) : vars.number(variable);
    };
    for (const Step& s : steps) {
        const double before = value_of(s.variable);
        s.act();
        ASSERT_TRUE(fly_until([&] { return !simulator.lines.empty(); })) << s.what << ": nothing reached the simulator";
        if (s.line) EXPECT_EQ(simulator.lines.back(), s.line) << s.what;
        answer_commands();
        // The simulator's answer holds after the bridge stops waiting for it.
        ASSERT_TRUE(fly_until([&] { return link->send_to_echo().count > 0 && value_of(s.variable) != before; }))
            << s.what;
        if (s.line) EXPECT_EQ(panel.variables().number(s.variable), s.answered) << s.what;
    }
    // The swap put the standby in; the simulator now has it and the window shows it.
    const double com1 = std::stod(state["COM1"]);
    EXPECT_NE(com1, 118.3);
    ASSERT_TRUE(fly_until([&] { return flight::PanelReader(panel).read().com1 == std::floor(com1 * 100 + 1e-6) / 100; }));

    // The mixture lever pulled down: a value between idle cut-off and full rich.
    ASSERT_TRUE(panel.press(*panel.find_gauge("yorlen"), 18, 11));
    panel.move(18, 30);
    panel.release();
    ASSERT_TRUE(fly_until([&] { return !simulator.lines.empty(); }));
    const std::string prefix = "set /controls/engines/current-engine/mixture ";
    ASSERT_EQ(simulator.lines.back().rfind(prefix, 0), 0u) << simulator.lines.back();
    const double mixture = std::stod(simulator.lines.back().substr(prefix.size()));
    EXPECT_GT(mixture, 0.0);
    EXPECT_LT(mixture, 1.0);
}

TEST_F(BridgeLink, AnOldDatagramDoesNotFlickTheSwitchBack) {
    ASSERT_TRUE(fly_until([&] { return link->connected(); }));
    click("brannoc", 65, 50);
    ASSERT_TRUE(fly_until([&] { return simulator.got("set /controls/switches/master-bat 1"); }));
    answer_commands();
    click("pellun", 20, 30);
    // The simulator has not taken the command yet: its datagrams still say off.
    ASSERT_TRUE(fly_until([&] { return simulator.got("set /controls/lighting/nav-lights 1"); }));
    for (int i = 0; i < 3; ++i) {
        send_state();
        ::poll(nullptr, 0, 5);
        panel.cycle();
        EXPECT_EQ(panel.variables().number(host::kVarNavLights), 1.0) << "cycle " << i;
    }
}

TEST_F(BridgeLink, ASimulatorThatStopsIsToldHeldAndFollowedAgainWhenItComesBack) {
    ASSERT_TRUE(fly_until([&] { return link->streaming() && link->connected(); }));
    EXPECT_NEAR(*flight::PanelReader(panel).read().roll, 12.0, 0.5);

    // Stopped: no datagrams, the command port closed.
    const int connections = simulator.connections;
    simulator.hang_up();
    ASSERT_TRUE(fly_until([&] { return !link->streaming(); }, false));
    EXPECT_TRUE(message_with("the panel holds its last values (stale)"));
    EXPECT_TRUE(message_with("command port lost"));
    EXPECT_NE(link->status().find("stale"), std::string::npos) << link->status();
    EXPECT_NEAR(*flight::PanelReader(panel).read().roll, 12.0, 0.5) << "the last value held";
    EXPECT_NEAR(*flight::PanelReader(panel).read().rpm, 2400.0, 24.0) << "the aircraft model does not fly on by itself";

    // Restarted: new values, and the bridge connects again by itself.
    state["Roll"] = "-20";
    ASSERT_TRUE(fly_until([&] { return link->streaming() && simulator.connections > connections; }));
    EXPECT_TRUE(message_with("streaming again"));
    EXPECT_TRUE(message_with("connected again"));
    ASSERT_TRUE(fly_until([&] { return std::fabs(*flight::PanelReader(panel).read().roll + 20.0) < 0.5; }));
    // A restarted simulator gets the panel's master switch again.
    ASSERT_TRUE(fly_until([&] { return simulator.got("set /controls/switches/master-bat 0"); }));
}

TEST_F(BridgeLink, FaultyDatagramsAreCountedAndTheGoodOnesStillFly) {
    simulator.send(std::string(20000, 'x'), link->datagram_port());
    simulator.send(std::string("\x16\x03\x01\x00", 4), link->datagram_port());
    simulator.send("E1 RPM=fast,Roll=7", link->datagram_port());
    ASSERT_TRUE(fly_until([&] { return link->counts().datagrams >= 3 && link->streaming(); }, false));
    EXPECT_EQ(link->counts().oversized, 1u);
    EXPECT_EQ(link->counts().foreign, 1u);
    EXPECT_EQ(link->counts().malformed, 1u);
    EXPECT_NEAR(*flight::PanelReader(panel).read().roll, 7.0, 0.5);
    ASSERT_TRUE(fly_until([&] { return std::fabs(*flight::PanelReader(panel).read().roll - 12.0) < 0.5; }));
    EXPECT_NE(link->summary().find("1 oversized, 1 foreign, 1 with values left out"), std::string::npos) << link->summary();
}

TEST(BridgeSockets, APortInUseIsRefusedWithItsNumber) {
    flight::AircraftPanel panel;
    bridge::BridgeOptions options;
    bridge::SimulatorBridge first(panel, bridge::BridgeMap::parse("read rpm = RPM\n", "t"), options);
    options.datagram_port = first.datagram_port();
    flight::AircraftPanel other;
    try {
        bridge::SimulatorBridge second(other, bridge::BridgeMap::parse("read rpm = RPM\n", "t"), options);
        ADD_FAILURE() << "a second bridge took the same port";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1 port " + std::to_string(options.datagram_port)), std::string::npos)
            << e.what();
    }
}

}  // namespace
