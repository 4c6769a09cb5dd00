// The 32-bit host loading the shipped .gau files: what each file gets from
// the loader (its resources through the resource calls, its sections' page
// protections, its PANELS pointer), how a damaged file is refused while the
// host flies on, and loading and unloading again and again.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/host.h"
#include "host/pe_image.h"
#include "host/pe_module.h"
#include "platform/pe_imports.h"
#include "platform/resources.h"
#include "support/pe_image.h"

namespace {

std::filesystem::path dist() { return WEXA_DIST_DIR; }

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
        host::Host panel;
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
        const auto* base = static_cast<const uint8_t*>(module.windows_module->export_address("ImportTable")) -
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

    host::Host panel{host::HostOptions{.aircraft_dynamics = false}};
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
        host::Host panel;
        panel.add_gauge(dist() / "kalvoder.gau");
        panel.add_gauge(dist() / "morvane.gau");
        panel.start();
        panel.run(1);
        panel.unload_all();
    }
}

}  // namespace
