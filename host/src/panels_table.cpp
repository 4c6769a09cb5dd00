// The PANELS service table every loaded module receives: one slot routine
// per service, each counting its call for the gauge that made it and passing
// it to the active host.
#include "host_internal.h"

namespace host {

// Slot routines take no host argument, so this pointer is their one way to the host. It starts
// null and must point at a live Host before a module calls through the table.
Host* active_host = nullptr;

namespace {

// Reads active_host afresh at each use, so a table handed out earlier follows a later change of
// the pointer. It makes no null test: the pointer must be set first.
Host& host_for_slot() { return *active_host; }

// Pattern for the slot routines below. The count is taken before the service runs, so a call is
// counted even if the service does not return normally. A new service needs a routine of this
// shape and a set() line in make_panels; the signature must be the one modules call the slot with.
void GAUGE_CALL slot_elements_query(ELEMENT_BASE* first) {
    host_for_slot().count_slot(SLOT_ELEMENTS_QUERY);
    host_for_slot().svc_elements_query(first);
}
void GAUGE_CALL slot_elements_install(ELEMENT_BASE* first, HINSTANCE resources) {
    host_for_slot().count_slot(SLOT_ELEMENTS_INSTALL);
    host_for_slot().svc_elements_install(first, resources);
}
void GAUGE_CALL slot_elements_initialize(ELEMENT_BASE* first) {
    host_for_slot().count_slot(SLOT_ELEMENTS_INITIALIZE);
    host_for_slot().svc_elements_initialize(first);
}
void GAUGE_CALL slot_elements_update(ELEMENT_BASE* first) {
    host_for_slot().count_slot(SLOT_ELEMENTS_UPDATE);
    host_for_slot().svc_elements_update(first);
}
void GAUGE_CALL slot_elements_generate(ELEMENT_BASE* first, uint32_t phase) {
    host_for_slot().count_slot(SLOT_ELEMENTS_GENERATE);
    host_for_slot().svc_elements_generate(first, phase);
}
void GAUGE_CALL slot_elements_draw(ELEMENT_BASE* first) {
    host_for_slot().count_slot(SLOT_ELEMENTS_DRAW);
    host_for_slot().svc_elements_draw(first);
}
void GAUGE_CALL slot_elements_kill(ELEMENT_BASE* first) {
    host_for_slot().count_slot(SLOT_ELEMENTS_KILL);
    host_for_slot().svc_elements_kill(first);
}
void GAUGE_CALL slot_mouse_install(MOUSE_AREA* list, GAUGEHDR* header, void* size) {
    host_for_slot().count_slot(SLOT_MOUSE_INSTALL);
    host_for_slot().svc_mouse_install(list, header, size);
}
void GAUGE_CALL slot_mouse_register(MOUSE_AREA* list, GAUGEHDR* header) {
    host_for_slot().count_slot(SLOT_MOUSE_REGISTER);
    host_for_slot().svc_mouse_register(list, header);
}
void GAUGE_CALL slot_mouse_unregister(MOUSE_AREA* list, GAUGEHDR* header) {
    host_for_slot().count_slot(SLOT_MOUSE_UNREGISTER);
    host_for_slot().svc_mouse_unregister(list, header);
}
void GAUGE_CALL slot_send_event(uint32_t event, uint32_t value) {
    host_for_slot().count_slot(SLOT_SEND_EVENT);
    host_for_slot().svc_send_event(event, value);
}
void GAUGE_CALL slot_named_var_register(void* storage, uint32_t type, const char* name) {
    host_for_slot().count_slot(SLOT_NAMED_VAR_REGISTER);
    host_for_slot().svc_named_var_register(storage, type, name);
}
void GAUGE_CALL slot_var_init(HOST_VAR* var) {
    host_for_slot().count_slot(SLOT_VAR_INIT);
    host_for_slot().svc_var_init(var);
}
void GAUGE_CALL slot_named_var_bind(HOST_VAR* var, const char* name) {
    host_for_slot().count_slot(SLOT_NAMED_VAR_BIND);
    host_for_slot().svc_named_var_bind(var, name);
}
void GAUGE_CALL slot_var_read(HOST_VAR* var) {
    host_for_slot().count_slot(SLOT_VAR_READ);
    host_for_slot().svc_var_read(var);
}
void GAUGE_CALL slot_named_var_unregister(const char* name) {
    host_for_slot().count_slot(SLOT_NAMED_VAR_UNREGISTER);
    host_for_slot().svc_named_var_unregister(name);
}

// Builds the table by value. Slots with no set() line keep what PANELS{} gives them.
PANELS make_panels() {
    PANELS table{};
    // A PanelSlot value is a byte offset into a table of 4-byte entries, so an offset of 0x10
    // lands in slot[4]. The cast drops the routine's type, so the compiler cannot notice a routine
    // paired with the wrong slot.
    auto set = [&table](PanelSlot slot, auto routine) { table.slot[slot / 4] = reinterpret_cast<void*>(routine); };
    set(SLOT_ELEMENTS_QUERY, slot_elements_query);
    set(SLOT_ELEMENTS_INSTALL, slot_elements_install);
    set(SLOT_ELEMENTS_INITIALIZE, slot_elements_initialize);
    set(SLOT_ELEMENTS_UPDATE, slot_elements_update);
    set(SLOT_ELEMENTS_GENERATE, slot_elements_generate);
    set(SLOT_ELEMENTS_DRAW, slot_elements_draw);
    set(SLOT_ELEMENTS_KILL, slot_elements_kill);
    set(SLOT_MOUSE_INSTALL, slot_mouse_install);
    set(SLOT_MOUSE_REGISTER, slot_mouse_register);
    set(SLOT_MOUSE_UNREGISTER, slot_mouse_unregister);
    set(SLOT_SEND_EVENT, slot_send_event);
    set(SLOT_NAMED_VAR_REGISTER, slot_named_var_register);
    set(SLOT_VAR_INIT, slot_var_init);
    set(SLOT_NAMED_VAR_BIND, slot_named_var_bind);
    set(SLOT_VAR_READ, slot_var_read);
    set(SLOT_NAMED_VAR_UNREGISTER, slot_named_var_unregister);
    return table;
}

}  // namespace

PANELS* panels_table() {
    // Built on the first call and then kept until the program ends, so the returned address stays
    // the same and may be held. Callers share this one writable table: a change made through the
    // pointer is seen by the others.
    static PANELS table = make_panels();
    return &table;
}

}  // namespace host
