// The host's panel services as a gauge calls them.
//
// PANELS is the host's table of routine addresses; a slot's index is its byte
// offset in the 32-bit table divided by 4, so the same call code works on 32
// and 64 bits. Every call loads the table pointer afresh from `ImportTable`,
// which the host fills after loading the module. No caller looks at a result.
#pragma once

#include <cstdint>

#include "frame/records.h"

// Slot offsets in the 32-bit table.
enum PanelSlot : uint32_t {
    SLOT_ELEMENTS_QUERY = 0x60,
    SLOT_ELEMENTS_INSTALL = 0x64,
    SLOT_ELEMENTS_INITIALIZE = 0x68,
    SLOT_ELEMENTS_UPDATE = 0x6C,
    SLOT_ELEMENTS_GENERATE = 0x70,
    SLOT_ELEMENTS_DRAW = 0x74,
    SLOT_ELEMENTS_KILL = 0x7C,
    SLOT_MOUSE_INSTALL = 0x80,
    SLOT_MOUSE_REGISTER = 0x84,
    SLOT_MOUSE_UNREGISTER = 0x88,
    SLOT_SEND_EVENT = 0x90,
    SLOT_NAMED_VAR_REGISTER = 0x94,
    SLOT_VAR_INIT = 0x98,
    SLOT_NAMED_VAR_BIND = 0x9C,
    SLOT_VAR_READ = 0xA0,
    SLOT_NAMED_VAR_UNREGISTER = 0xA4,
};

inline constexpr uint32_t kPanelSlotCount = 0xA8 / 4;

struct PANELS {
    void* slot[kPanelSlotCount];
};

// Named variables registered by the gauges are 32-bit integers.
inline constexpr uint32_t kNamedVarType32 = 0x13;

// The module's exported table of host tables; defined once per module.
extern "C" GAUGE_EXPORT IMPORT_TABLE ImportTable;

namespace panels_detail {
template <typename Routine>
inline Routine slot(PanelSlot offset) {
    // Read through a volatile pointer: the host may write the table at any
    // time before a call, and every call must see what it wrote.
    PANELS* table = *static_cast<PANELS* volatile*>(&ImportTable.table);
    return reinterpret_cast<Routine>(table->slot[offset / 4]);
}
}  // namespace panels_detail

inline void host_elements_query(ELEMENT_BASE* first) {
    panels_detail::slot<void(GAUGE_CALL*)(ELEMENT_BASE*)>(SLOT_ELEMENTS_QUERY)(first);
}
inline void host_elements_install(ELEMENT_BASE* first, HINSTANCE resource_file_handle) {
    panels_detail::slot<void(GAUGE_CALL*)(ELEMENT_BASE*, HINSTANCE)>(SLOT_ELEMENTS_INSTALL)(first, resource_file_handle);
}
inline void host_elements_initialize(ELEMENT_BASE* first) {
    panels_detail::slot<void(GAUGE_CALL*)(ELEMENT_BASE*)>(SLOT_ELEMENTS_INITIALIZE)(first);
}
inline void host_elements_update(ELEMENT_BASE* first) {
    panels_detail::slot<void(GAUGE_CALL*)(ELEMENT_BASE*)>(SLOT_ELEMENTS_UPDATE)(first);
}
inline void host_elements_generate(ELEMENT_BASE* first, uint32_t phase) {
    panels_detail::slot<void(GAUGE_CALL*)(ELEMENT_BASE*, uint32_t)>(SLOT_ELEMENTS_GENERATE)(first, phase);
}
inline void host_elements_draw(ELEMENT_BASE* first) {
    panels_detail::slot<void(GAUGE_CALL*)(ELEMENT_BASE*)>(SLOT_ELEMENTS_DRAW)(first);
}
inline void host_elements_kill(ELEMENT_BASE* first) {
    panels_detail::slot<void(GAUGE_CALL*)(ELEMENT_BASE*)>(SLOT_ELEMENTS_KILL)(first);
}
inline void host_mouse_install(MOUSE_AREA* list, GAUGEHDR* header, void* background_size) {
    panels_detail::slot<void(GAUGE_CALL*)(MOUSE_AREA*, GAUGEHDR*, void*)>(SLOT_MOUSE_INSTALL)(list, header, background_size);
}
inline void host_mouse_register(MOUSE_AREA* list, GAUGEHDR* header) {
    panels_detail::slot<void(GAUGE_CALL*)(MOUSE_AREA*, GAUGEHDR*)>(SLOT_MOUSE_REGISTER)(list, header);
}
inline void host_mouse_unregister(MOUSE_AREA* list, GAUGEHDR* header) {
    panels_detail::slot<void(GAUGE_CALL*)(MOUSE_AREA*, GAUGEHDR*)>(SLOT_MOUSE_UNREGISTER)(list, header);
}
inline void host_send_event(uint32_t event, uint32_t value) {
    panels_detail::slot<void(GAUGE_CALL*)(uint32_t, uint32_t)>(SLOT_SEND_EVENT)(event, value);
}
inline void host_named_var_register(void* storage, uint32_t type, const char* name) {
    panels_detail::slot<void(GAUGE_CALL*)(void*, uint32_t, const char*)>(SLOT_NAMED_VAR_REGISTER)(storage, type, name);
}
inline void host_var_init(HOST_VAR* var) {
    panels_detail::slot<void(GAUGE_CALL*)(HOST_VAR*)>(SLOT_VAR_INIT)(var);
}
inline void host_named_var_bind(HOST_VAR* var, const char* name) {
    panels_detail::slot<void(GAUGE_CALL*)(HOST_VAR*, const char*)>(SLOT_NAMED_VAR_BIND)(var, name);
}
inline void host_var_read(HOST_VAR* var) {
    panels_detail::slot<void(GAUGE_CALL*)(HOST_VAR*)>(SLOT_VAR_READ)(var);
}
inline void host_named_var_unregister(const char* name) {
    panels_detail::slot<void(GAUGE_CALL*)(const char*)>(SLOT_NAMED_VAR_UNREGISTER)(name);
}
