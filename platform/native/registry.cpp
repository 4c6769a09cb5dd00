// The current user's registry for a bench: keys and values kept in a REGEDIT4
// text file in the state directory (see platform/registry_control.h).
//
// Every call reads the store file afresh and every change writes it at once,
// so the file is always what a flight has set, and several hosts in one
// process (a test's restart of the bench) see one registry.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/registry_control.h"
#include "platform/win32.h"

// An open key: where it is and what it was opened for.
struct platform_registry_key {
    std::string path;
    REGSAM access;
};

namespace {

constexpr LONG kErrorInvalidHandle = 6;
constexpr LONG kErrorWriteFault = 29;
constexpr LONG kErrorReadFault = 30;
constexpr LONG kErrorInvalidParameter = 87;
constexpr LONG kErrorNoAccess = 998;
constexpr LONG kErrorKeyDeleted = 1018;
constexpr DWORD kKeyQueryValue = 0x0001;
constexpr DWORD kCreatedNewKey = 1;
constexpr DWORD kOpenedExistingKey = 2;

constexpr const char* kStoreFileName = "registry.reg";
constexpr const char* kRootName = "HKEY_CURRENT_USER";

struct Value {
    std::string name;  // "" is the key's default value
    uint32_t type;
    std::vector<uint8_t> data;
};

struct Key {
    std::string path;  // below HKEY_CURRENT_USER, as first created
    std::vector<Value> values;
};

struct Store {
    std::vector<Key> keys;
    bool writable = true;  // false while a damaged store file could not be set aside
};

struct Denial {
    std::string path;
    uint32_t access;
};

std::mutex store_mutex;
std::vector<std::unique_ptr<platform_registry_key>> open_handles;
std::vector<Denial> denials;
bool fail_value_writes = false;
bool fail_data_reads = false;
std::string load_error;
std::string store_path_text;

bool same_name(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// "SOFTWARE\\WEXA\\" and "\\SOFTWARE\\WEXA" are the key "SOFTWARE\\WEXA".
std::string normal_path(const std::string& path) {
    size_t first = path.find_first_not_of('\\');
    if (first == std::string::npos) return "";
    size_t last = path.find_last_not_of('\\');
    return path.substr(first, last - first + 1);
}

std::string join(const std::string& parent, const char* sub) {
    const std::string child = normal_path(sub ? sub : "");
    if (parent.empty()) return child;
    if (child.empty()) return parent;
    return parent + "\\" + child;
}

bool is_within(const std::string& path, const std::string& ancestor) {
    if (ancestor.empty()) return true;
    if (path.size() < ancestor.size()) return false;
    if (strncasecmp(path.c_str(), ancestor.c_str(), ancestor.size()) != 0) return false;
    return path.size() == ancestor.size() || path[ancestor.size()] == '\\';
}

Key* find_key(Store& store, const std::string& path) {
    for (auto& key : store.keys) {
        if (same_name(key.path, path)) return &key;
    }
    return nullptr;
}

// A key exists when it was created or when a key below it was: Windows
// creates the whole path.
bool key_exists(const Store& store, const std::string& path) {
    for (const auto& key : store.keys) {
        if (is_within(key.path, path)) return true;
    }
    return path.empty();
}

Value* find_value(Key& key, const std::string& name) {
    for (auto& value : key.values) {
        if (same_name(value.name, name)) return &value;
    }
    return nullptr;
}

uint32_t denied_access(const std::string& path) {
    uint32_t denied = 0;
    for (const auto& d : denials) {
        if (same_name(d.path, path)) denied |= d.access;
    }
    return denied;
}

std::filesystem::path store_file() { return std::filesystem::path(platform_state_directory()) / kStoreFileName; }

// ---------------------------------------------------------------- the file

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Values as the registry editor exports them: binary as hex:, a four-byte
// DWORD as dword:, every other type as hex(<type>):, long lines wrapped.
std::string format_value(const Value& value) {
    std::string line = value.name.empty() ? "@=" : quoted(value.name) + "=";
    if (value.type == REG_DWORD && value.data.size() == 4) {
        char text[16];
        std::snprintf(text, sizeof text, "dword:%02x%02x%02x%02x", value.data[3], value.data[2], value.data[1],
                      value.data[0]);
        return line + text;
    }
    if (value.type == REG_BINARY) {
        line += "hex:";
    } else {
        char type[24];
        std::snprintf(type, sizeof type, "hex(%x):", value.type);
        line += type;
    }
    std::string out;
    for (size_t i = 0; i < value.data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", value.data[i]);
        line += byte;
        if (i + 1 < value.data.size()) {
            line += ",";
            if (line.size() > 76) {
                out += line + "\\\r\n";
                line = "  ";
            }
        }
    }
    return out + line;
}

std::string format_store(const Store& store) {
    std::string text = "REGEDIT4\r\n";
    for (const auto& key : store.keys) {
        text += "\r\n[" + std::string(kRootName) + (key.path.empty() ? "" : "\\" + key.path) + "]\r\n";
        for (const auto& value : key.values) text += format_value(value) + "\r\n";
    }
    return text + "\r\n";
}

struct ParseError {
    int line;
    std::string what;
};

// "00,08,..." with one or two hex digits a byte; nothing at all is no bytes.
bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& out) {
    std::string bytes;
    for (char c : text) {
        if (c != ' ' && c != '\t') bytes += c;
    }
    if (bytes.empty()) return true;
    std::istringstream in(bytes);
    std::string token;
    while (std::getline(in, token, ',')) {
        if (token.empty() || token.size() > 2) return false;
        for (char c : token) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    }
    return bytes.back() != ',';
}

// A quoted name at text[at]; leaves `at` after the closing quote.
bool parse_quoted(const std::string& text, size_t& at, std::string& out) {
    if (at >= text.size() || text[at] != '"') return false;
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 1 < text.size()) {
            out += text[++at];
        } else if (text[at] == '"') {
            ++at;
            return true;
        } else {
            out += text[at];
        }
    }
    return false;
}

bool parse_value(const std::string& line, Value& value, std::string& why) {
    size_t at = 0;
    if (line[0] == '@') {
        at = 1;
    } else if (!parse_quoted(line, at, value.name)) {
        why = "a value name is not closed by a quote";
        return false;
    }
    if (at >= line.size() || line[at] != '=') {
        why = "a value name is not followed by '='";
        return false;
    }
    const std::string data = line.substr(at + 1);
    if (data.rfind("hex:", 0) == 0) {
        value.type = REG_BINARY;
        if (!parse_hex_bytes(data.substr(4), value.data)) {
            why = "bad hex bytes";
            return false;
        }
    } else if (data.rfind("hex(", 0) == 0) {
        const size_t close = data.find("):");
        char* end = nullptr;
        const unsigned long type = close == std::string::npos ? 0 : std::strtoul(data.c_str() + 4, &end, 16);
        if (close == std::string::npos || end != data.c_str() + close || !parse_hex_bytes(data.substr(close + 2), value.data)) {
            why = "bad hex(<type>) value";
            return false;
        }
        value.type = static_cast<uint32_t>(type);
    } else if (data.rfind("dword:", 0) == 0) {
        const std::string digits = data.substr(6);
        char* end = nullptr;
        const unsigned long number = std::strtoul(digits.c_str(), &end, 16);
        if (digits.size() != 8 || *end != '\0') {
            why = "a dword needs eight hex digits";
            return false;
        }
        value.type = REG_DWORD;
        for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<uint8_t>(number >> (8 * i)));
    } else if (!data.empty() && data[0] == '"') {
        size_t start = 0;
        std::string text;
        if (!parse_quoted(data, start, text) || start != data.size()) {
            why = "a string value is not closed by a quote";
            return false;
        }
        value.type = REG_SZ;
        value.data.assign(text.begin(), text.end());
        value.data.push_back(0);
    } else {
        why = "unknown value data \"" + data + "\"";
        return false;
    }
    return true;
}

bool parse_store(const std::string& text, Store& store, ParseError& error) {
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    bool header_seen = false;
    Key* current = nullptr;
    while (std::getline(in, raw)) {
        ++number;
        const int line_number = number;
        auto strip = [](std::string& s) {
            while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
        };
        strip(raw);
        // A line ending in a backslash goes on in the next one.
        while (!raw.empty() && raw.back() == '\\') {
            raw.pop_back();
            std::string next;
            if (!std::getline(in, next)) break;
            ++number;
            strip(next);
            raw += next.substr(std::min(next.find_first_not_of(" \t"), next.size()));
        }
        const std::string line = raw.substr(std::min(raw.find_first_not_of(" \t"), raw.size()));
        if (line.empty() || line[0] == ';') continue;
        if (!header_seen) {
            if (line != "REGEDIT4") {
                error = {line_number, "the file does not start with REGEDIT4"};
                return false;
            }
            header_seen = true;
            continue;
        }
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3 || line[1] == '-') {
                error = {line_number, "bad key line " + line};
                return false;
            }
            const std::string full = line.substr(1, line.size() - 2);
            const size_t root_length = std::strlen(kRootName);
            if (strncasecmp(full.c_str(), kRootName, root_length) != 0 ||
                (full.size() > root_length && full[root_length] != '\\')) {
                error = {line_number, "only keys of HKEY_CURRENT_USER are kept, not " + full};
                return false;
            }
            const std::string path = normal_path(full.substr(root_length));
            current = find_key(store, path);
            if (current == nullptr) {
                store.keys.push_back(Key{path, {}});
                current = &store.keys.back();
            }
            continue;
        }
        if (current == nullptr) {
            error = {line_number, "a value stands before any key"};
            return false;
        }
        Value value{};
        std::string why;
        if (!parse_value(line, value, why)) {
            error = {line_number, why};
            return false;
        }
        if (Value* old = find_value(*current, value.name)) {
            *old = std::move(value);
        } else {
            current->values.push_back(std::move(value));
        }
    }
    if (!header_seen && !text.empty()) {
        error = {number, "the file does not start with REGEDIT4"};
        return false;
    }
    return true;
}

// A damaged store keeps its bytes: it is moved aside under a free name.
std::string set_aside(const std::filesystem::path& path) {
    for (int n = 1; n < 1000; ++n) {
        std::filesystem::path aside = path;
        aside += n == 1 ? ".damaged" : ".damaged-" + std::to_string(n);
        std::error_code ec;
        if (std::filesystem::exists(aside, ec)) continue;
        std::filesystem::rename(path, aside, ec);
        return ec ? std::string() : aside.string();
    }
    return "";
}

Store load_store() {
    Store store;
    const std::filesystem::path path = store_file();
    std::ifstream in(path, std::ios::binary);
    if (!in) return store;  // no store yet: an empty registry
    std::stringstream text;
    text << in.rdbuf();
    ParseError error{};
    if (parse_store(text.str(), store, error)) return store;

    store = Store{};
    const std::string aside = set_aside(path);
    load_error = "line " + std::to_string(error.line) + ": " + error.what;
    if (aside.empty()) {
        store.writable = false;
        std::fprintf(stderr, "registry: cannot read the store file %s (%s) nor set it aside; nothing will be saved\n",
                     path.c_str(), load_error.c_str());
    } else {
        std::fprintf(stderr, "registry: cannot read the store file %s (%s); kept it as %s, starting with an empty registry\n",
                     path.c_str(), load_error.c_str(), aside.c_str());
    }
    return store;
}

// Written to a temporary file first, so that a crash leaves the old store or
// the new one, never half of one.
bool save_store(const Store& store) {
    if (!store.writable) return false;
    const std::filesystem::path path = store_file();
    std::filesystem::path temporary = path;
    temporary += ".tmp-" + std::to_string(getpid());
    const std::string text = format_store(store);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

// ---------------------------------------------------------------- handles

platform_registry_key* find_handle(HKEY key) {
    for (auto& handle : open_handles) {
        if (handle.get() == key) return handle.get();
    }
    return nullptr;
}

bool resolve(HKEY key, std::string& path) {
    if (key == HKEY_CURRENT_USER) {
        path.clear();
        return true;
    }
    if (platform_registry_key* handle = find_handle(key)) {
        path = handle->path;
        return true;
    }
    return false;
}

HKEY new_handle(const std::string& path, REGSAM access) {
    open_handles.push_back(std::make_unique<platform_registry_key>(platform_registry_key{path, access}));
    return open_handles.back().get();
}
}  // namespace

// ---------------------------------------------------------------- Win32 calls

extern "C" LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR class_name, DWORD options,
                                REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
    (void)reserved;
    (void)class_name;
    (void)options;
    (void)security;
    if (result == nullptr) return kErrorInvalidParameter;
    std::lock_guard lock(store_mutex);
    std::string parent;
    if (!resolve(key, parent)) return kErrorInvalidHandle;
    const std::string path = join(parent, sub_key);
    if ((denied_access(path) & access) != 0) return ERROR_ACCESS_DENIED;
    Store store = load_store();
    const bool existed = key_exists(store, path);
    if (!existed) {
        store.keys.push_back(Key{path, {}});
        if (!save_store(store)) return kErrorWriteFault;
    }
    *result = new_handle(path, access);
    if (disposition != nullptr) *disposition = existed ? kOpenedExistingKey : kCreatedNewKey;
    return ERROR_SUCCESS;
}

extern "C" LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM access, PHKEY result) {
    (void)options;
    if (result == nullptr) return kErrorInvalidParameter;
    std::lock_guard lock(store_mutex);
    std::string parent;
    if (!resolve(key, parent)) return kErrorInvalidHandle;
    const std::string path = join(parent, sub_key);
    if (!key_exists(load_store(), path)) return ERROR_FILE_NOT_FOUND;
    if ((denied_access(path) & access) != 0) return ERROR_ACCESS_DENIED;
    *result = new_handle(path, access);
    return ERROR_SUCCESS;
}

extern "C" LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                 LPDWORD size) {
    (void)reserved;
    std::lock_guard lock(store_mutex);
    platform_registry_key* handle = find_handle(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if ((handle->access & kKeyQueryValue) == 0) return ERROR_ACCESS_DENIED;
    if (data != nullptr && size == nullptr) return kErrorInvalidParameter;
    Store store = load_store();
    if (!key_exists(store, handle->path)) return kErrorKeyDeleted;
    Key* stored = find_key(store, handle->path);
    Value* value = stored ? find_value(*stored, value_name ? value_name : "") : nullptr;
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    const DWORD length = static_cast<DWORD>(value->data.size());
    if (type != nullptr) *type = value->type;
    if (data != nullptr && fail_data_reads) return kErrorReadFault;
    if (data != nullptr && *size < length) {
        *size = length;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr && length > 0) std::memcpy(data, value->data.data(), length);
    if (size != nullptr) *size = length;
    return ERROR_SUCCESS;
}

extern "C" LONG WINAPI RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    (void)reserved;
    std::lock_guard lock(store_mutex);
    platform_registry_key* handle = find_handle(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if ((handle->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (data == nullptr && size > 0) return kErrorNoAccess;
    Store store = load_store();
    if (!key_exists(store, handle->path)) return kErrorKeyDeleted;
    if (fail_value_writes) return kErrorWriteFault;
    Key* stored = find_key(store, handle->path);
    if (stored == nullptr) {
        store.keys.push_back(Key{handle->path, {}});
        stored = &store.keys.back();
    }
    Value value{value_name ? value_name : "", type, std::vector<uint8_t>(data, data + size)};
    if (Value* old = find_value(*stored, value.name)) {
        old->type = value.type;
        old->data = std::move(value.data);
    } else {
        stored->values.push_back(std::move(value));
    }
    return save_store(store) ? ERROR_SUCCESS : kErrorWriteFault;
}

extern "C" LONG WINAPI RegCloseKey(HKEY key) {
    std::lock_guard lock(store_mutex);
    if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
    for (auto it = open_handles.begin(); it != open_handles.end(); ++it) {
        if (it->get() == key) {
            open_handles.erase(it);
            return ERROR_SUCCESS;
        }
    }
    return kErrorInvalidHandle;
}

// ---------------------------------------------------------------- control

extern "C" const char* platform_registry_store_path() {
    std::lock_guard lock(store_mutex);
    store_path_text = store_file().string();
    return store_path_text.c_str();
}

extern "C" bool platform_registry_delete_key(const char* key) {
    std::lock_guard lock(store_mutex);
    const std::string path = normal_path(key ? key : "");
    Store store = load_store();
    if (path.empty() || !key_exists(store, path)) return false;
    std::erase_if(store.keys, [&](const Key& k) { return is_within(k.path, path); });
    return save_store(store);
}

extern "C" bool platform_registry_key_exists(const char* key) {
    std::lock_guard lock(store_mutex);
    return key_exists(load_store(), normal_path(key ? key : ""));
}

extern "C" void platform_registry_deny_access(const char* key, uint32_t access) {
    std::lock_guard lock(store_mutex);
    denials.push_back(Denial{normal_path(key ? key : ""), access});
}

extern "C" void platform_registry_fail_value_writes(bool fail) {
    std::lock_guard lock(store_mutex);
    fail_value_writes = fail;
}

extern "C" void platform_registry_fail_data_reads(bool fail) {
    std::lock_guard lock(store_mutex);
    fail_data_reads = fail;
}

extern "C" void platform_registry_reset_controls() {
    std::lock_guard lock(store_mutex);
    denials.clear();
    fail_value_writes = false;
    fail_data_reads = false;
    load_error.clear();
}

extern "C" bool platform_registry_set_value(const char* key, const char* name, uint32_t type, const void* data,
                                            size_t size) {
    std::lock_guard lock(store_mutex);
    const std::string path = normal_path(key ? key : "");
    Store store = load_store();
    Key* stored = find_key(store, path);
    if (stored == nullptr) {
        store.keys.push_back(Key{path, {}});
        stored = &store.keys.back();
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    Value value{name ? name : "", type, std::vector<uint8_t>(bytes, bytes + (bytes ? size : 0))};
    if (Value* old = find_value(*stored, value.name)) {
        *old = std::move(value);
    } else {
        stored->values.push_back(std::move(value));
    }
    return save_store(store);
}

extern "C" bool platform_registry_get_value(const char* key, const char* name, uint32_t* type, void* data,
                                            size_t* size) {
    std::lock_guard lock(store_mutex);
    Store store = load_store();
    Key* stored = find_key(store, normal_path(key ? key : ""));
    Value* value = stored ? find_value(*stored, name ? name : "") : nullptr;
    if (value == nullptr) return false;
    if (type != nullptr) *type = value->type;
    if (size != nullptr) {
        if (data != nullptr) std::memcpy(data, value->data.data(), std::min(*size, value->data.size()));
        *size = value->data.size();
    }
    return true;
}

extern "C" size_t platform_registry_open_handles() {
    std::lock_guard lock(store_mutex);
    return open_handles.size();
}

extern "C" const char* platform_registry_load_error() {
    std::lock_guard lock(store_mutex);
    return load_error.c_str();
}
