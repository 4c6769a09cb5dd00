// The radios' settings store on Windows: the state directory's registry.reg,
// carried into the system's registry for a flight and back out of it.
//
// The gauges write their settings under HKEY_CURRENT_USER, as in the
// simulator. So that a flight on the bench keeps to its state directory, and
// never touches the settings the simulator itself keeps for the same radios,
// the host makes a key of its own (Software\wexa-bench\sessions\<process>)
// stand in for HKEY_CURRENT_USER in this process (RegOverridePredefKey),
// fills it from registry.reg, and writes it back in the same REGEDIT4 text as
// the stand-ins elsewhere whenever it changed. The key is deleted when the
// process ends; keys left by a bench that was killed are deleted by the next.
//
// Only the gauges' own key goes back into the file: while HKEY_CURRENT_USER
// stands redirected, the system's components in the process write there too
// (Wine's sound driver keeps its devices under Software\Wine), and those
// keys are not the flight's. As on every Windows, HKEY_CURRENT_USER\Software
// exists before any gauge runs, so the gauges' "SOFTWARE\WEXA" is kept with
// the case Windows shows: Software\WEXA.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/registry_file.h"

namespace {

constexpr const char* kSessionsKey = "Software\\wexa-bench\\sessions";
constexpr const char* kStoreFileName = "registry.reg";
constexpr const char* kSoftwareKey = "Software";        // present in every user's registry
constexpr const char* kGaugesKey = "Software\\WEXA";  // where the gauges keep their settings

HKEY session = nullptr;       // stands in for HKEY_CURRENT_USER
std::string session_name;     // below kSessionsKey: the process number
std::string store_path;       // the state directory's registry.reg
std::string last_text;        // the store file's text as last read or written
bool store_writable = true;   // false when the file could not be read: never written over

std::string system_message(DWORD code) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

void report(const std::string& message) { platform_report_state_fault(message.c_str()); }

// Sessions of benches that are no longer running: a process number that no
// running process has.
void remove_abandoned_sessions(HKEY sessions) {
    std::vector<std::string> abandoned;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(sessions, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const DWORD process = std::strtoul(name, nullptr, 10);
        HANDLE running = process ? OpenProcess(SYNCHRONIZE, FALSE, process) : nullptr;
        if (running != nullptr) {
            CloseHandle(running);
            continue;
        }
        abandoned.emplace_back(name);
    }
    for (const auto& name : abandoned) RegDeleteTreeA(sessions, name.c_str());
}

void close_session() {
    if (session == nullptr) return;
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(session);
    session = nullptr;
    HKEY sessions = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSessionsKey, 0, KEY_ALL_ACCESS, &sessions) == ERROR_SUCCESS) {
        RegDeleteTreeA(sessions, session_name.c_str());
        RegCloseKey(sessions);
    }
}

bool read_file(const std::string& path, std::string& text, DWORD& error) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    text.clear();
    char buffer[4096];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0) text.append(buffer, got);
    if (!ok) error = GetLastError();
    CloseHandle(file);
    return ok;
}

// A store that cannot be read is set aside as registry.reg.damaged (or
// .damaged-2, ...), as the stand-ins do; "" when that failed.
std::string set_aside(const std::string& path) {
    for (int n = 1; n < 1000; ++n) {
        const std::string aside = path + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n));
        if (MoveFileExA(path.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return aside;
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) return "";
    }
    return "";
}

// The file's keys into the session key.
void load_store(const registry_file::Store& store) {
    for (const auto& key : store.keys) {
        HKEY made = nullptr;
        if (RegCreateKeyExA(session, key.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &made, nullptr) != ERROR_SUCCESS) {
            report(store_path + ": cannot load the settings store: key " + key.path + " cannot be made");
            continue;
        }
        for (const auto& value : key.values) {
            RegSetValueExA(made, value.name.c_str(), 0, value.type, value.data.data(),
                           static_cast<DWORD>(value.data.size()));
        }
        RegCloseKey(made);
    }
}

// A key and its subkeys as the store keeps them: every key that holds a
// value or has no subkey (the keys the gauges made), parents before
// children, values in the registry's order.
void read_keys(HKEY key, const std::string& path, registry_file::Store& store) {
    registry_file::Key here{path, {}};
    DWORD subkeys = 0, values = 0, longest_name = 0, longest_data = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, &longest_name,
                         &longest_data, nullptr, nullptr) != ERROR_SUCCESS) {
        return;
    }
    std::vector<char> name(longest_name + 2);
    std::vector<BYTE> data(longest_data + 1);
    for (DWORD i = 0; i < values; ++i) {
        DWORD name_length = static_cast<DWORD>(name.size());
        DWORD data_length = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (RegEnumValueA(key, i, name.data(), &name_length, nullptr, &type, data.data(), &data_length) !=
            ERROR_SUCCESS) {
            continue;
        }
        here.values.push_back({std::string(name.data(), name_length), type,
                               std::vector<uint8_t>(data.begin(), data.begin() + data_length)});
    }
    if (!here.values.empty() || subkeys == 0) store.keys.push_back(std::move(here));
    char child[256];
    for (DWORD i = 0; i < subkeys; ++i) {
        DWORD length = sizeof child;
        if (RegEnumKeyExA(key, i, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
        HKEY opened = nullptr;
        if (RegOpenKeyExA(key, child, 0, KEY_READ, &opened) != ERROR_SUCCESS) continue;
        read_keys(opened, path.empty() ? child : path + "\\" + child, store);
        RegCloseKey(opened);
    }
}

// Written to a temporary file first, then moved over the store, so that a
// crash leaves the old store or the new one, never half of one.
bool write_store(const std::string& text) {
    const std::string temporary = store_path + ".tmp-" + std::to_string(GetCurrentProcessId());
    const char* failed = nullptr;
    DWORD error = 0;
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failed = "cannot make its new file";
        error = GetLastError();
    } else {
        DWORD written = 0;
        if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written != text.size()) {
            failed = "cannot write its new file";
            error = GetLastError();
        } else if (!FlushFileBuffers(file)) {
            failed = "cannot write its new file to the disk";
            error = GetLastError();
        }
        CloseHandle(file);
        if (failed == nullptr &&
            !MoveFileExA(temporary.c_str(), store_path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            failed = "cannot put its new file in place";
            error = GetLastError();
        }
        if (failed != nullptr) DeleteFileA(temporary.c_str());
    }
    if (failed != nullptr) {
        report(store_path + ": cannot save the settings store: " + failed + ": " + system_message(error));
        return false;
    }
    return true;
}

}  // namespace

extern "C" void platform_load_state() {
    close_session();
    store_path = std::string(platform_state_directory()) + "\\" + kStoreFileName;
    last_text.clear();
    store_writable = true;

    HKEY sessions = nullptr;
    LONG result = RegCreateKeyExA(HKEY_CURRENT_USER, kSessionsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &sessions, nullptr);
    if (result != ERROR_SUCCESS) {
        report(store_path + ": cannot keep the settings store: the registry key HKEY_CURRENT_USER\\" + kSessionsKey +
               " cannot be made: " + system_message(static_cast<DWORD>(result)));
        return;
    }
    remove_abandoned_sessions(sessions);
    session_name = std::to_string(GetCurrentProcessId());
    RegDeleteTreeA(sessions, session_name.c_str());  // a session of a process of the same number, long gone
    result = RegCreateKeyExA(sessions, session_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                             nullptr, &session, nullptr);
    RegCloseKey(sessions);
    if (result != ERROR_SUCCESS) {
        session = nullptr;
        report(store_path + ": cannot keep the settings store: its registry key cannot be made: " +
               system_message(static_cast<DWORD>(result)));
        return;
    }
    HKEY software = nullptr;
    if (RegCreateKeyExA(session, kSoftwareKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &software, nullptr) == ERROR_SUCCESS) {
        RegCloseKey(software);
    }
    static bool cleanup_registered = false;
    if (!cleanup_registered) cleanup_registered = std::atexit(close_session) == 0;

    std::string text;
    DWORD error = 0;
    if (!read_file(store_path, text, error)) {
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            // Someone's settings: never written over.
            store_writable = false;
            report(store_path + ": cannot read the settings store: " + system_message(error) +
                   "; nothing will be saved");
        }
    } else {
        registry_file::Store store;
        registry_file::ParseError parse_error{};
        if (registry_file::parse(text, store, parse_error)) {
            load_store(store);
            last_text = text;
        } else {
            const std::string why = "line " + std::to_string(parse_error.line) + ": " + parse_error.what;
            const std::string aside = set_aside(store_path);
            if (aside.empty()) {
                store_writable = false;
                report(store_path + ": cannot read the settings store (" + why + ") nor set it aside; nothing will be saved");
            } else {
                report(store_path + ": cannot read the settings store (" + why + "); kept it as " + aside +
                       ", starting with an empty registry");
            }
        }
    }
    result = RegOverridePredefKey(HKEY_CURRENT_USER, session);
    if (result != ERROR_SUCCESS) {
        report(store_path + ": cannot keep the settings store: the registry cannot be redirected to it: " +
               system_message(static_cast<DWORD>(result)));
    }
}

extern "C" void platform_save_state() {
    if (session == nullptr || !store_writable) return;
    registry_file::Store store;
    HKEY gauges = nullptr;
    if (RegOpenKeyExA(session, kGaugesKey, 0, KEY_READ, &gauges) == ERROR_SUCCESS) {
        read_keys(gauges, kGaugesKey, store);
        RegCloseKey(gauges);
    }
    // No key yet and no file: nothing to keep, as with the stand-ins.
    if (store.keys.empty() && last_text.empty()) return;
    const std::string text = registry_file::format(store);
    if (text == last_text) return;
    if (write_store(text)) last_text = text;
}
