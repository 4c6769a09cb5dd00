// The parts of the Win32 surface for loaded .gau files that only MinGW's
// start-up code uses; platform_pe_import() (imports.cpp) puts them together
// with the native stand-ins.
#pragma once

// A KERNEL32 routine of the start-up code, or null.
void* platform_pe_kernel32_start_up(const char* name);
// An msvcrt routine or data item, or null.
void* platform_pe_msvcrt(const char* name);
