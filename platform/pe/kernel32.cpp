// What MinGW's DLL start-up code asks of KERNEL32 besides the gauges' own
// calls (those are the native stand-ins): critical sections, thread storage
// values, the last error, module lookups, Sleep, and the protection of the
// image's own pages, which its relocation pass changes and restores.
//
// The host drives every gauge from one thread, so a critical section has
// nobody to wait for: entering one only counts, leaving uncounts.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "pe_surface.h"
#include "platform/pe_imports.h"
#include "platform/win32.h"

namespace {

struct TrackedImage {
    uintptr_t base;
    uint32_t size;
    std::vector<uint32_t> protection;  // one entry a page
};

std::mutex images_mutex;
std::vector<TrackedImage>& images() {
    static std::vector<TrackedImage> all;
    return all;
}

constexpr uint32_t kPage = 4096;
constexpr uint32_t kMemCommit = 0x1000;
constexpr uint32_t kMemImage = 0x1000000;
constexpr DWORD kErrorInvalidAddress = 487;

DWORD last_error = 0;

TrackedImage* image_holding(uintptr_t address) {
    for (auto& image : images()) {
        if (address >= image.base && address - image.base < image.size) return &image;
    }
    return nullptr;
}

int posix_protection(uint32_t protection) {
    switch (protection) {
        case kPageNoAccess: return PROT_NONE;
        case kPageReadOnly: return PROT_READ;
        case kPageReadWrite: return PROT_READ | PROT_WRITE;
        case kPageExecute:
        case kPageExecuteRead: return PROT_READ | PROT_EXEC;
        case kPageExecuteReadWrite: return PROT_READ | PROT_WRITE | PROT_EXEC;
        default: return -1;
    }
}

// Windows' MEMORY_BASIC_INFORMATION on 32-bit x86.
struct MemoryInformation {
    uint32_t base_address;
    uint32_t allocation_base;
    uint32_t allocation_protect;
    uint32_t region_size;
    uint32_t state;
    uint32_t protect;
    uint32_t type;
};
static_assert(sizeof(MemoryInformation) == 28);

}  // namespace

extern "C" {

void platform_pe_track_image(void* base, uint32_t size) {
    std::lock_guard lock(images_mutex);
    images().push_back(TrackedImage{reinterpret_cast<uintptr_t>(base), size,
                                    std::vector<uint32_t>((size + kPage - 1) / kPage, kPageReadWrite)});
}

void platform_pe_forget_image(void* base) {
    std::lock_guard lock(images_mutex);
    std::erase_if(images(), [&](const TrackedImage& i) { return i.base == reinterpret_cast<uintptr_t>(base); });
}

int WINAPI VirtualProtect(void* address, uint32_t size, uint32_t protection, uint32_t* old) {
    std::lock_guard lock(images_mutex);
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    TrackedImage* image = image_holding(at);
    const int wanted = posix_protection(protection);
    if (image == nullptr || wanted < 0 || size == 0 || size > image->size - (at - image->base)) {
        last_error = kErrorInvalidAddress;
        return FALSE;
    }
    const uint32_t first = static_cast<uint32_t>((at - image->base) / kPage);
    const uint32_t last = static_cast<uint32_t>((at - image->base + size - 1) / kPage);
    if (mprotect(reinterpret_cast<void*>(image->base + uintptr_t(first) * kPage), uintptr_t(last - first + 1) * kPage,
                 wanted) != 0) {
        last_error = kErrorInvalidAddress;
        return FALSE;
    }
    if (old) *old = image->protection[first];
    for (uint32_t p = first; p <= last; ++p) image->protection[p] = protection;
    return TRUE;
}

}  // extern "C"

namespace {

// The run of pages from the one holding `address` that share its protection.
SIZE_T WINAPI VirtualQuery(const void* address, MemoryInformation* info, SIZE_T length) {
    std::lock_guard lock(images_mutex);
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    TrackedImage* image = image_holding(at);
    if (image == nullptr || info == nullptr || length < sizeof(MemoryInformation)) {
        last_error = kErrorInvalidAddress;
        return 0;
    }
    const uint32_t first = static_cast<uint32_t>((at - image->base) / kPage);
    uint32_t end = first;
    while (end < image->protection.size() && image->protection[end] == image->protection[first]) ++end;
    *info = MemoryInformation{static_cast<uint32_t>(image->base + uintptr_t(first) * kPage),
                              static_cast<uint32_t>(image->base),
                              kPageExecuteReadWrite,
                              (end - first) * kPage,
                              kMemCommit,
                              image->protection[first],
                              kMemImage};
    return sizeof(MemoryInformation);
}

void WINAPI InitializeCriticalSection(void* section) { std::memset(section, 0, 24); }
void WINAPI DeleteCriticalSection(void*) {}
void WINAPI EnterCriticalSection(void* section) { ++static_cast<int32_t*>(section)[2]; }
void WINAPI LeaveCriticalSection(void* section) { --static_cast<int32_t*>(section)[2]; }

// No thread-storage slot is ever allocated (TlsAlloc is not provided), so
// every slot reads empty.
LPVOID WINAPI TlsGetValue(DWORD) {
    last_error = 0;
    return nullptr;
}
DWORD WINAPI GetLastError(void) { return last_error; }

// The files look for a shared GCC runtime DLL and use it when present; there
// is none here, so they use the copy linked into them.
HMODULE WINAPI GetModuleHandleA(LPCSTR) {
    last_error = ERROR_FILE_NOT_FOUND;
    return nullptr;
}
HMODULE WINAPI LoadLibraryA(LPCSTR) {
    last_error = ERROR_FILE_NOT_FOUND;
    return nullptr;
}
BOOL WINAPI FreeLibrary(HMODULE) { return TRUE; }
void* WINAPI GetProcAddress(HMODULE, LPCSTR) {
    last_error = 127;  // ERROR_PROC_NOT_FOUND
    return nullptr;
}

// Flight time is the host's; nothing else runs while a gauge waits.
void WINAPI Sleep(DWORD) {}

}  // namespace

void* platform_pe_kernel32_start_up(const char* name) {
    struct Entry {
        const char* name;
        void* address;
    };
    static const Entry routines[] = {
        {"DeleteCriticalSection", reinterpret_cast<void*>(DeleteCriticalSection)},
        {"EnterCriticalSection", reinterpret_cast<void*>(EnterCriticalSection)},
        {"FreeLibrary", reinterpret_cast<void*>(FreeLibrary)},
        {"GetLastError", reinterpret_cast<void*>(GetLastError)},
        {"GetModuleHandleA", reinterpret_cast<void*>(GetModuleHandleA)},
        {"GetProcAddress", reinterpret_cast<void*>(GetProcAddress)},
        {"InitializeCriticalSection", reinterpret_cast<void*>(InitializeCriticalSection)},
        {"LeaveCriticalSection", reinterpret_cast<void*>(LeaveCriticalSection)},
        {"LoadLibraryA", reinterpret_cast<void*>(LoadLibraryA)},
        {"Sleep", reinterpret_cast<void*>(Sleep)},
        {"TlsGetValue", reinterpret_cast<void*>(TlsGetValue)},
        {"VirtualProtect", reinterpret_cast<void*>(VirtualProtect)},
        {"VirtualQuery", reinterpret_cast<void*>(VirtualQuery)},
    };
    for (const auto& r : routines) {
        if (std::strcmp(r.name, name) == 0) return r.address;
    }
    return nullptr;
}
