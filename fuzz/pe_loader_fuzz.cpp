// Fuzz target: the PE loader's reading and laying out of a .gau file, on any
// bytes at all. A file may be refused (pe::LoadError), never read outside
// its bytes or its image, never crash the host.
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Ihost/include \
//       fuzz/pe_loader_fuzz.cpp host/src/pe_image.cpp -o pe_loader_fuzz
//   ./pe_loader_fuzz -max_len=200000 <corpus dir> dist/gauges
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
