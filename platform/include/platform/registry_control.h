// Host- and test-side control of the native registry stand-in. Gauges never
// include this header; they use the Reg* calls of platform/win32.h.
//
// The stand-in keeps the current user's keys in one file in the state
// directory, "registry.reg", in the text form that Windows' registry editor
// exports (REGEDIT4; REG_BINARY values as hex: bytes), so a flight's settings
// can be read, diffed and imported on Windows. Every change is written at
// once, to a temporary file that then replaces the store. A store file that
// cannot be parsed is set aside as "registry.reg.damaged" (or .damaged-2, ...)
// and the registry starts empty; one that cannot be read at all is left where
// it is and nothing is saved over it. Either is reported, as is a save that
// fails, through platform_report_state_fault(). The file is parsed again only
// when its bytes change.
// Key paths below are relative to HKEY_CURRENT_USER ("SOFTWARE\\WEXA").
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(_WIN32)
extern "C" {
// The store file for the current state directory.
const char* platform_registry_store_path();

// Removes a key with its values and subkeys. Open handles to it then fail
// with ERROR_KEY_DELETED, as on Windows. False when there was no such key.
bool platform_registry_delete_key(const char* key);
bool platform_registry_key_exists(const char* key);

// Denies access rights (KEY_* bits) on a key, whether or not it exists yet: an
// open or create asking for any denied right fails with ERROR_ACCESS_DENIED.
// Denying KEY_CREATE_SUB_KEY makes the key unopenable with KEY_ALL_ACCESS but
// still openable for KEY_SET_VALUE; denying KEY_SET_VALUE blocks both.
void platform_registry_deny_access(const char* key, uint32_t access);
// Makes every RegSetValueExA fail (a store that cannot be written).
void platform_registry_fail_value_writes(bool fail);
// Makes every RegQueryValueExA that copies data fail, while asking for a
// value's size still works.
void platform_registry_fail_data_reads(bool fail);
// Lifts every denial and failure.
void platform_registry_reset_controls();

// The steps of a store save, each as the system call it stands for: making
// the temporary file (a descriptor, or -1 with errno), writing it, flushing
// it to the disk, closing it, and renaming it over the store. A test puts its
// own in between to fail or end the process at any step.
struct platform_registry_save_steps {
    int (*open)(const char* path);
    long (*write)(int fd, const void* data, size_t size);
    int (*sync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
};
// Null puts the system's steps back.
void platform_registry_set_save_steps(const platform_registry_save_steps* steps);

// Stores a value of any type and size, creating the key.
bool platform_registry_set_value(const char* key, const char* name, uint32_t type, const void* data, size_t size);
// Reads a value: its type and size, and up to *size bytes into data (data may
// be null). False when the key or value is missing.
bool platform_registry_get_value(const char* key, const char* name, uint32_t* type, void* data, size_t* size);

// Handles opened and not yet closed, so that tests can see a key is never
// held between a load and a save.
size_t platform_registry_open_handles();
// Why the last load of the store file failed, or "" when it did not.
const char* platform_registry_load_error();
}
#endif
