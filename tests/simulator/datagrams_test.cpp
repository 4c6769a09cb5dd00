// The bridge file and the simulator's datagrams: the project's FlightGear
// file read whole, bad files refused by line, and datagrams recorded from
// FlightGear itself (flightgear-sample.txt: 1,201 of them, 60 s of a climbing
// right turn) read through it, with what goes wrong counted, never fatal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/bridge_map.h"
#include "bridge/datagrams.h"

namespace {

using bridge::BridgeMap;
using bridge::DatagramReader;
using bridge::Quantity;
using bridge::Reading;
using bridge::Verdict;

// Loads the FlightGear bridge file from the source path the build passes in as WEXA_SIMULATOR_DIR,
// so these tests check that file itself and an edit to it can fail them.
BridgeMap flightgear_map() {
    return BridgeMap::read_file((std::filesystem::path(WEXA_SIMULATOR_DIR) / "flightgear" / "c172p.bridge").string());
}

// The recorded datagrams, without their receive times.
std::vector<std::string> sample_datagrams() {
    std::ifstream in(std::filesystem::path(WEXA_REPLAY_DATA) / "flightgear-sample.txt");
    std::vector<std::string> datagrams;
    // Each recorded line is a receive time, a tab and the datagram. Where a line has no tab, find
    // gives npos, npos + 1 wraps to 0 and the whole line is kept.
    std::string line;
    while (std::getline(in, line)) datagrams.push_back(line.substr(line.find('\t') + 1));
    return datagrams;
}

TEST(BridgeFile, FlightGearsFileReadsAndSendsWhatThePanelNeeds) {
    const BridgeMap map = flightgear_map();
    EXPECT_EQ(map.on_connect, "data");
    // read is indexed by the quantity's integer value and holds the datagram name that feeds it.
    // The space inside "E1 RPM" belongs to the name.
    EXPECT_EQ(map.read[static_cast<int>(Quantity::Rpm)], "E1 RPM");
    // The c172p gives no fuel pressure: the file leaves it to the aircraft model.
    EXPECT_FALSE(map.reads(Quantity::FuelPressure));
    // These are checked in both directions: a value the panel sends must also be among those it
    // reads back.
    for (Quantity q : {Quantity::NavLights, Quantity::LandingLights, Quantity::Mixture, Quantity::CarbHeat, Quantity::Com1,
                       Quantity::Nav1, Quantity::Nav2, Quantity::Adf, Quantity::MasterBattery, Quantity::MasterAlternator}) {
        EXPECT_TRUE(map.sends(q)) << bridge::info(q).key;
        EXPECT_TRUE(map.reads(q)) << bridge::info(q).key << ": the panel must see the simulator's answer";
    }
    // The value replaces the placeholder in the send line, with digits that differ by quantity:
    // 121.525 keeps three decimals, a light's 1.0 becomes a bare 1, and a mixture of 0.5 becomes
    // 0.5000.
    EXPECT_EQ(map.command(Quantity::Com1, 121.525), "set /instrumentation/comm[0]/frequencies/selected-mhz 121.525");
    EXPECT_EQ(map.command(Quantity::NavLights, 1.0), "set /controls/lighting/nav-lights 1");
    EXPECT_EQ(map.command(Quantity::Adf, 1250.5), "set /instrumentation/adf[0]/frequencies/selected-khz 1250.5");
    EXPECT_EQ(map.command(Quantity::Mixture, 0.5), "set /controls/engines/current-engine/mixture 0.5000");
    // Asking for a quantity without a send line is no error; it gives an empty command.
    EXPECT_EQ(map.command(Quantity::Throttle, 0.5), "") << "the file sends no throttle";
}

TEST(BridgeFile, BadLinesAreRefusedWithTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"read rpm = E1 RPM\nfetch rpm = x\n", "sim.bridge:2: expected 'read"},
        {"read speed = IAS\n", "sim.bridge:1: unknown quantity 'speed'"},
        {"read rpm E1 RPM\n", "sim.bridge:1: no '='"},
        {"read rpm =  \n", "sim.bridge:1: nothing after '='"},
        {"send com1 = set /com 121.5\n", "sim.bridge:1: the line to send has no {value}"},
        {"read rpm = RPM,N1\n", "sim.bridge:1: a datagram name cannot hold"},
        {"connect data\n", "sim.bridge:1: expected 'connect = <line>'"},
    };
    for (const Case& c : cases) {
        try {
            BridgeMap::parse(c.text, "sim.bridge");
            // Reached only when parse returns normally, which means a bad line got through.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const bridge::BridgeMapError& e) {
            // The expected text need only occur somewhere in the message, so entries may stop
            // partway through it.
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    // A UTF-8 byte order mark, a comment line, a blank line and a trailing comment must all be
    // skipped. The name must come out as "RPM", without the two spaces before the #.
    const BridgeMap map = BridgeMap::parse("\xEF\xBB\xBF# a comment\n\nread rpm = RPM  # trailing\n", "sim.bridge");
    EXPECT_EQ(map.read[static_cast<int>(Quantity::Rpm)], "RPM");
}

TEST(RecordedDatagrams, EveryOneIsTakenAndTheUnreadNamesAreCountedOnce) {
    // One reader serves the whole recording, because it is the reader that remembers which unread
    // names were already told. A new one per datagram would tell them again each time.
    DatagramReader reader(flightgear_map());
    const auto datagrams = sample_datagrams();
    ASSERT_EQ(datagrams.size(), 1201u);
    std::vector<std::string> problems;
    Reading reading;
    for (const auto& d : datagrams) EXPECT_EQ(reader.read(d, reading, problems), Verdict::Taken) << d;
    const auto& counts = reader.counts();
    EXPECT_EQ(counts.taken, 1201u);
    EXPECT_EQ(counts.malformed + counts.foreign + counts.oversized, 0u);
    // HDG IAS AltInd AltMSL "E1 FPres" "E1 OilP" "E1 FFlow" COM2 BusVolts Amps
    // HobbsH HobbsS: told once each, not once a datagram.
    EXPECT_EQ(counts.unknown_names, 12u);
    // Equal to the count of unknown names, so nothing else in the recording was complained about.
    EXPECT_EQ(problems.size(), 12u);
    EXPECT_NE(problems[0].find("'HDG'"), std::string::npos) << problems[0];
}

// Values read off the sample at a few moments of the flight.
TEST(RecordedDatagrams, ValuesAreTheSimulatorsInTheBridgesUnits) {
    struct Check {
        size_t line;  // 1-based, as in the file
        Quantity quantity;
        double value;
    };
    const Check checks[] = {
        {1, Quantity::Rpm, 1715},        {1, Quantity::Pitch, 4.38},     {1, Quantity::Roll, 1.08},
        {1, Quantity::CarbHeat, 1.0},    {1, Quantity::Throttle, 0.75},  {1, Quantity::Com1, 118.3},
        {1, Quantity::Nav1, 112.0},      {1, Quantity::Nav2, 112.4},     {1, Quantity::Adf, 200},
        {1, Quantity::Clock, 7.78},      {1, Quantity::MasterAlternator, 1},
        {400, Quantity::Rpm, 2531},      {400, Quantity::Roll, 13.89},   {400, Quantity::CarbHeat, 0.0},
        {500, Quantity::NavLights, 1},   {500, Quantity::LandingLights, 0},
        {600, Quantity::Com1, 121.5},    {600, Quantity::Nav1, 113.9},
        {700, Quantity::LandingLights, 1}, {1201, Quantity::Roll, -3.22},
    };
    const auto datagrams = sample_datagrams();
    DatagramReader reader(flightgear_map());
    std::vector<std::string> problems;
    for (const Check& c : checks) {
        // A fresh reading for each check, so the value must come from that very datagram and
        // cannot be left over from an earlier one.
        Reading reading;
        ASSERT_EQ(reader.read(datagrams[c.line - 1], reading, problems), Verdict::Taken);
        // Must stop the test here, since the next line dereferences the optional.
        ASSERT_TRUE(reading[c.quantity].has_value()) << "line " << c.line << " " << bridge::info(c.quantity).key;
        EXPECT_NEAR(*reading[c.quantity], c.value, 1e-9) << "line " << c.line << " " << bridge::info(c.quantity).key;
    }
}

TEST(FaultyDatagrams, AreCountedAndToldAndTheGoodPairsStillCount) {
    struct Case {
        const char* what;
        std::string datagram;
        Verdict verdict;
        std::optional<double> rpm;  // what the reading holds after it
        const char* told;           // in the problems
    };
    // 12 bytes of a good pair plus 8192 of filler make 8204, over the limit. The good rpm in front
    // shows that an oversized datagram is dropped whole, not cut and read.
    const std::string oversized = "E1 RPM=2400," + std::string(DatagramReader::kMaxDatagram, 'x');
    // The verdict is for the datagram, the rpm for one pair: a bad value is left out while the
    // rest is still Taken. The binary case passes its length, 11 characters plus 3 bytes, because
    // a plain literal would end at the NUL. In the last case newlines separate pairs as commas do,
    // and the later 2350 replaces 2300.
    const Case cases[] = {
        {"oversized", oversized, Verdict::Oversized, std::nullopt, "more than 8192: dropped"},
        {"binary", std::string("E1 RPM=2400\0\x01\x02", 14), Verdict::Foreign, std::nullopt, "not text"},
        {"another program's traffic", "GET / HTTP/1.1\r\nHost: x\r\n", Verdict::Foreign, std::nullopt, "no name the bridge file reads"},
        {"only unread names", "HDG=80,IAS=70", Verdict::Foreign, std::nullopt, "no name the bridge file reads"},
        {"empty", "", Verdict::Foreign, std::nullopt, "no name"},
        {"not a number", "E1 RPM=fast,Pitch=3", Verdict::Taken, std::nullopt, "E1 RPM: 'fast' is not a number: left out"},
        {"out of range", "E1 RPM=99999,Pitch=3", Verdict::Taken, std::nullopt, "E1 RPM: '99999' is out of range (0 to 5000 rpm)"},
        {"not finite", "E1 RPM=nan,Pitch=3", Verdict::Taken, std::nullopt, "is not a number"},
        {"a pair without =", "E1 RPM=2400,Pitch", Verdict::Taken, 2400.0, "'Pitch' is not name=value"},
        {"two lines, padded", "E1 RPM = 2300 , Pitch=1\n E1 RPM=2350\n", Verdict::Taken, 2350.0, nullptr},
    };
    for (const Case& c : cases) {
        // Reader, reading and problems start anew for each case, so told names and rpm values
        // cannot carry over.
        DatagramReader reader(flightgear_map());
        Reading reading;
        std::vector<std::string> problems;
        EXPECT_EQ(reader.read(c.datagram, reading, problems), c.verdict) << c.what;
        EXPECT_EQ(reading[Quantity::Rpm], c.rpm) << c.what;
        if (c.told) {
            // (A datagram of unread names also tells each name, once.)
            ASSERT_FALSE(problems.empty()) << c.what;
            // The last problem is the one compared: "HDG=80,IAS=70" first tells its two names,
            // then that nothing in it is read.
            EXPECT_NE(problems.back().find(c.told), std::string::npos) << c.what << ": " << problems.back();
            EXPECT_LE(problems.back().size(), 200u) << c.what << ": a message stays short";
        } else {
            EXPECT_TRUE(problems.empty()) << c.what;
        }
    }
}

TEST(FaultyDatagrams, AFloodOfNewNamesIsRememberedOnlySoFar) {
    DatagramReader reader(flightgear_map());
    Reading reading;
    std::vector<std::string> problems;
    // Pitch=1 keeps every datagram Taken, while the number in the other name makes it new each
    // time: 1000 names against the limit.
    for (int i = 0; i < 1000; ++i) reader.read("Pitch=1,name" + std::to_string(i) + "=2", reading, problems);
    EXPECT_EQ(reader.counts().taken, 1000u);
    EXPECT_EQ(reader.counts().unknown_names, DatagramReader::kMaxUnknownNames);
    // Names past the limit are neither counted nor told, so the list of problems stops growing
    // too.
    EXPECT_EQ(problems.size(), DatagramReader::kMaxUnknownNames);
}

}  // namespace
