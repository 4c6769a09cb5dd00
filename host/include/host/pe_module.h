// A shipped .gau file loaded into the 32-bit host as Windows would load it:
// mapped where the system puts it when the file may move (relocated there),
// else at its preferred base when that is free, its
// imports bound to the platform's Win32 surface, each section given its page
// protection, its thread storage and callbacks set up, and its entry routine
// run with the process-attach reason. Destroying it runs the entry routine
// with the detach reason and unmaps it.
//
// The code of the file runs with %fs on a thread information block of its own
// (exception list, stack bounds, self pointer, thread storage array) and with
// the x87 unit at double precision, as every Windows thread starts.
//
// Only the 32-bit x86 build runs files; elsewhere load() says so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/module_image.h"
#include "platform/resources.h"

namespace host {

class PeModule {
public:
    // Loads the file; throws pe::LoadError saying what is wrong with it. The
    // file must name itself `dll_name` in its export directory.
    static std::shared_ptr<PeModule> load(const std::filesystem::path& path, const std::string& dll_name);
    ~PeModule();
    PeModule(const PeModule&) = delete;
    PeModule& operator=(const PeModule&) = delete;

    // The address of a named export, or null.
    void* export_address(const std::string& name) const;
    // The file's resources as the platform's resource calls serve them
    // (ended by an entry without data); valid while the module is loaded.
    const WEXA_RESOURCE* resource_table() const { return table_.data(); }
    uintptr_t base() const { return base_; }

    struct MappedImage;  // the file laid out in memory: sections, exports, resources, thread storage

private:
    PeModule() = default;
    std::unique_ptr<MappedImage> mapped_;
    uintptr_t base_ = 0;
    std::vector<WEXA_RESOURCE> table_;
};

}  // namespace host
