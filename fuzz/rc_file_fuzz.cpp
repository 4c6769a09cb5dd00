// The resource embedder's .rc reading: any text is a list of resources or
// an error naming its line; a list read is written as a table.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rc_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<rcembed::Resource> resources;
    std::string error;
    if (!rcembed::parse_rc(text, resources, error)) {
        if (error.empty()) abort();
        return 0;
    }
    for (const auto& resource : resources) {
        if (resource.name.empty() && (resource.number == 0 || resource.number > 0xFFFF)) abort();
    }
    const std::string table = rcembed::table_source(resources, "fuzz.rc");
    if (table.empty()) abort();
    return 0;
}
