// The part of the Win32 surface that the gauges and their libraries use.
//
// On Windows this is the system's own <windows.h>. Everywhere else the same
// names are declared here and served by our stand-ins in platform/native, so a
// gauge source compiles unchanged in every build. Only what the gauges call is
// declared; anything else is deliberately missing so that a new dependency on
// Win32 shows up as a compile error in the native build.
#pragma once

#if defined(_WIN32)

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#else

#include <cstddef>
#include <cstdint>

typedef int32_t BOOL;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef uint8_t BYTE;
typedef int32_t HRESULT;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef uintptr_t UINT_PTR;
typedef size_t SIZE_T;

// Handles are opaque pointers to the stand-ins' own objects.
typedef struct platform_module* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct platform_resource* HRSRC;
typedef const void* HGLOBAL;
typedef void* HLOCAL;
typedef struct platform_window* HWND;

#define WINAPI
#define CALLBACK
#define TRUE 1
#define FALSE 0

// Resource names: a small number stands for a numbered resource.
#define MAKEINTRESOURCEA(number) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<uint16_t>(number))))
#define IS_INTRESOURCE(name) ((reinterpret_cast<uintptr_t>(name) >> 16) == 0)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_RCDATA MAKEINTRESOURCEA(10)

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1

extern "C" {
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL loaded);
DWORD SizeofResource(HMODULE module, HRSRC resource);
}

#endif
