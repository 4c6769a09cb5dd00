// The settings store's file: any text is a store or an error naming its
// line, and a store read from text is written back as text that reads as
// the same store.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    registry_file::Store store;
    registry_file::ParseError error{};
    if (!registry_file::parse(text, store, error)) {
        if (error.line < 0 || error.what.empty()) abort();
        return 0;
    }
    const std::string written = registry_file::format(store);
    registry_file::Store again;
    if (!registry_file::parse(written, again, error)) abort();
    if (!(again == store)) abort();
    if (registry_file::format(again) != written) abort();
    return 0;
}
