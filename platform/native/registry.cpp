// The current user's registry for a bench: keys and values kept in a REGEDIT4
// text file in the state directory (see platform/registry_control.h).
//
// Every call looks at the store file afresh and every change writes it at
// once, so the file is always what a flight has set, and several hosts in one
// process (a test's restart of the bench) see one registry. The file is
// parsed again only when its bytes have changed.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/registry_file.h"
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

using registry_file::Key;
using registry_file::ParseError;
using registry_file::Store;
using registry_file::Value;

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
std::string normal_path(const std::string& path) { return registry_file::key_path(path); }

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

// The store as its file holds it, kept parsed between calls: the file is read
// at every call, since another host or a test may have written it, but it is
// parsed again only when its bytes differ from what was last read or written.
struct ParsedStore {
    std::string path;
    std::string text;
    Store store;
    bool valid = false;
    bool writable = true;  // false while a store file we could not read stands in the way
};
ParsedStore parsed;
std::string last_fault;

void report_fault(const std::string& message) {
    if (message == last_fault) return;  // one report for a fault that repeats
    last_fault = message;
    platform_report_state_fault(message.c_str());
}

// The new file is made by this call alone: an existing file or a link under
// its name (someone else's, in a directory others can write in) is refused.
int system_open(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644); }
long system_write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int system_sync(int fd) { return ::fsync(fd); }
int system_close(int fd) { return ::close(fd); }
int system_rename(const char* from, const char* to) { return std::rename(from, to); }
const platform_registry_save_steps kSystemSaveSteps = {
    .open = system_open,
    .write = system_write,
    .sync = system_sync,
    .close = system_close,
    .rename = system_rename,
};
const platform_registry_save_steps* save_steps = &kSystemSaveSteps;

// False with errno set when the file cannot be read; ENOENT when it is not there.
bool read_whole(const std::filesystem::path& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

Store& load_store() {
    const std::filesystem::path path = store_file();
    std::string text;
    if (!read_whole(path, text)) {
        const int error = errno;
        parsed = ParsedStore{path.string(), "", Store{}, false, true};
        if (error == ENOENT) {
            parsed.valid = true;  // no store yet: an empty registry
            return parsed.store;
        }
        // A store that is there but cannot be read is someone's settings:
        // never written over, and read again at the next call.
        parsed.writable = false;
        load_error = std::strerror(error);
        report_fault(path.string() + ": cannot read the settings store: " + load_error + "; nothing will be saved");
        return parsed.store;
    }
    if (parsed.valid && parsed.path == path.string() && parsed.text == text) return parsed.store;

    parsed = ParsedStore{path.string(), text, Store{}, true, true};
    ParseError error{};
    if (registry_file::parse(text, parsed.store, error)) return parsed.store;

    parsed.store = Store{};
    const std::string aside = set_aside(path);
    load_error = "line " + std::to_string(error.line) + ": " + error.what;
    if (aside.empty()) {
        parsed.writable = false;
        report_fault(path.string() + ": cannot read the settings store (" + load_error +
                     ") nor set it aside; nothing will be saved");
    } else {
        parsed.text.clear();  // the file is gone; an empty registry takes its place
        report_fault(path.string() + ": cannot read the settings store (" + load_error + "); kept it as " + aside +
                     ", starting with an empty registry");
    }
    return parsed.store;
}

std::string random_suffix() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::random_device source;
    std::string suffix(12, 'x');
    for (char& c : suffix) c = kLetters[source() % (sizeof kLetters - 1)];
    return suffix;
}

// Written to a temporary file first, so that a crash leaves the old store or
// the new one, never half of one. A save that fails is reported, and the
// store is read again from its file at the next call.
bool save_store(const Store& store) {
    if (!parsed.writable) {
        parsed.valid = false;  // what the caller changed is not the file's
        return false;
    }
    const std::filesystem::path path = store_file();
    const std::string text = registry_file::format(store);
    const platform_registry_save_steps& steps = *save_steps;
    const char* failed = nullptr;
    int error = 0;
    // "registry.reg.tmp-<twelve random letters and digits>": a name nobody
    // can know beforehand, so nobody can have put a link there for us.
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = path;
        temporary += ".tmp-" + random_suffix();
        fd = steps.open(temporary.c_str());
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        failed = "cannot make its new file";
        error = errno;
    } else {
        if (steps.write(fd, text.data(), text.size()) != static_cast<long>(text.size())) {
            failed = "cannot write its new file";
            error = errno ? errno : ENOSPC;
        } else if (steps.sync(fd) != 0) {
            failed = "cannot write its new file to the disk";
            error = errno;
        }
        if (steps.close(fd) != 0 && failed == nullptr) {
            failed = "cannot write its new file";
            error = errno;
        }
        if (failed == nullptr && steps.rename(temporary.c_str(), path.c_str()) != 0) {
            failed = "cannot put its new file in place";
            error = errno;
        }
    }
    if (failed != nullptr) {
        if (fd >= 0) std::remove(temporary.c_str());
        parsed.valid = false;
        report_fault(path.string() + ": cannot save the settings store: " + failed + ": " + std::strerror(error));
        return false;
    }
    // The new name on the disk too, so that a power cut keeps the new store.
    const int directory = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    parsed.path = path.string();
    parsed.text = text;
    parsed.valid = true;
    last_fault.clear();
    return true;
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
    Store& store = load_store();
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
    Store& store = load_store();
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
    Store& store = load_store();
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
    Store& store = load_store();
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
    last_fault.clear();
}

extern "C" void platform_registry_set_save_steps(const platform_registry_save_steps* steps) {
    std::lock_guard lock(store_mutex);
    save_steps = steps ? steps : &kSystemSaveSteps;
}

extern "C" bool platform_registry_set_value(const char* key, const char* name, uint32_t type, const void* data,
                                            size_t size) {
    std::lock_guard lock(store_mutex);
    const std::string path = normal_path(key ? key : "");
    Store& store = load_store();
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
    Store& store = load_store();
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

// The stand-in reads its file when a key is first used and saves it at every
// change: the host has nothing to carry between the file and the registry.
extern "C" void platform_load_state() {}
extern "C" void platform_save_state() {}
