// Host- and test-side view of the native MessageBoxA stand-in. A headless
// bench has nobody to press OK: every box is recorded, printed on stderr as
// `message box "<caption>": <text>`, and answered with IDOK at once.
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(_WIN32)
extern "C" {
size_t platform_message_box_count();
// The i-th box shown since the last clear; "" and 0 past the end.
const char* platform_message_box_text(size_t index);
const char* platform_message_box_caption(size_t index);
uint32_t platform_message_box_type(size_t index);
void platform_message_box_clear();
}
#endif
