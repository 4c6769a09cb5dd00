// The radios' settings store: each radio head keeps its standby frequencies
// as one binary value under the current user's key "SOFTWARE\WEXA", read at
// initialize and written at kill. A key that cannot be opened is reported in
// a message box captioned "WEXA Gauge Error"; the gauge goes on with its
// defaults (at load) or saves nothing (at kill).
#pragma once

#include <cstdint>

#include "platform/win32.h"

#pragma pack(push, 4)
// "WXRAD001", the NAV/COM head.
struct NAV_COM_SETTINGS {
    uint32_t nav_standby;  // host NAV code
    uint32_t com_standby;  // five-digit COM code, 1 kHz resolution
};
// "WXRAD101", the NAV/ADF head.
struct NAV_ADF_SETTINGS {
    uint32_t nav_standby;      // host NAV code
    uint32_t adf_standby;      // hundreds, tens, units of kHz
    uint32_t adf_standby_ext;  // thousands digit in group 2, tenths in group 0
};
#pragma pack(pop)
static_assert(sizeof(NAV_COM_SETTINGS) == 8);
static_assert(sizeof(NAV_ADF_SETTINGS) == 12);

inline constexpr const char* kSettingsKeyName = "SOFTWARE\\WEXA";
inline constexpr const char* kSettingsErrorCaption = "WEXA Gauge Error";
inline constexpr const char* kSettingsCreateError = "Open Registry Create";
inline constexpr const char* kSettingsWriteError = "Open Registry Write";

// The key opened by the last load or save, only between its open and close.
extern HKEY hSettingsKey;

// The key with full access, created when missing; null after the message.
HKEY settings_open_create();
// The existing key, for setting values only; null after the message.
HKEY settings_open_write();
// Reads the value into `record` when it holds exactly `size` bytes. A value
// of another size would be read past its end or cut short, so it is not
// used; neither is one whose data cannot be read after its size could.
// False, silently, when nothing was read.
bool settings_read(HKEY key, const char* value_name, void* record, DWORD size);
// Stores `size` bytes as a REG_BINARY value; a failure is not reported.
void settings_write(HKEY key, const char* value_name, const void* data, DWORD size);
void settings_close(HKEY key);

// The gauge's initialize step: the stored record, or the defaults. The record
// is the module's own storage, so a second initialize allocates nothing.
void settings_load(const char* value_name, void* record, const void* defaults, DWORD size);
// The gauge's kill step: the record is stored when the key can be opened.
void settings_save(const char* value_name, const void* record, DWORD size);
