// Reads a built .gau file's records by their offsets: what the simulator's
// panel system finds behind the exports ImportTable and Linkage.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "pe_image.h"

namespace gau {

// The .gau files of the build tree, or those of WEXA_GAU_DIR when it is set
// (a release's files, unpacked from its zip, are checked that way).
inline std::string gau_dir() {
    const char* dir = std::getenv("WEXA_GAU_DIR");
    return dir != nullptr && *dir != '\0' ? dir : WEXA_DIST_DIR;
}
inline std::string dist_path(const std::string& module) { return gau_dir() + "/" + module + ".gau"; }

struct Header {
    uint32_t va;
    uint32_t version;
    std::string gauge_name;
    uint32_t element_list;
    uint32_t routines[7];  // query, install, initialize, update, generate, draw, kill
    uint32_t reserved;
    uint32_t default_size;
    uint32_t tail[10];
};

class Module {
public:
    explicit Module(const std::string& module) : image(dist_path(module)) {}

    pe::Image image;

    uint32_t word(uint32_t va, uint32_t offset = 0) const { return image.u32_va(va + offset); }
    int32_t signed_word(uint32_t va, uint32_t offset) const { return static_cast<int32_t>(word(va, offset)); }
    double number(uint32_t va, uint32_t offset) const { return image.f64_va(va + offset); }

    uint32_t import_table() const { return *image.export_va("ImportTable"); }
    uint32_t linkage() const { return *image.export_va("Linkage"); }

    Header header() const {
        Header h{};
        h.va = word(linkage(), 0x18);
        h.version = word(h.va, 0x00);
        h.gauge_name = image.string_va(word(h.va, 0x04));
        h.element_list = word(h.va, 0x08);
        for (int i = 0; i < 7; ++i) h.routines[i] = word(h.va, 0x0C + 4 * i);
        h.reserved = word(h.va, 0x28);
        h.default_size = word(h.va, 0x2C);
        for (int i = 0; i < 10; ++i) h.tail[i] = word(h.va, 0x30 + 4 * i);
        return h;
    }

    // A null-terminated list of element pointers.
    std::vector<uint32_t> pointer_list(uint32_t va) const {
        std::vector<uint32_t> out;
        for (uint32_t p = word(va); p != 0 && out.size() < 64; p = word(va, 4 * static_cast<uint32_t>(out.size()))) {
            out.push_back(p);
        }
        return out;
    }
    uint32_t background() const { return pointer_list(header().element_list).at(0); }
    std::vector<uint32_t> children(uint32_t element) const {
        const uint32_t list = word(element, 0x28);
        return list ? pointer_list(list) : std::vector<uint32_t>{};
    }
};

// The DLLs every Windows installation has; a gauge may import only these.
inline bool is_system_dll(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::set<std::string> system = {"kernel32.dll", "user32.dll", "msvcrt.dll", "advapi32.dll",
                                                 "dsound.dll", "gdi32.dll"};
    return system.count(name) == 1;
}

}  // namespace gau
