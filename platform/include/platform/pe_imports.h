// The Win32 surface a loaded .gau file imports, in the 32-bit build: the
// host's PE loader fills a file's import address table from here.
//
// KERNEL32, USER32, ADVAPI32 and DirectSound are the same stand-ins the
// native modules call (one registry store, one sound system, one heap of
// message boxes for the whole process), declared stdcall as Windows has them.
// The rest is what MinGW's start-up code in each file asks of KERNEL32 and
// msvcrt: critical sections, page protection of the file's own image,
// constructor tables, a few C library routines, and stderr for its error
// messages. Gauges never include this header.
#pragma once

#include <cstdint>

#if defined(__i386__) && !defined(_WIN32)
extern "C" {
// The address of an import, or null when this platform does not provide it.
// `name` is null for an import by ordinal.
void* platform_pe_import(const char* dll, const char* name, uint32_t ordinal);

// A loaded image whose pages VirtualQuery describes and VirtualProtect
// changes; every page starts read-write. `base` and `size` are page-aligned.
void platform_pe_track_image(void* base, uint32_t size);
void platform_pe_forget_image(void* base);

// Windows' page protections (PAGE_READONLY, ...) as the loader sets them.
enum : uint32_t {
    kPageNoAccess = 0x01,
    kPageReadOnly = 0x02,
    kPageReadWrite = 0x04,
    kPageExecute = 0x10,
    kPageExecuteRead = 0x20,
    kPageExecuteReadWrite = 0x40,
};
int __attribute__((stdcall)) VirtualProtect(void* address, uint32_t size, uint32_t protection, uint32_t* old);
}
#endif
