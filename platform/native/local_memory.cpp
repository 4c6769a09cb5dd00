// Stand-ins for the local heap and the active window: what the sound
// library asks of KERNEL32 and USER32 besides DirectSound.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/dsound_control.h"
#include "platform/win32.h"

// The panel's one window: DirectSound ties a device's cooperative level to it.
struct platform_window {
    int unused;
};

namespace {

platform_window panel_window{0};

std::mutex heap_mutex;
// Live blocks and their sizes: freeing a block twice, or one that never came
// from LocalAlloc, is refused as Windows refuses it.
std::unordered_map<void*, size_t>& live_blocks() {
    static std::unordered_map<void*, size_t> blocks;
    return blocks;
}
uint64_t allocation_count = 0;
int failures_pending = 0;

}  // namespace

extern "C" HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
    std::lock_guard lock(heap_mutex);
    if (failures_pending > 0) {
        --failures_pending;
        return nullptr;
    }
    void* block = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (block == nullptr) return nullptr;
    live_blocks()[block] = bytes;
    ++allocation_count;
    return block;
}

extern "C" HLOCAL WINAPI LocalFree(HLOCAL memory) {
    if (memory == nullptr) return nullptr;
    std::lock_guard lock(heap_mutex);
    auto found = live_blocks().find(memory);
    if (found == live_blocks().end()) return memory;  // not ours: failure hands the handle back
    live_blocks().erase(found);
    std::free(memory);
    return nullptr;
}

extern "C" HWND WINAPI GetActiveWindow(void) { return &panel_window; }

uint64_t platform_local_allocations() {
    std::lock_guard lock(heap_mutex);
    return allocation_count;
}

uint64_t platform_local_live_blocks() {
    std::lock_guard lock(heap_mutex);
    return live_blocks().size();
}

void platform_local_fail(int times) {
    std::lock_guard lock(heap_mutex);
    failures_pending += times > 0 ? times : 0;
}
