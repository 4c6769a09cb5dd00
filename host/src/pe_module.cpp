#include "host/pe_module.h"

#include <fstream>
#include <iterator>
#include <strings.h>

#include "host/pe_image.h"

#if defined(__i386__)

#include <asm/ldt.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ucontext.h>

#include "platform/pe_imports.h"

namespace host {

namespace {

constexpr uint32_t kPage = 4096;
constexpr uint32_t kProcessDetach = 0;
constexpr uint32_t kProcessAttach = 1;
constexpr uint32_t kThreadStorageSlots = 64;

using EntryRoutine = int(__attribute__((stdcall)) *)(uint32_t instance, uint32_t reason, void* reserved);
using StorageCallback = void(__attribute__((stdcall)) *)(uint32_t instance, uint32_t reason, void* reserved);

// The thread information block %fs points at while module code runs, laid
// out as on 32-bit Windows; a second page holds the process block and the
// thread storage array.
struct ThreadEnvironment {
    uint32_t exception_list;     // 0x00: none (end of chain)
    uint32_t stack_base;         // 0x04
    uint32_t stack_limit;        // 0x08
    uint32_t unused_0c[3];
    uint32_t self;               // 0x18
    uint32_t environment;        // 0x1C
    uint32_t process_id;         // 0x20
    uint32_t thread_id;          // 0x24
    uint32_t rpc_handle;         // 0x28
    uint32_t storage_array;      // 0x2C
    uint32_t process_block;      // 0x30
    uint32_t last_error;         // 0x34
};
static_assert(offsetof(ThreadEnvironment, self) == 0x18);
static_assert(offsetof(ThreadEnvironment, storage_array) == 0x2C);

struct Environment {
    ThreadEnvironment* block = nullptr;
    uint32_t* storage = nullptr;  // the thread storage array: one slot a module
    bool taken[kThreadStorageSlots] = {};
};

Environment& environment() {
    static Environment env;
    return env;
}

// Sets up, once, the thread block and %fs for the host's thread, and the x87
// control word Windows starts threads with (53-bit precision, round to
// nearest, every exception masked).
void enter_windows_thread_environment() {
    Environment& env = environment();
    if (env.block != nullptr) return;
    void* pages = mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw pe::LoadError("cannot allocate a thread information block");
    auto* block = static_cast<ThreadEnvironment*>(pages);
    auto* second = static_cast<uint8_t*>(pages) + kPage;
    block->exception_list = 0xFFFFFFFFu;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* stack = nullptr;
        size_t size = 0;
        pthread_attr_getstack(&attributes, &stack, &size);
        pthread_attr_destroy(&attributes);
        block->stack_limit = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack));
        block->stack_base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack) + size);
    }
    block->self = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
    block->process_id = static_cast<uint32_t>(getpid());
    block->thread_id = static_cast<uint32_t>(syscall(SYS_gettid));
    block->process_block = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(second));
    env.storage = reinterpret_cast<uint32_t*>(second + kPage / 2);
    block->storage_array = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(env.storage));

    user_desc segment{};
    segment.entry_number = 0;
    segment.base_addr = block->self;
    segment.limit = kPage - 1;
    segment.seg_32bit = 1;
    segment.useable = 1;
    if (syscall(SYS_modify_ldt, 1, &segment, sizeof segment) != 0) {
        munmap(pages, 2 * kPage);
        throw pe::LoadError("cannot install a thread information block (modify_ldt failed)");
    }
    const uint16_t selector = static_cast<uint16_t>((segment.entry_number << 3) | 0x7);  // LDT, ring 3
    asm volatile("movw %0, %%fs" : : "r"(selector));
    const uint16_t control = 0x027F;
    asm volatile("fldcw %0" : : "m"(control));
    env.block = block;
}

uint32_t round_up(uint32_t value) { return (value + kPage - 1) & ~(kPage - 1); }

uint32_t section_protection(const pe::Section& s) {
    if (s.executable()) return s.writable() ? kPageExecuteReadWrite : kPageExecuteRead;
    return s.writable() ? kPageReadWrite : kPageReadOnly;
}

// A fault inside a loaded file's code (a write into its read-only data, a
// bad pointer) ends the host as it would end the simulator, but first says
// which file and where, so that it can be found in the file's disassembly.
struct LoadedImage {
    char name[64];
    uintptr_t base;
    uint32_t size;
    bool in_use;
};
LoadedImage loaded_images[64];

void describe_address(char* out, size_t room, const char* what, uintptr_t address) {
    for (const auto& image : loaded_images) {
        if (image.in_use && address >= image.base && address - image.base < image.size) {
            std::snprintf(out, room, "%s 0x%08lx is in %s at rva 0x%lx", what, static_cast<unsigned long>(address),
                          image.name, static_cast<unsigned long>(address - image.base));
            return;
        }
    }
    std::snprintf(out, room, "%s 0x%08lx is outside every loaded .gau file", what, static_cast<unsigned long>(address));
}

void report_fault(int signal, siginfo_t* info, void* context) {
    const auto* registers = static_cast<ucontext_t*>(context);
    char code[160], data[160], line[400];
    describe_address(code, sizeof code, "the instruction at", static_cast<uintptr_t>(registers->uc_mcontext.gregs[REG_EIP]));
    describe_address(data, sizeof data, "the address", reinterpret_cast<uintptr_t>(info->si_addr));
    const int length = std::snprintf(line, sizeof line, "wexa-bench: fault (%s): %s; %s\n", strsignal(signal), code, data);
    if (length > 0) (void)!write(STDERR_FILENO, line, static_cast<size_t>(std::min<int>(length, sizeof line - 1)));
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void remember_image(const std::string& name, uint8_t* base, uint32_t size) {
    static bool handlers_installed = false;
    if (!handlers_installed) {
        struct sigaction action {};
        action.sa_sigaction = report_fault;
        action.sa_flags = SA_SIGINFO | SA_RESETHAND;
        for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(signal, &action, nullptr);
        handlers_installed = true;
    }
    for (auto& image : loaded_images) {
        if (image.in_use) continue;
        std::snprintf(image.name, sizeof image.name, "%s", name.c_str());
        image.base = reinterpret_cast<uintptr_t>(base);
        image.size = size;
        image.in_use = true;
        return;
    }
}

void forget_image(uint8_t* base) {
    for (auto& image : loaded_images) {
        if (image.in_use && image.base == reinterpret_cast<uintptr_t>(base)) image.in_use = false;
    }
}

}  // namespace

struct PeModule::MappedImage {
    pe::Headers headers;
    uint8_t* image = nullptr;
    uint32_t mapped_size = 0;
    pe::Exports exports;
    std::vector<pe::Resource> resources;
    std::optional<pe::ThreadStorage> storage;
    std::vector<uint8_t> storage_block;
    std::optional<uint32_t> storage_slot;
    bool attached = false;

    uint32_t base() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image)); }

    void run_storage_callbacks(uint32_t reason) {
        if (!storage) return;
        for (uint32_t rva : storage->callback_rvas) {
            reinterpret_cast<StorageCallback>(image + rva)(base(), reason, nullptr);
        }
    }
    bool run_entry(uint32_t reason) {
        if (headers.entry_rva == 0) return true;
        return reinterpret_cast<EntryRoutine>(image + headers.entry_rva)(base(), reason, nullptr) != 0;
    }
    ~MappedImage() {
        if (storage_slot) {
            environment().storage[*storage_slot] = 0;
            environment().taken[*storage_slot] = false;
        }
        if (image == nullptr) return;
        platform_pe_forget_image(image);
        forget_image(image);
        munmap(image, mapped_size);
    }
};

bool can_run_pe_modules() { return true; }

std::shared_ptr<PeModule> PeModule::load(const std::filesystem::path& path, const std::string& dll_name) {
    const std::vector<uint8_t> file = pe::read_module_file(path);
    std::shared_ptr<PeModule> module(new PeModule);
    module->mapped_ = std::make_unique<MappedImage>();
    MappedImage& p = *module->mapped_;
    p.headers = pe::read_headers(file.data(), file.size());
    const pe::Headers& h = p.headers;

    // A file that may move (our files all may) goes wherever the system puts
    // it, as Windows' address-space randomisation moves it, so its
    // relocations are applied on every flight; one that may not goes to its
    // preferred base when that is free.
    p.mapped_size = round_up(h.image_size);
    void* wanted = h.movable ? nullptr : reinterpret_cast<void*>(uintptr_t(h.preferred_base));
    void* at = mmap(wanted, p.mapped_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw pe::LoadError("cannot map " + std::to_string(p.mapped_size) + " bytes");
    p.image = static_cast<uint8_t*>(at);
    platform_pe_track_image(p.image, p.mapped_size);
    remember_image(dll_name, p.image, p.mapped_size);

    pe::lay_out(h, file.data(), file.size(), p.image, p.base());
    // Nothing of the file runs before its exports, resources and imports
    // have all been found good.
    p.exports = pe::read_exports(h, p.image);
    if (strcasecmp(p.exports.dll_name.c_str(), dll_name.c_str()) != 0) {
        throw pe::LoadError("names itself \"" + p.exports.dll_name + "\" in its exports, not \"" + dll_name + "\"");
    }
    // The host reads both records and writes the panel services' address
    // into ImportTable: they must lie in the image, and ImportTable in data
    // the protections below leave writable (else the host itself would fault
    // writing it, and take every other gauge down with it).
    for (const auto& [name, bytes] : {std::pair<const char*, uint32_t>{"ImportTable", 16}, {"Linkage", 32}}) {
        const auto rva = p.exports.find(name);
        if (!rva) throw pe::LoadError(std::string("does not export ") + name);
        const pe::Section* section = pe::section_at(h, *rva, bytes);
        if (section == nullptr) throw pe::LoadError(std::string(name) + " does not lie whole in a section");
        if (std::string(name) == "ImportTable" && h.section_alignment >= kPage && !section->writable()) {
            throw pe::LoadError("ImportTable lies in section " + section->name +
                                ", which is read-only: the host could not fill it in");
        }
    }
    p.resources = pe::read_resources(h, p.image);
    const auto imports = pe::read_imports(h, p.image);
    pe::bind_imports(imports, p.image, h.image_size, [](const pe::Import& i) -> std::optional<uint32_t> {
        void* routine = platform_pe_import(i.dll.c_str(), i.name.empty() ? nullptr : i.name.c_str(), i.ordinal);
        if (routine == nullptr) return std::nullopt;
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(routine));
    });
    p.storage = pe::read_thread_storage(h, p.image, p.base());

    // Each part of the image as Windows protects it: code not writable,
    // read-only data not writable, the headers read-only.
    if (h.section_alignment >= kPage) {
        uint32_t old = 0;
        VirtualProtect(p.image, round_up(h.headers_size ? h.headers_size : 1), kPageReadOnly, &old);
        for (const auto& s : h.sections) {
            const uint32_t size = round_up(std::max(s.virtual_size, s.raw_size));
            if (size) VirtualProtect(p.image + s.rva, size, section_protection(s), &old);
        }
    } else {
        uint32_t old = 0;
        VirtualProtect(p.image, p.mapped_size, kPageExecuteReadWrite, &old);
    }

    enter_windows_thread_environment();
    Environment& env = environment();
    if (p.storage) {
        for (uint32_t slot = 0; slot < kThreadStorageSlots && !p.storage_slot; ++slot) {
            if (!env.taken[slot]) p.storage_slot = slot;
        }
        if (!p.storage_slot) throw pe::LoadError("no thread storage slot is left");
        env.taken[*p.storage_slot] = true;
        p.storage_block.assign(p.storage->data_end_rva - p.storage->data_start_rva + p.storage->zero_fill, 0);
        std::memcpy(p.storage_block.data(), p.image + p.storage->data_start_rva,
                    p.storage->data_end_rva - p.storage->data_start_rva);
        env.storage[*p.storage_slot] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p.storage_block.data()));
        // The index slot may lie in a page the protections just made read-only.
        uint32_t old = 0;
        VirtualProtect(p.image + (p.storage->index_rva & ~(kPage - 1)), kPage, kPageReadWrite, &old);
        const uint32_t index = *p.storage_slot;
        std::memcpy(p.image + p.storage->index_rva, &index, 4);
        VirtualProtect(p.image + (p.storage->index_rva & ~(kPage - 1)), kPage, old, &old);
    }
    p.run_storage_callbacks(kProcessAttach);
    if (!p.run_entry(kProcessAttach)) throw pe::LoadError("its entry routine refused to attach");
    p.attached = true;

    module->base_ = reinterpret_cast<uintptr_t>(p.image);
    for (const auto& r : p.resources) {
        module->table_.push_back(WEXA_RESOURCE{r.name.empty() ? nullptr : r.name.c_str(), r.number, r.type,
                                               p.image + r.rva, r.size});
    }
    module->table_.push_back(WEXA_RESOURCE{nullptr, 0, 0, nullptr, 0});
    return module;
}

PeModule::~PeModule() {
    if (mapped_ && mapped_->attached) {
        mapped_->run_entry(kProcessDetach);
        mapped_->run_storage_callbacks(kProcessDetach);
    }
}

void* PeModule::export_address(const std::string& name) const {
    const auto rva = mapped_->exports.find(name);
    return rva ? mapped_->image + *rva : nullptr;
}

}  // namespace host

#else  // a build that cannot run 32-bit x86 code

namespace host {

struct PeModule::MappedImage {};

bool can_run_pe_modules() { return false; }

std::shared_ptr<PeModule> PeModule::load(const std::filesystem::path& path, const std::string&) {
    (void)path;
    throw pe::LoadError("is a 32-bit Windows module: it flies on the 32-bit bench (the i386 build), not on this one");
}

PeModule::~PeModule() = default;

void* PeModule::export_address(const std::string&) const { return nullptr; }

}  // namespace host

#endif
