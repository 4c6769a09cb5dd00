// Stand-in for the Windows resource calls, over the tables that native
// modules carry (see platform/resources.h).
#include "platform/resources.h"

#include <strings.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct platform_module {
    std::string name;
    const WEXA_RESOURCE* table;
    bool registered;
};

namespace {

// Handles are never freed while the process lives, so a stale handle held by a
// gauge reads as "unregistered" instead of pointing into freed memory.
std::mutex registry_mutex;
std::vector<std::unique_ptr<platform_module>>& modules() {
    static std::vector<std::unique_ptr<platform_module>> all;
    return all;
}

std::atomic<uint64_t> resource_accesses{0};

bool is_registered(HMODULE module) {
    std::lock_guard lock(registry_mutex);
    for (const auto& m : modules()) {
        if (m.get() == module) return m->registered;
    }
    return false;
}

uint32_t type_number(LPCSTR type) {
    if (IS_INTRESOURCE(type)) return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(type));
    return 0;  // named types are not used by any gauge
}

bool name_matches(const WEXA_RESOURCE& entry, LPCSTR name) {
    if (IS_INTRESOURCE(name)) {
        return entry.name == nullptr && entry.number == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
    }
    // Windows stores resource names in upper case and compares without case.
    return entry.name != nullptr && strcasecmp(entry.name, name) == 0;
}

}  // namespace

extern "C" HINSTANCE platform_register_module(const char* module_name, const WEXA_RESOURCE* table) {
    std::lock_guard lock(registry_mutex);
    auto module = std::make_unique<platform_module>(platform_module{module_name ? module_name : "", table, true});
    HINSTANCE handle = module.get();
    modules().push_back(std::move(module));
    return handle;
}

extern "C" void platform_unregister_module(HINSTANCE module) {
    std::lock_guard lock(registry_mutex);
    for (auto& m : modules()) {
        if (m.get() == module) m->registered = false;
    }
}

extern "C" const char* platform_module_name(HINSTANCE module) {
    std::lock_guard lock(registry_mutex);
    for (const auto& m : modules()) {
        if (m.get() == module) return m->name.c_str();
    }
    return "";
}

extern "C" uint64_t platform_resource_access_count() { return resource_accesses.load(); }

extern "C" HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    ++resource_accesses;
    if (module == nullptr || name == nullptr || !is_registered(module) || module->table == nullptr) return nullptr;
    const uint32_t wanted_type = type_number(type);
    for (const WEXA_RESOURCE* entry = module->table; entry->data != nullptr; ++entry) {
        if (entry->type == wanted_type && name_matches(*entry, name)) {
            // The handle is the table entry itself; it lives as long as the module.
            return reinterpret_cast<HRSRC>(const_cast<WEXA_RESOURCE*>(entry));
        }
    }
    return nullptr;
}

extern "C" HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource) {
    ++resource_accesses;
    if (module == nullptr || resource == nullptr || !is_registered(module)) return nullptr;
    return reinterpret_cast<const WEXA_RESOURCE*>(resource)->data;
}

extern "C" LPVOID WINAPI LockResource(HGLOBAL loaded) {
    ++resource_accesses;
    return const_cast<void*>(loaded);
}

extern "C" DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource) {
    if (module == nullptr || resource == nullptr || !is_registered(module)) return 0;
    return reinterpret_cast<const WEXA_RESOURCE*>(resource)->size;
}
