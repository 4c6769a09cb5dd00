// The msvcrt routines MinGW's start-up code in a .gau file calls, and the C
// file routines the hour meter uses. msvcrt is cdecl like the C library here,
// so most forward to it; each is a routine of our own all the same, so that
// the stack is realigned on the way in (Windows code keeps it 4-aligned).
//
// `_iob` is data: msvcrt's array of FILE records for stdin, stdout and
// stderr, 32 bytes each. The files write their error messages to &_iob[2];
// the stream routines turn pointers into that array into the real streams.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pe_surface.h"

namespace {

constexpr size_t kMsvcrtFileRecord = 32;
alignas(16) unsigned char standard_streams[3 * kMsvcrtFileRecord];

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

void* msvcrt_calloc(size_t count, size_t size) { return std::calloc(count, size); }
void msvcrt_free(void* block) { std::free(block); }
void* msvcrt_realloc(void* block, size_t size) { return std::realloc(block, size); }
size_t msvcrt_strlen(const char* text) { return std::strlen(text); }
int msvcrt_strncmp(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }
int msvcrt_memcmp(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n); }

void* msvcrt_fopen(const char* path, const char* mode) { return std::fopen(path, mode); }
size_t msvcrt_fread(void* data, size_t size, size_t count, void* file) { return std::fread(data, size, count, stream(file)); }
size_t msvcrt_fwrite(const void* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, stream(file));
}
int msvcrt_ferror(void* file) { return std::ferror(stream(file)); }
int msvcrt_fclose(void* file) { return std::fclose(stream(file)); }
int msvcrt_vfprintf(void* file, const char* format, va_list arguments) {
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
