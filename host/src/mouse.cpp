// The mouse: areas in background pixels, a parent box meaning the whole
// gauge; click, repeat while held (see Host::cycle), drag; the point passed
// to a handler relative to its area.
#include <algorithm>
#include <cstdint>

#include "host_internal.h"

namespace host {

namespace {

// Whether a point lies in an area's box. The box's far edges are worked out
// in 64 bits, so that no box a gauge declares and no point overflows.
bool inside(const MOUSE_AREA& area, int x, int y) {
    return x >= area.x && y >= area.y && int64_t{x} < int64_t{area.x} + area.width &&
           int64_t{y} < int64_t{area.y} + area.height;
}

// A point relative to an area's corner, held to what a 32-bit point can say.
int32_t relative_to(int point, int32_t corner) {
    const int64_t offset = int64_t{point} - corner;
    return static_cast<int32_t>(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX));
}

}  // namespace

int Host::drag_point(int from, int to, int step, int steps) {
    if (steps <= 0) return to;
    // The distance fits in 33 bits and the step in 31: their product in 64.
    return static_cast<int>(from + (int64_t{to} - from) * step / steps);
}

bool Host::press(Gauge& gauge, int x, int y) {
    release();
    const int i = area_at(gauge, x, y);
    if (i < 0) return false;
    const MOUSE_AREA& area = gauge.mouse_list[i];
    held_ = HeldMouse{&gauge, i, 0};
    if (area.mouse_flags & MOUSE_CLICK) call_handler(gauge, i, x, y, MOUSE_CLICK);
    if (area.mouse_flags & MOUSE_DRAG) call_handler(gauge, i, x, y, MOUSE_DRAG);
    return true;
}

int Host::area_at(const Gauge& gauge, int x, int y) const {
    if (!gauge.mouse_registered || gauge.failed || gauge.mouse_list == nullptr) return -1;
    for (int i = 1; i < kMaxMouseAreas; ++i) {
        const MOUSE_AREA& area = gauge.mouse_list[i];
        if (area.area_kind == MouseAreaKind::END_OF_LIST) break;
        if (area.area_kind != MouseAreaKind::CHILD) continue;
        if (!inside(area, x, y)) continue;
        return i;
    }
    return -1;
}

void Host::move(int x, int y) {
    if (held_.gauge == nullptr) return;
    const MOUSE_AREA& area = held_.gauge->mouse_list[held_.area];
    // A drag follows the pointer beyond its area's box while the button is held.
    if (area.mouse_flags & MOUSE_DRAG) call_handler(*held_.gauge, held_.area, x, y, MOUSE_DRAG);
}

void Host::release() { held_ = HeldMouse{}; }

bool Host::click(Gauge& gauge, int x, int y) {
    const bool taken = press(gauge, x, y);
    release();
    return taken;
}

uint32_t Host::help_at(const Gauge& gauge, int x, int y) const {
    if (!gauge.mouse_registered || gauge.mouse_list == nullptr) return 0;
    for (int i = 1; i < kMaxMouseAreas; ++i) {
        const MOUSE_AREA& area = gauge.mouse_list[i];
        if (area.area_kind == MouseAreaKind::END_OF_LIST) break;
        if (area.area_kind == MouseAreaKind::CHILD && inside(area, x, y) && area.help_id != 0) {
            return area.help_id;
        }
    }
    return gauge.mouse_list[0].help_id;
}

void Host::call_handler(Gauge& gauge, int area_index, int x, int y, uint32_t action) {
    const MOUSE_AREA& area = gauge.mouse_list[area_index];
    if (area.handler == nullptr) return;
    PIXEL_POINT relative{relative_to(x, area.x), relative_to(y, area.y)};
    call_gauge(gauge, "mouse handler", [&] { area.handler(&relative, action); });
}
// ------------------------------------------------------------ mouse services

void Host::svc_mouse_install(MOUSE_AREA* list, GAUGEHDR* header, void* background_size) {
    if (current_ == nullptr || header != current_->header) {
        fault("host_mouse_install was given another gauge's header");
        return;
    }
    if (list == nullptr || list[0].area_kind != MouseAreaKind::PARENT) {
        fault("the mouse list does not start with a parent area");
        return;
    }
    int end = 1;
    while (end < kMaxMouseAreas && list[end].area_kind != MouseAreaKind::END_OF_LIST) ++end;
    if (end == kMaxMouseAreas) {
        fault("the mouse list has no end record within " + std::to_string(kMaxMouseAreas) + " areas");
        return;
    }
    const Picture* background = current_->elements.empty() ? nullptr : current_->elements[0].picture;
    const void* expected = background ? static_cast<const void*>(&background->record.width)
                                      : static_cast<const void*>(&placeholder_.record.width);
    if (background_size != expected) {
        fault("host_mouse_install was not given the background picture's size");
        return;
    }
    const auto* size = static_cast<const int32_t*>(background_size);
    current_->mouse_width = size[0];
    current_->mouse_height = size[1];
    current_->mouse_list = list;
}

void Host::svc_mouse_register(MOUSE_AREA* list, GAUGEHDR* header) {
    if (current_ == nullptr || header != current_->header || list != current_->mouse_list) {
        fault("host_mouse_register was given a mouse list that was not installed");
        return;
    }
    current_->mouse_registered = true;
}

void Host::svc_mouse_unregister(MOUSE_AREA* list, GAUGEHDR* header) {
    if (current_ == nullptr || header != current_->header || list != current_->mouse_list) {
        fault("host_mouse_unregister was given a mouse list that was not installed");
        return;
    }
    current_->mouse_registered = false;
    if (held_.gauge == current_) held_ = HeldMouse{};
}

}  // namespace host
