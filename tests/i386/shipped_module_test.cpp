// The 32-bit host loading the shipped .gau files: what each file gets from
// the loader (its resources through the resource calls, its sections' page
// protections, its PANELS pointer), how a damaged file is refused while the
// host flies on, and loading and unloading again and again.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "host/pe_image.h"
#include "host/pe_module.h"
#include "platform/native.h"
#include "platform/native_files.h"
#include "platform/pe_imports.h"
#include "platform/resources.h"
#include "gau_files/pe_image.h"

namespace {

// The build tree's .gau files, or a release's (WEXA_GAU_DIR).
std::filesystem::path dist() {
    const char* dir = std::getenv("WEXA_GAU_DIR");
    return dir != nullptr && *dir != '\0' ? dir : WEXA_DIST_DIR;
}

std::vector<std::filesystem::path> shipped_files() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dist())) {
        if (entry.path().extension() == ".gau") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Windows' MEMORY_BASIC_INFORMATION on 32-bit x86, and VirtualQuery as a
// loaded file reaches it.
struct MemoryInformation {
    uint32_t base_address, allocation_base, allocation_protect, region_size, state, protect, type;
};
using VirtualQueryRoutine = uint32_t(__attribute__((stdcall)) *)(const void*, MemoryInformation*, uint32_t);

TEST(ShippedFiles, EachGetsItsResourcesPanelsAndPageProtections) {
    const auto files = shipped_files();
    ASSERT_FALSE(files.empty()) << "no .gau files in " << dist() << " (build the win32 preset)";
    const auto query = reinterpret_cast<VirtualQueryRoutine>(platform_pe_import("KERNEL32.dll", "VirtualQuery", 0));
    ASSERT_NE(query, nullptr);
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        flight::AircraftPanel panel;
        host::ModuleFile& module = panel.load_module(path);
        EXPECT_EQ(module.import_table->table, host::panels_table());

        // Every resource of the file, as the byte reader finds it, comes back
        // through FindResourceA on the handle the gauge is given.
        const pe::Image reference(path.string());
        for (const auto& r : reference.resources()) {
            const bool numbered = r.name[0] == '#';
            LPCSTR name = numbered ? MAKEINTRESOURCEA(std::stoul(r.name.substr(1))) : r.name.c_str();
            LPCSTR type = MAKEINTRESOURCEA(std::stoul(r.type.substr(1)));
            HRSRC found = FindResourceA(module.resources, name, type);
            ASSERT_NE(found, nullptr) << r.type << " " << r.name;
            ASSERT_EQ(SizeofResource(module.resources, found), r.bytes.size());
            const void* bytes = LockResource(LoadResource(module.resources, found));
            EXPECT_EQ(std::memcmp(bytes, r.bytes.data(), r.bytes.size()), 0) << r.type << " " << r.name;
        }

        // Code runs but is not writable; read-only data stays read-only.
        const auto* base = static_cast<const uint8_t*>(module.image->symbol("ImportTable")) -
                           (*reference.export_va("ImportTable") - reference.image_base());
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (const auto& s : host::pe::read_headers(bytes.data(), bytes.size()).sections) {
            MemoryInformation info{};
            ASSERT_EQ(query(base + s.rva, &info, sizeof info), sizeof info) << s.name;
            const uint32_t expected = s.executable() ? (s.writable() ? kPageExecuteReadWrite : kPageExecuteRead)
                                                     : (s.writable() ? kPageReadWrite : kPageReadOnly);
            EXPECT_EQ(info.protect, expected) << s.name;
            EXPECT_EQ(info.base_address, reinterpret_cast<uintptr_t>(base + s.rva)) << s.name;
            EXPECT_EQ(info.allocation_base, reinterpret_cast<uintptr_t>(base)) << s.name;
        }
        panel.unload_all();
        MemoryInformation gone{};
        EXPECT_EQ(query(base, &gone, sizeof gone), 0u) << "the unloaded image is still described";
    }
}

// A damaged file among good ones: refused with what is wrong, and the others
// load, start and fly.
TEST(DamagedFile, IsRefusedWhileTheRestFlies) {
    const auto dir = std::filesystem::temp_directory_path() / ("wexa-i386-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ifstream in(dist() / "pellun.gau", std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    bytes.resize(bytes.size() / 2);
    std::ofstream(dir / "pellun.gau", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    flight::AircraftPanel panel{flight::PanelOptions{.aircraft_dynamics = false}};
    try {
        panel.add_gauge(dir / "pellun.gau");
        FAIL() << "a truncated file was loaded";
    } catch (const host::HostError& e) {
        EXPECT_NE(std::string(e.what()).find("pellun.gau: the file is truncated"), std::string::npos) << e.what();
    }
    host::Gauge& master = panel.add_gauge(dist() / "brannoc.gau");
    host::Gauge& lamp = panel.add_gauge(dist() / "finrow.gau");
    panel.start();
    panel.run(3);
    EXPECT_FALSE(master.failed);
    EXPECT_FALSE(lamp.failed);
    EXPECT_NE(panel.named_variable("gen_on"), nullptr);
    panel.unload_all();
    std::filesystem::remove_all(dir);
}

// Thread storage slots, the image's pages and the resource handles are given
// back at unload: a long session of loads and unloads never runs out.
TEST(ShippedFiles, LoadAndUnloadManyTimes) {
    for (int round = 0; round < 100; ++round) {
        flight::AircraftPanel panel;
        panel.add_gauge(dist() / "kalvoder.gau");
        panel.add_gauge(dist() / "morvane.gau");
        panel.start();
        panel.run(1);
        panel.unload_all();
    }
}

// The shipped hour meter on a data file it cannot read: it tells a missing
// file (which it makes) from one it may not or cannot read (which it keeps),
// through msvcrt's errno, and the fault is reported with the file and why.
TEST(ShippedHourMeter, KeepsARecordItCannotReadAndMakesAMissingFile) {
    const uint8_t stored[20] = {6, 0, 0, 0, 12, 0, 0, 0, 18, 0, 0, 0, 24, 0, 0, 0, 28, 2, 0, 0};
    struct Case {
        bool file_there;
        uint32_t calls;
        int error;
        const char* reason;  // in the reported fault; none when empty
        bool kept;           // the stored bytes are still there afterwards
    };
    const Case cases[] = {
        {false, 0, 0, "", false},
        {true, PLATFORM_FILE_OPEN_READ, EACCES, "Permission denied", true},
        {true, PLATFORM_FILE_OPEN_READ, EIO, "Input/output error", true},
        {true, PLATFORM_FILE_READ, EIO, "Input/output error", true},
    };
    const auto home = std::filesystem::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const auto dir = std::filesystem::temp_directory_path() / ("wexa-i386-hours-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        platform_set_state_directory(dir.c_str());
        if (c.file_there) std::ofstream("KALVODER.DAT", std::ios::binary).write(reinterpret_cast<const char*>(stored), 20);
        const uint64_t faults = platform_state_fault_count();
        if (c.calls) platform_files_fail("KALVODER.DAT", c.calls, c.error);
        {
            flight::AircraftPanel flight{flight::PanelOptions{.aircraft_dynamics = false}};
            host::Gauge& tachometer = flight.add_gauge(dist() / "kalvoder.gau");
            flight.start();
            flight.variables().set_number(host::kVarEngineState, 1);
            flight.run(18 * 30);
            flight.kill_all();
            EXPECT_FALSE(tachometer.failed);
        }
        platform_files_reset_faults();
        std::ifstream in("KALVODER.DAT", std::ios::binary);
        const std::vector<uint8_t> now{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(now.size(), 20u) << "the data file is there";
        EXPECT_EQ(now == std::vector<uint8_t>(stored, stored + 20), c.kept);
        std::string reported;
        for (uint64_t i = faults; i < platform_state_fault_count(); ++i) reported += platform_state_fault(i);
        if (c.reason[0]) {
            EXPECT_NE(reported.find("KALVODER.DAT"), std::string::npos) << reported;
            EXPECT_NE(reported.find(c.reason), std::string::npos) << reported;
        } else {
            EXPECT_EQ(reported, "");
        }
        std::filesystem::current_path(home);
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
