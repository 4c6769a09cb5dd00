// The msvcrt routines MinGW's start-up code in a .gau file calls, and the C
// file routines and errno the hour meter uses. msvcrt is cdecl like the C library here,
// so most forward to it; each is a routine of our own all the same, so that
// the stack is realigned on the way in (Windows code keeps it 4-aligned).
//
// `_iob` is data: msvcrt's array of FILE records for stdin, stdout and
// stderr, 32 bytes each. The files write their error messages to &_iob[2];
// the stream routines turn pointers into that array into the real streams.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pe_surface.h"

// The native modules' file calls (platform/native/files.cpp).
extern "C" {
FILE* __wrap_fopen(const char* name, const char* mode);
size_t __wrap_fread(void* buffer, size_t size, size_t count, FILE* file);
int __wrap_ferror(FILE* file);
size_t __wrap_fwrite(const void* buffer, size_t size, size_t count, FILE* file);
int __wrap_fclose(FILE* file);
}

namespace {

constexpr size_t kMsvcrtFileRecord = 32;
alignas(16) unsigned char standard_streams[3 * kMsvcrtFileRecord];

bool is_standard(void* file) {
    const auto* p = static_cast<unsigned char*>(file);
    return p >= standard_streams && p < standard_streams + sizeof standard_streams;
}

FILE* stream(void* file) {
    const auto* p = static_cast<unsigned char*>(file);
    if (p >= standard_streams && p < standard_streams + sizeof standard_streams) {
        switch ((p - standard_streams) / kMsvcrtFileRecord) {
            case 0: return stdin;
            case 1: return stdout;
            default: return stderr;
        }
    }
    return static_cast<FILE*>(file);
}

typedef void(__attribute__((cdecl)) * InitRoutine)();

void msvcrt_initterm(InitRoutine* first, InitRoutine* last) {
    for (InitRoutine* p = first; p < last; ++p) {
        if (*p) (*p)();
    }
}

[[noreturn]] void msvcrt_amsg_exit(int code) {
    std::fprintf(stderr, "runtime error R60%02d in a loaded module\n", code);
    std::fflush(stderr);
    std::abort();
}

[[noreturn]] void msvcrt_abort() {
    std::fprintf(stderr, "a loaded module called abort()\n");
    std::fflush(stderr);
    std::abort();
}

// The runtime's internal locks: the host drives the modules from one thread.
void msvcrt_lock(int) {}
void msvcrt_unlock(int) {}

void take_module_errno();
void* msvcrt_calloc(size_t count, size_t size) {
    take_module_errno();
    return std::calloc(count, size);
}
void msvcrt_free(void* block) { std::free(block); }
void* msvcrt_realloc(void* block, size_t size) {
    take_module_errno();
    return std::realloc(block, size);
}
size_t msvcrt_strlen(const char* text) { return std::strlen(text); }
int msvcrt_strncmp(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }
int msvcrt_memcmp(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n); }

// msvcrt's error numbers: the same as here up to ERANGE (34), other numbers
// for a few above it.
struct ErrorNumber {
    int here;
    int msvcrt;
};
constexpr ErrorNumber kDifferentErrorNumbers[] = {
    {EDEADLK, 36}, {ENAMETOOLONG, 38}, {ENOLCK, 39}, {ENOSYS, 40}, {ENOTEMPTY, 41}, {EILSEQ, 42},
};
int to_msvcrt(int here) {
    if (here <= 34) return here;
    for (const auto& e : kDifferentErrorNumbers) {
        if (e.here == here) return e.msvcrt;
    }
    return here;
}
int from_msvcrt(int msvcrt) {
    if (msvcrt <= 34) return msvcrt;
    for (const auto& e : kDifferentErrorNumbers) {
        if (e.msvcrt == msvcrt) return e.here;
    }
    return msvcrt;
}

// The module's errno. msvcrt hands out the address of the thread's error
// number; ours shows the C library's errno in msvcrt's numbering. The module
// may store into it (errno = 0 before a call): every routine here first
// passes such a store on to the C library's errno, so that what the call then
// sets, or leaves alone, is what the module reads next.
int module_errno = 0;
int module_errno_given = 0;

void take_module_errno() {
    if (module_errno != module_errno_given) errno = from_msvcrt(module_errno);
    module_errno_given = module_errno;
}

int* msvcrt_errno() {
    take_module_errno();
    module_errno = module_errno_given = to_msvcrt(errno);
    return &module_errno;
}

// A module's state files go through the same calls as a native module's
// (platform/native/files.cpp): faults on them are reported the same way.
void* msvcrt_fopen(const char* path, const char* mode) {
    take_module_errno();
    return __wrap_fopen(path, mode);
}
size_t msvcrt_fread(void* data, size_t size, size_t count, void* file) {
    take_module_errno();
    return is_standard(file) ? std::fread(data, size, count, stream(file))
                             : __wrap_fread(data, size, count, static_cast<FILE*>(file));
}
size_t msvcrt_fwrite(const void* data, size_t size, size_t count, void* file) {
    take_module_errno();
    return is_standard(file) ? std::fwrite(data, size, count, stream(file))
                             : __wrap_fwrite(data, size, count, static_cast<FILE*>(file));
}
int msvcrt_ferror(void* file) {
    take_module_errno();
    return is_standard(file) ? std::ferror(stream(file)) : __wrap_ferror(static_cast<FILE*>(file));
}
int msvcrt_fclose(void* file) {
    take_module_errno();
    return is_standard(file) ? std::fclose(stream(file)) : __wrap_fclose(static_cast<FILE*>(file));
}
int msvcrt_vfprintf(void* file, const char* format, va_list arguments) {
    take_module_errno();
    return std::vfprintf(stream(file), format, arguments);
}

}  // namespace

void* platform_pe_msvcrt(const char* name) {
    struct Entry {
        const char* name;
        void* address;
    };
    static const Entry routines[] = {
        {"_amsg_exit", reinterpret_cast<void*>(msvcrt_amsg_exit)},
        {"_errno", reinterpret_cast<void*>(msvcrt_errno)},
        {"_initterm", reinterpret_cast<void*>(msvcrt_initterm)},
        {"_iob", standard_streams},
        {"_lock", reinterpret_cast<void*>(msvcrt_lock)},
        {"_unlock", reinterpret_cast<void*>(msvcrt_unlock)},
        {"abort", reinterpret_cast<void*>(msvcrt_abort)},
        {"calloc", reinterpret_cast<void*>(msvcrt_calloc)},
        {"fclose", reinterpret_cast<void*>(msvcrt_fclose)},
        {"ferror", reinterpret_cast<void*>(msvcrt_ferror)},
        {"fopen", reinterpret_cast<void*>(msvcrt_fopen)},
        {"fread", reinterpret_cast<void*>(msvcrt_fread)},
        {"free", reinterpret_cast<void*>(msvcrt_free)},
        {"fwrite", reinterpret_cast<void*>(msvcrt_fwrite)},
        {"memcmp", reinterpret_cast<void*>(msvcrt_memcmp)},
        {"realloc", reinterpret_cast<void*>(msvcrt_realloc)},
        {"strlen", reinterpret_cast<void*>(msvcrt_strlen)},
        {"strncmp", reinterpret_cast<void*>(msvcrt_strncmp)},
        {"vfprintf", reinterpret_cast<void*>(msvcrt_vfprintf)},
    };
    for (const auto& r : routines) {
        if (std::strcmp(r.name, name) == 0) return r.address;
    }
    return nullptr;
}
