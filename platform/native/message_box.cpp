// MessageBoxA for a headless bench: recorded, printed, answered with OK.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/message_box_control.h"
#include "platform/win32.h"

namespace {

// Each MessageBoxA call appends one record to a shared list, which the query functions read by
// zero-based index in the order recorded, until a clear empties it.
struct MessageBox {
    std::string caption;
    std::string text;
    uint32_t type;
};

std::mutex boxes_mutex;
// Takes no lock itself, so callers must hold boxes_mutex for as long as they use the reference.
std::vector<MessageBox>& boxes() {
    static std::vector<MessageBox> all;
    return all;
}

}  // namespace

extern "C" int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    (void)owner;
    // Windows shows "Error" for a box without a caption.
    MessageBox box{caption ? caption : "Error", text ? text : "", type};
    // Must come before the push_back below, which moves the strings out of box.
    std::fprintf(stderr, "message box \"%s\": %s\n", box.caption.c_str(), box.text.c_str());
    std::lock_guard lock(boxes_mutex);
    boxes().push_back(std::move(box));
    return IDOK;
}

extern "C" size_t platform_message_box_count() {
    std::lock_guard lock(boxes_mutex);
    return boxes().size();
}

// The pointer outlives the lock: a later MessageBoxA or clear can invalidate it, so copy text that
// must last.
extern "C" const char* platform_message_box_text(size_t index) {
    std::lock_guard lock(boxes_mutex);
    return index < boxes().size() ? boxes()[index].text.c_str() : "";
}

extern "C" const char* platform_message_box_caption(size_t index) {
    std::lock_guard lock(boxes_mutex);
    return index < boxes().size() ? boxes()[index].caption.c_str() : "";
}

// An index past the end gives 0, which is also MB_OK; check the count to tell them apart.
extern "C" uint32_t platform_message_box_type(size_t index) {
    std::lock_guard lock(boxes_mutex);
    return index < boxes().size() ? boxes()[index].type : 0;
}

extern "C" void platform_message_box_clear() {
    std::lock_guard lock(boxes_mutex);
    boxes().clear();
}
