// What every gauge module carries so that the host can load and drive it:
// the exported linkage, and the standard service routines that hand the
// gauge's background element, mouse list and header to the host.
//
// A gauge that only forwards takes all seven routines from StandardRoutines;
// a gauge that does more writes its own routine and calls the standard
// pieces below before or after its own work.
#pragma once

#include "frame/panels.h"
#include "frame/records.h"

namespace frame {

// The load and unload hooks of every module: nothing to do.
void GAUGE_CALL module_init();
void GAUGE_CALL module_deinit();

// The address of the background picture's width and height: the host fills
// the background's `image` during host_elements_install, and keeps the size
// 4 bytes into the picture record.
inline void* background_size(STATIC_IMAGE_ELEMENT& background) {
    return static_cast<char*>(background.image) + 4;
}

// install_routine's standard body: elements, then the mouse list laid out on
// the background picture, then the mouse registration.
inline void install_elements_and_mouse(STATIC_IMAGE_ELEMENT& background, MOUSE_AREA* mouse_list, GAUGEHDR& header,
                                       HINSTANCE resource_file_handle) {
    host_elements_install(&background.head, resource_file_handle);
    host_mouse_install(mouse_list, &header, background_size(background));
    host_mouse_register(mouse_list, &header);
}

// kill_routine's standard body: mouse list first, then the elements.
inline void kill_mouse_and_elements(STATIC_IMAGE_ELEMENT& background, MOUSE_AREA* mouse_list, GAUGEHDR& header) {
    host_mouse_unregister(mouse_list, &header);
    host_elements_kill(&background.head);
}

// Element hiding, the one drawing flag gauge code changes.
inline void show_element(ELEMENT_BASE& element) { element.image_flags &= ~ELEMENT_HIDDEN_FLAG; }
inline void hide_element(ELEMENT_BASE& element) { element.image_flags |= ELEMENT_HIDDEN_FLAG; }

}  // namespace frame

// The seven forwarding service routines of a gauge made of a background
// element, a mouse list and a header.
template <auto& background, auto& mouse_list, auto& header>
struct StandardRoutines {
    static void GAUGE_CALL query_routine() { host_elements_query(&background.head); }
    static void GAUGE_CALL install_routine(HINSTANCE resource_file_handle) {
        frame::install_elements_and_mouse(background, mouse_list, header, resource_file_handle);
    }
    static void GAUGE_CALL initialize_routine() { host_elements_initialize(&background.head); }
    static void GAUGE_CALL update_routine() { host_elements_update(&background.head); }
    static void GAUGE_CALL generate_routine(uint32_t phase) { host_elements_generate(&background.head, phase); }
    static void GAUGE_CALL draw_routine() { host_elements_draw(&background.head); }
    static void GAUGE_CALL kill_routine() { frame::kill_mouse_and_elements(background, mouse_list, header); }

    // The routines a gauge writes itself; the others forward.
    struct OwnRoutines {
        SERVICE_ROUTINE query_routine = nullptr;
        INSTALL_ROUTINE install_routine = nullptr;
        SERVICE_ROUTINE initialize_routine = nullptr;
        SERVICE_ROUTINE update_routine = nullptr;
        GENERATE_ROUTINE generate_routine = nullptr;
        SERVICE_ROUTINE draw_routine = nullptr;
        SERVICE_ROUTINE kill_routine = nullptr;
    };

    // The gauge header: the forwarding routines, but where the gauge has its own.
    static constexpr GAUGEHDR gauge_header(const char* gauge_name, ELEMENT_BASE** element_list, uint32_t default_size,
                                           OwnRoutines own = {}) {
        return GAUGEHDR{
            .version = kGaugeHeaderVersion,
            .gauge_name = gauge_name,
            .element_list = element_list,
            .query_routine = own.query_routine ? own.query_routine : query_routine,
            .install_routine = own.install_routine ? own.install_routine : install_routine,
            .initialize_routine = own.initialize_routine ? own.initialize_routine : initialize_routine,
            .update_routine = own.update_routine ? own.update_routine : update_routine,
            .generate_routine = own.generate_routine ? own.generate_routine : generate_routine,
            .draw_routine = own.draw_routine ? own.draw_routine : draw_routine,
            .kill_routine = own.kill_routine ? own.kill_routine : kill_routine,
            .default_size = default_size,
        };
    }
};

// Defines the module's two exported records for its one gauge header.
#define GAUGE_LINKAGE(gauge_header)                                                      \
    extern "C" {                                                                          \
    GAUGE_EXPORT IMPORT_TABLE ImportTable = {kImportPanelServices, nullptr, {0, 0}};      \
    GAUGE_EXPORT LINKAGE Linkage = {                                                      \
        kLinkageModuleId, frame::module_init, frame::module_deinit, {0, 0, 0}, {&(gauge_header), nullptr}}; \
    }                                                                                     \
    static_assert(true, "")
