/*
 * Loads and saves one fixed-size record as a registry value, opening and closing the key around
 * each operation. Loading creates the key if needed and always leaves the record filled, from the
 * registry or from the defaults. Saving only opens an existing key, so it relies on an earlier
 * load having created it. Both go through the shared hSettingsKey, so they must not overlap.
 */
#include "radio/settings.h"

#include <cstring>

HKEY hSettingsKey = nullptr;

namespace {

// MessageBoxA returns only once the user closes the box, so a failed open holds up the caller
// until then.
void show_settings_error(const char* text) { MessageBoxA(nullptr, text, kSettingsErrorCaption, MB_OK); }

}  // namespace

HKEY settings_open_create() {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKeyName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        show_settings_error(kSettingsCreateError);
        return nullptr;
    }
    return key;
}

HKEY settings_open_write() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKeyName, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        show_settings_error(kSettingsWriteError);
        return nullptr;
    }
    return key;
}

bool settings_read(HKEY key, const char* value_name, void* record, DWORD size) {
    DWORD type = 0;
    DWORD stored = 0;
    // With no buffer given, this call only fetches the value's size.
    if (RegQueryValueExA(key, value_name, nullptr, &type, nullptr, &stored) != ERROR_SUCCESS) return false;
    // The value's type is not looked at: whatever it is, its bytes are the record.
    if (stored != size) return false;
    // Goes in as the buffer's capacity and comes back as the bytes copied. A value that grew since
    // the size query makes the call fail; one that shrank is caught by the last comparison.
    DWORD read = size;
    if (RegQueryValueExA(key, value_name, nullptr, &type, static_cast<LPBYTE>(record), &read) != ERROR_SUCCESS) {
        return false;
    }
    return read == size;
}

void settings_write(HKEY key, const char* value_name, const void* data, DWORD size) {
    RegSetValueExA(key, value_name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

void settings_close(HKEY key) { RegCloseKey(key); }

void settings_load(const char* value_name, void* record, const void* defaults, DWORD size) {
    hSettingsKey = settings_open_create();
    bool loaded = false;
    if (hSettingsKey != nullptr) loaded = settings_read(hSettingsKey, value_name, record, size);
    // A failed read may have left part of a value behind: start clean.
    if (!loaded) std::memcpy(record, defaults, size);
    if (hSettingsKey != nullptr) {
        settings_close(hSettingsKey);
        hSettingsKey = nullptr;
    }
}

void settings_save(const char* value_name, const void* record, DWORD size) {
    hSettingsKey = settings_open_write();
    if (hSettingsKey == nullptr) return;
    settings_write(hSettingsKey, value_name, record, size);
    settings_close(hSettingsKey);
    hSettingsKey = nullptr;
}
