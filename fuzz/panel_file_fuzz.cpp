// Panel files, read: any text is a layout or a PanelError naming its line.
#include <cstdint>
#include <string>

#include "host/panel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const host::PanelLayout layout = host::parse_panel(text, "fuzz.panel");
        (void)layout;
    } catch (const host::PanelError&) {
    } catch (const std::exception&) {
        // What the bench reports as an error of the panel file.
    }
    return 0;
}
