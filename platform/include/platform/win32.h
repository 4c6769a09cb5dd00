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

// The calling convention of the Windows API: on 32-bit x86 the callee pops
// its arguments (stdcall), so that loaded .gau files can call these stand-ins
// as they would call Windows; elsewhere there is only one convention.
#if defined(__i386__)
#define WINAPI __attribute__((stdcall))
#else
#define WINAPI
#endif
#define CALLBACK WINAPI
#define TRUE 1
#define FALSE 0

// Resource names: a small number stands for a numbered resource.
#define MAKEINTRESOURCEA(number) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<uint16_t>(number))))
#define IS_INTRESOURCE(name) ((reinterpret_cast<uintptr_t>(name) >> 16) == 0)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_RCDATA MAKEINTRESOURCEA(10)

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1

typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef struct platform_registry_key* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef struct platform_security_attributes* LPSECURITY_ATTRIBUTES;

// Local heap (the sound library's buffer sets).
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040

// Registry (the radios' settings store).
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define KEY_SET_VALUE 0x0002
#define KEY_ALL_ACCESS 0xF003F
#define REG_OPTION_NON_VOLATILE 0
#define REG_NONE 0
#define REG_SZ 1
#define REG_BINARY 3
#define REG_DWORD 4
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_MORE_DATA 234L

// Message boxes (the radios' settings store reports failures in one).
#define MB_OK 0x00000000
#define IDOK 1

// Files (the hour meter replaces its data file in one step, through a
// temporary file the system names).
#define MAX_PATH 260
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_WRITE_THROUGH 0x00000008

extern "C" {
HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
LPVOID WINAPI LockResource(HGLOBAL loaded);
DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL WINAPI LocalFree(HLOCAL memory);
HWND WINAPI GetActiveWindow(void);

LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR class_name, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM access, PHKEY result);
LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LONG WINAPI RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG WINAPI RegCloseKey(HKEY key);

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags);
BOOL WINAPI DeleteFileA(LPCSTR file);
UINT WINAPI GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR name);
}

#endif
