// Where the bench works: the state directory, and the options that name it.
//
// The state directory belongs to one bench at a time. The bench holds a lock
// on it for the whole run (a second bench is told who holds it), checks at
// start that it can write there, and clears temporary files a killed bench
// left behind: under the lock nobody else can be writing them.
#include <CLI/CLI.hpp>

#include <cstring>
#include <iostream>
#include <regex>

#include "bench.h"
#include "flight/gauges.h"
#include "host/module_image.h"
#include "platform/native.h"
#include "state_directory_system.h"

namespace bench {

namespace {

// The state files the gauges keep, and what is lost when one cannot be written.
struct StateFile {
    const char* name;
    const char* holds;
};
constexpr StateFile kStateFiles[] = {
    {"registry.reg", "the radios' settings store"},
    {flight::kHourMeterFile, "the engine hour meter's reading"},
};

// Only names the bench itself gives its temporary files, matched whole: a
// file of the user's that merely looks temporary ("report.tmp.docx",
// "thesis.tmp") is never touched. They are: the store's new file
// "registry.reg.tmp-<letters and digits>", the hour meter's new file as the
// system names it ("KAL<up to four hex digits>.TMP"), the fixed and numbered
// names of earlier saves ("KALVODER.TMP", "KALVODER.DAT.tmp.<n>.<n>") and
// the bench's write probe "wexa-bench.probe-<letters and digits>".
bool is_temporary_name(const std::string& name) {
    static const std::regex kBenchTemporary(
        R"(registry\.reg\.tmp-[A-Za-z0-9]{1,32}|KAL[0-9A-F]{1,4}\.TMP|KALVODER\.TMP|KALVODER\.DAT\.tmp\.[0-9]{1,10}\.[0-9]{1,10}|wexa-bench\.probe-[A-Za-z0-9]{1,32})");
    return std::regex_match(name, kBenchTemporary);
}

void remove_stray_temporary_files(const std::filesystem::path& dir, std::ostream& out) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (!is_temporary_name(name) || !entry.is_regular_file(ec)) continue;
        if (std::filesystem::remove(entry.path(), ec)) {
            out << "state directory: removed " << name << ", left by a bench that was stopped while saving\n";
        }
    }
}

}  // namespace

void add_panel_options(CLI::App& command, PanelOptions& options) {
    options.gauges = default_gauge_directory();
    options.state_dir = default_state_directory();
    command.add_option("--gauges", options.gauges, "Directory of the gauge modules")->capture_default_str();
    command.add_option("--gau", options.shipped,
                       "Fly the shipped .gau files of this directory (the 32-bit bench, build/i386/bin/wexa-bench)");
    command.add_option("--state-dir", options.state_dir,
                       "What a flight keeps for the next one: the radios' settings store, the hour meter's file")
        ->capture_default_str();
    command.add_option("--panel", options.panel_file, "Panel file: which gauges stand where");
}

void make_absolute(PanelOptions& options) {
    std::error_code ec;
    for (auto* path : {&options.gauges, &options.shipped, &options.state_dir, &options.panel_file}) {
        if (!path->empty()) *path = std::filesystem::absolute(*path, ec);
    }
}

bool choose_gauges(PanelOptions& options, std::ostream& errors) {
    if (options.shipped.empty()) return true;
    if (!host::can_run_pe_modules()) {
        errors << "wexa-bench: this bench flies the native modules; the shipped .gau files fly on the 32-bit bench"
                  " (cmake --preset i386 && cmake --build --preset i386; run build/i386/bin/wexa-bench under"
                  " qemu-i386)\n";
        return false;
    }
    options.gauges = options.shipped;
    return true;
}

bool enter_state_directory(const std::filesystem::path& state_dir, std::ostream& out, std::ostream& errors) {
    static bool entered = false;
    if (entered) {
        errors << "wexa-bench: the state directory is already entered\n";
        return false;
    }
    std::error_code ec;
    if (std::filesystem::exists(state_dir, ec) && !std::filesystem::is_directory(state_dir, ec)) {
        errors << "wexa-bench: the state directory " << state_dir << " is not a directory\n";
        return false;
    }
    std::filesystem::create_directories(state_dir, ec);
    if (ec) {
        errors << "wexa-bench: cannot create the state directory " << state_dir << ": " << ec.message() << "\n";
        return false;
    }
    if (!owned_by_user(state_dir, errors)) return false;
    if (!take_lock(state_dir, errors)) return false;
    entered = true;
    if (std::string why; !can_write_in(state_dir, why)) {
        errors << "wexa-bench: cannot write in the state directory " << state_dir.string() << " (" << why
               << "): the flight's state would be lost; free some space, make it writable, or give another "
                  "--state-dir\n";
        return false;
    }
    for (const auto& file : kStateFiles) {
        const auto path = state_dir / file.name;
        if (!std::filesystem::exists(path, ec)) continue;
        if (!std::filesystem::is_regular_file(path, ec)) {
            errors << "wexa-bench: " << path.string() << " is not a file, so " << file.holds
                   << " cannot be kept; move it away\n";
            return false;
        }
        if (std::string why; !can_read_and_write(path, why)) {
            errors << "wexa-bench: " << path.string() << " cannot be read and written (" << why << "), so "
                   << file.holds << " cannot be kept; give it back to whoever runs the bench\n";
            return false;
        }
    }
    remove_stray_temporary_files(state_dir, out);
    std::filesystem::current_path(state_dir, ec);
    if (ec) {
        errors << "wexa-bench: cannot work in " << state_dir << ": " << ec.message() << "\n";
        return false;
    }
    platform_set_state_directory(state_dir.string().c_str());
    platform_load_state();
    out << "state directory: " << state_dir.string() << "\n";
    return true;
}

size_t report_state_faults(std::ostream& out, std::ostream& errors) {
    platform_save_state();  // what the platform keeps elsewhere, into the state directory first
    static uint64_t reported = 0;
    size_t fresh = 0;
    for (; reported < platform_state_fault_count(); ++reported, ++fresh) {
        const char* message = platform_state_fault(reported);
        out.flush();
        errors << "wexa-bench: state: " << (message ? message : "?") << "\n";
    }
    return fresh;
}

size_t state_faults_so_far() { return static_cast<size_t>(platform_state_fault_count()); }

int exit_code_after_state_faults(int exit_code, std::ostream& out, std::ostream& errors) {
    report_state_faults(out, errors);
    return exit_code == 0 && state_faults_so_far() > 0 ? kStateLostExitCode : exit_code;
}

}  // namespace bench
