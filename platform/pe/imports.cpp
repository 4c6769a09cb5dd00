// The import table of the 32-bit host: which routine answers each name a
// loaded .gau file imports. DLL names compare without case, as on Windows.
#include <strings.h>

#include <cstring>

#include "pe_surface.h"
#include "platform/dsound.h"
#include "platform/pe_imports.h"
#include "platform/win32.h"

namespace {

struct Entry {
    const char* name;
    void* address;
};

template <size_t N>
void* find(const Entry (&table)[N], const char* name) {
    for (const auto& e : table) {
        if (std::strcmp(e.name, name) == 0) return e.address;
    }
    return nullptr;
}

#define ROUTINE(name) {#name, reinterpret_cast<void*>(name)}

// The gauges' own calls: the native stand-ins.
const Entry kernel32[] = {
    ROUTINE(FindResourceA), ROUTINE(LoadResource), ROUTINE(LockResource), ROUTINE(SizeofResource),
    ROUTINE(LocalAlloc),    ROUTINE(LocalFree),    ROUTINE(MoveFileExA),  ROUTINE(DeleteFileA),
    ROUTINE(GetTempFileNameA),
};
const Entry user32[] = {ROUTINE(MessageBoxA), ROUTINE(GetActiveWindow)};
const Entry advapi32[] = {
    ROUTINE(RegCreateKeyExA), ROUTINE(RegOpenKeyExA), ROUTINE(RegQueryValueExA),
    ROUTINE(RegSetValueExA),  ROUTINE(RegCloseKey),
};

// DirectSound's one exported routine the gauges use, by its ordinal.
constexpr uint32_t kDirectSoundCreateOrdinal = 1;

}  // namespace

extern "C" void* platform_pe_import(const char* dll, const char* name, uint32_t ordinal) {
    if (dll == nullptr) return nullptr;
    if (strcasecmp(dll, "DSOUND.dll") == 0) {
        const bool wanted = name ? std::strcmp(name, "DirectSoundCreate") == 0 : ordinal == kDirectSoundCreateOrdinal;
        return wanted ? reinterpret_cast<void*>(DirectSoundCreate) : nullptr;
    }
    if (name == nullptr) return nullptr;  // nothing else is provided by ordinal
    if (strcasecmp(dll, "KERNEL32.dll") == 0) {
        void* routine = find(kernel32, name);
        return routine ? routine : platform_pe_kernel32_start_up(name);
    }
    if (strcasecmp(dll, "USER32.dll") == 0) return find(user32, name);
    if (strcasecmp(dll, "ADVAPI32.dll") == 0) return find(advapi32, name);
    if (strcasecmp(dll, "msvcrt.dll") == 0) return platform_pe_msvcrt(name);
    return nullptr;
}
