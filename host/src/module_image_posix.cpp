// Module files on Linux: a native module is a shared object, opened with
// dlopen; a shipped .gau file (a 32-bit Windows module) is mapped by our own
// PE loader, which only the 32-bit build can run. Either way the module's
// resources are handed to the platform stand-ins, which serve FindResourceA.
#include <dlfcn.h>

#include <fstream>

#include "host/host.h"
#include "host/module_image.h"
#include "host/pe_image.h"
#include "host/pe_module.h"
#include "platform/resources.h"

namespace host {

namespace {

// A Windows module starts with the DOS header's "MZ".
bool is_windows_module(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

// Registers the module's resource table with the stand-ins and forgets it
// when the image goes.
class RegisteredResources {
public:
    HINSTANCE handle(const std::string& module_name, const WEXA_RESOURCE* table) {
        if (handle_ == nullptr) handle_ = platform_register_module(module_name.c_str(), table);
        return handle_;
    }
    void forget() {
        if (handle_ != nullptr) platform_unregister_module(handle_);
        handle_ = nullptr;
    }
    ~RegisteredResources() { forget(); }

private:
    HINSTANCE handle_ = nullptr;
};

class SharedObject final : public ModuleImage {
public:
    explicit SharedObject(void* library) : library_(library) {}
    ~SharedObject() override {
        resources_.forget();
        dlclose(library_);
    }
    void* symbol(const char* name) const override { return dlsym(library_, name); }
    HINSTANCE resource_handle(const std::string& module_name) override {
        return resources_.handle(module_name, static_cast<const WEXA_RESOURCE*>(symbol(WEXA_RESOURCE_TABLE_SYMBOL)));
    }

private:
    void* library_;
    RegisteredResources resources_;
};

class ShippedFile final : public ModuleImage {
public:
    explicit ShippedFile(std::shared_ptr<PeModule> module) : module_(std::move(module)) {}
    void* symbol(const char* name) const override { return module_->export_address(name); }
    HINSTANCE resource_handle(const std::string& module_name) override {
        return resources_.handle(module_name, module_->resource_table());
    }

private:
    std::shared_ptr<PeModule> module_;  // detaches and unmaps the file when it goes
    RegisteredResources resources_;     // forgotten first: members go in reverse order
};

}  // namespace

std::unique_ptr<ModuleImage> load_module_image(const std::filesystem::path& canonical) {
    if (is_windows_module(canonical)) {
        try {
            return std::make_unique<ShippedFile>(PeModule::load(canonical, canonical.filename().string()));
        } catch (const pe::LoadError& e) {
            throw HostError(std::string(": ") + e.what());
        }
    }
    void* library = dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        throw HostError(std::string(" is not a gauge module this host can load: ") + (why ? why : "unknown reason"));
    }
    return std::make_unique<SharedObject>(library);
}

}  // namespace host
