// The entry routine and the load/unload hooks that every module shares.
// They are in one file so that linking the hooks (referenced from Linkage)
// also brings in our entry routine on Windows.
#include "frame/gauge.h"

namespace frame {

void GAUGE_CALL module_init() {}
void GAUGE_CALL module_deinit() {}

}  // namespace frame

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
#endif
