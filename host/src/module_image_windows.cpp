// Module files on Windows: every module, a shipped .gau file, is opened by
// the system's own loader. The gauge's resource handle is the module handle
// itself, so FindResourceA reads the file's resource section as it does in
// the simulator.
#include <cstring>
#include <string>

#include "host/host.h"
#include "host/module_image.h"

namespace host {

namespace {

std::string system_message(DWORD code) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

// The name the module gives itself in its export directory ("yorlen.gau"),
// read from the image the system mapped; "" when it has none.
std::string export_name(HMODULE module) {
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.VirtualAddress == 0 || entry.Size == 0) return "";
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    return exports->Name ? reinterpret_cast<const char*>(base + exports->Name) : "";
}

class LoadedLibrary final : public ModuleImage {
public:
    explicit LoadedLibrary(HMODULE module) : module_(module) {}
    ~LoadedLibrary() override { FreeLibrary(module_); }
    void* symbol(const char* name) const override { return reinterpret_cast<void*>(GetProcAddress(module_, name)); }
    HINSTANCE resource_handle(const std::string&) override { return module_; }

private:
    HMODULE module_;
};

}  // namespace

std::unique_ptr<ModuleImage> load_module_image(const std::filesystem::path& canonical) {
    // The full path, so that the system takes this very file and not one of
    // the same name it finds first.
    HMODULE module = LoadLibraryExW(canonical.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        throw HostError(" is not a gauge module Windows can load (" + system_message(GetLastError()) + ")");
    }
    auto image = std::make_unique<LoadedLibrary>(module);
    // A file renamed from another gauge would fly that gauge under a wrong
    // name; the simulator's panel files name gauges by file.
    const std::string named = export_name(module);
    const std::string file = canonical.filename().string();
    if (_stricmp(named.c_str(), file.c_str()) != 0) {
        throw HostError(": names itself \"" + named + "\" in its exports, not \"" + file + "\"");
    }
    return image;
}

bool can_run_pe_modules() { return true; }

}  // namespace host
