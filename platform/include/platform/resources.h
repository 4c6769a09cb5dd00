// Module resources outside Windows.
//
// On Windows a gauge's bitmaps and wave images live in the DLL's resource
// section. A native module carries the same bytes in a table generated from
// its .rc file at build time (tools/rcembed), exported as `wexa_resources`.
// The host registers that table here when it loads the module and hands the
// gauge the returned handle as its `resource_file_handle`; FindResourceA and
// friends then look resources up in it, as Windows would in the DLL.
#pragma once

#include <cstdint>

#include "platform/win32.h"

#if !defined(_WIN32)

// Resource types as numbered by Windows.
inline constexpr uint32_t kResourceTypeBitmap = 2;
inline constexpr uint32_t kResourceTypeRcData = 10;

// One resource. A numbered resource has `name` null; a named one has `number`
// 0. Bitmaps hold what windres would store: the .bmp file without its 14-byte
// file header. A table ends with an entry whose `data` is null.
struct WEXA_RESOURCE {
    const char* name;
    uint32_t number;
    uint32_t type;
    const unsigned char* data;
    uint32_t size;
};

#define WEXA_RESOURCE_TABLE_SYMBOL "wexa_resources"

extern "C" {
// Makes a module's resources reachable under a new handle. `module_name` is
// kept for error messages (a copy is taken).
HINSTANCE platform_register_module(const char* module_name, const WEXA_RESOURCE* table);
// Forgets a handle; lookups through it fail afterwards.
void platform_unregister_module(HINSTANCE module);
// The name a handle was registered under, or "" for an unknown handle.
const char* platform_module_name(HINSTANCE module);
// Counts calls of FindResourceA, LoadResource and LockResource, so that tests
// and benchmarks can show that a hot path never touches resources.
uint64_t platform_resource_access_count();
}

#endif
