// The PE loader's reading and laying out of a .gau file, on any bytes at
// all: headers, sections, relocations for another base, imports bound with
// one the host lacks, exports, resources, thread storage. A file may be
// refused (pe::LoadError); it is never read outside its bytes or its image.
// The seed is a small DLL with exports, imports by name and by ordinal,
// resources and relocations; the shipped files in dist/gauges make good
// extra seeds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/pe_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace host::pe;
    try {
        const Headers headers = read_headers(data, size);
        std::vector<uint8_t> image(headers.image_size, 0);
        // Somewhere other than the preferred base, so the relocations run.
        const uint32_t base = headers.preferred_base ^ 0x10000000u;
        lay_out(headers, data, size, image.data(), base);
        const auto imports = read_imports(headers, image.data());
        bind_imports(imports, image.data(), headers.image_size,
                     [](const Import& i) -> std::optional<uint32_t> {
                         if (i.name == "Sleep") return std::nullopt;  // one import the host lacks
                         return 0x1000u + i.ordinal;
                     });
        read_exports(headers, image.data());
        read_resources(headers, image.data());
        read_thread_storage(headers, image.data(), base);
    } catch (const LoadError&) {
        // Refused with a reason: what a damaged file should get.
    }
    return 0;
}
