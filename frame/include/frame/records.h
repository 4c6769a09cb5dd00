// The records a gauge module shares with the panel system.
//
// Everything here is read by the host byte for byte: the exported
// `ImportTable` and `Linkage`, the gauge header, the element tree and the mouse
// list. The layout is the 32-bit Windows one: little-endian, packed to 4
// bytes (a double may stand at an offset that is only a multiple of 4).
// When pointers are 4 bytes every size and offset is checked at compile time;
// in the 64-bit native build the same structs simply widen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// Every routine that crosses the boundary between a module and the host uses
// the Windows standard calling convention on 32-bit x86 (the callee removes
// its arguments); other targets have only one convention.
#if defined(__i386__) || defined(_M_IX86)
#define GAUGE_CALL __attribute__((stdcall))
#else
#define GAUGE_CALL
#endif

// The module's own symbols that the host finds by name.
#if defined(_WIN32)
#define GAUGE_EXPORT  // exported through the module's .def file
#else
#define GAUGE_EXPORT __attribute__((visibility("default")))
#endif

struct PANELS;
struct GAUGEHDR;
struct ELEMENT_BASE;
struct HOST_VAR;

#pragma pack(push, 4)

// ---------------------------------------------------------------- linkage

inline constexpr uint32_t kImportPanelServices = 0x0000000F;
inline constexpr uint32_t kLinkageModuleId = 0x00000013;
inline constexpr uint32_t kGaugeHeaderVersion = 610;

// The host tables a module asks for; the host writes the address of its
// PANELS table into `table`.
struct IMPORT_TABLE {
    uint32_t module_id;
    PANELS* table;
    uint32_t end_marker[2];
};

typedef void(GAUGE_CALL* MODULE_HOOK)(void);

struct LINKAGE {
    uint32_t module_id;
    MODULE_HOOK module_init;
    MODULE_HOOK module_deinit;
    uint32_t reserved[3];
    GAUGEHDR* gauges[2];  // one header, then null
};

typedef void(GAUGE_CALL* SERVICE_ROUTINE)(void);
typedef void(GAUGE_CALL* INSTALL_ROUTINE)(HINSTANCE resource_file_handle);
typedef void(GAUGE_CALL* GENERATE_ROUTINE)(uint32_t phase);

struct GAUGEHDR {
    uint32_t version;
    const char* gauge_name;
    ELEMENT_BASE** element_list;  // the background, then null
    SERVICE_ROUTINE query_routine;
    INSTALL_ROUTINE install_routine;
    SERVICE_ROUTINE initialize_routine;
    SERVICE_ROUTINE update_routine;
    GENERATE_ROUTINE generate_routine;
    SERVICE_ROUTINE draw_routine;
    SERVICE_ROUTINE kill_routine;
    uint32_t reserved;
    uint32_t default_size;
    uint32_t host[10];
};

// ---------------------------------------------------------------- elements

struct PIXEL_POINT {
    int32_t x;
    int32_t y;
};

// A variable's value: a double for most variables, an unsigned 32-bit code in
// the first four bytes for the radio frequencies.
union HOST_VALUE {
    double number;
    uint32_t code;
    uint8_t bytes[8];
};

struct HOST_VAR {
    uint32_t var_number;  // 0: no variable
    void* var_pointer;    // owner's storage of a bound named variable, or null
    uint32_t var_type;
    HOST_VALUE value;
    double previous_value;
};

typedef double(GAUGE_CALL* VALUE_CALLBACK)(HOST_VAR* var);
typedef double(GAUGE_CALL* TEXT_CALLBACK)(double value);

enum class ElementKind : uint32_t {
    STATIC_IMAGE_ELEMENT = 0,
    NEEDLE_ELEMENT = 1,
    STRING_ELEMENT = 2,
    SLIDER_ELEMENT = 3,
    ICON_ELEMENT = 4,
    MOVING_IMAGE_ELEMENT = 5,
    SPRITE_ELEMENT = 6,
};

// The one drawing flag gauge code changes: while set, the element is not drawn.
inline constexpr uint32_t ELEMENT_HIDDEN_FLAG = 0x40000000;
// Drawing options the host reads from `image_flags`, which no gauge code
// changes. They say what pure black (0, 0, 0) in the element's picture is:
// see-through everywhere (needles, knobs, switch levers over their plate)...
inline constexpr uint32_t IMAGE_BLACK_SEE_THROUGH_FLAG = 0x2;
// ...or, without IMAGE_BLACK_SEE_THROUGH_FLAG, see-through only where it
// reaches the picture's border: outside a round dial's face or a plate's
// rounded corners. Black the face encloses (frequency windows) stays black.
inline constexpr uint32_t IMAGE_OUTLINE_SEE_THROUGH_FLAG = 0x1;

// Resource number of an element that draws no bitmap (strings).
inline constexpr uint32_t kNoResource = 0xFFFFFFFF;

struct FAILURE_RECORD {
    int32_t key;  // 0 ends a list
    int32_t action;
    uint32_t reserved;
};

struct SCALE_POINT {
    int32_t x;
    int32_t y;
    double value;
    double host;
};

struct HIGHLIGHT_RANGE {
    int32_t selection_id;
    int32_t first_char;
    int32_t last_char;  // a list ends with {0, -1, -1}
};

// The head of every element.
struct ELEMENT_BASE {
    ElementKind kind;
    uint32_t resource_id;
    PIXEL_POINT position;
    PIXEL_POINT previous_position;
    PIXEL_POINT image_offset;
    GAUGEHDR* gauge_header;
    uint32_t host_reserved;
    ELEMENT_BASE** next_elements;  // children, null-terminated, or null
    FAILURE_RECORD* failures;
    uint32_t image_flags;
    uint32_t reserved[2];
};

struct STATIC_IMAGE_ELEMENT {
    ELEMENT_BASE head;
    void* image;  // the host's picture record; width and height at +4
    uint32_t host[4];
};

struct NEEDLE_ELEMENT {
    ELEMENT_BASE head;
    HOST_VAR value_var;
    VALUE_CALLBACK value_callback;
    uint32_t reserved[3];
    int32_t needle_param_a;
    int32_t needle_param_b;
    const SCALE_POINT* scale_table;
    uint32_t scale_count;
    int32_t needle_param_c;
    uint32_t host[25];
};

struct STRING_ELEMENT {
    ELEMENT_BASE head;
    HOST_VAR source_vars[3];
    double host_values[3];
    VALUE_CALLBACK value_callbacks[3];
    TEXT_CALLBACK text_callback;
    char* text;  // host-allocated buffer of max_chars + 1 bytes
    uint32_t reserved;
    PIXEL_POINT box_size;
    uint32_t reserved2[2];
    uint32_t text_colour;  // 0x00BBGGRR
    uint32_t background_colour;
    uint32_t highlight_colour;
    uint32_t host[7];
    char font_name[32];
    int32_t font_weight;
    uint32_t font_charset;
    uint32_t text_format;
    uint32_t max_chars;
    uint32_t reserved3;
    const HIGHLIGHT_RANGE* highlights;
    uint32_t host2[2];
};

struct SLIDER_AXIS {
    HOST_VAR var;
    VALUE_CALLBACK callback;
    double scale;  // pixels per unit of the value, signed
    uint32_t reserved;
};

struct SLIDER_ELEMENT {
    ELEMENT_BASE head;
    SLIDER_AXIS axis_x;
    SLIDER_AXIS axis_y;
    uint32_t host[5];
};

struct ICON_ELEMENT {
    ELEMENT_BASE head;
    HOST_VAR state_var;
    VALUE_CALLBACK state_callback;
    uint32_t reserved[5];
    uint32_t image_count;
    uint32_t host[4];
};

struct MOVING_AXIS {
    HOST_VAR var;
    VALUE_CALLBACK callback;
    double min;
    double max;
    uint32_t reserved;
};

struct MOVING_IMAGE_ELEMENT {
    ELEMENT_BASE head;
    MOVING_AXIS axis_x;
    MOVING_AXIS axis_y;
    uint32_t host[21];
};

struct SPRITE_AXIS {
    HOST_VAR var;
    VALUE_CALLBACK callback;
    double scale;
};

struct SPRITE_ELEMENT {
    ELEMENT_BASE head;
    SPRITE_AXIS axis_x;
    SPRITE_AXIS axis_y;
    SPRITE_AXIS axis_rotation;
    float texture_scale_x;
    float texture_scale_y;
    int32_t sprite_param_a;
    int32_t sprite_param_b;
    uint32_t host[31];
};

// ---------------------------------------------------------------- mouse

enum class MouseAreaKind : uint32_t {
    PARENT = 1,
    CHILD = 2,
    END_OF_LIST = 3,
};

// Pointer actions that call an area's handler.
inline constexpr uint32_t MOUSE_CLICK = 0x20000000;
inline constexpr uint32_t MOUSE_CLICK_REPEAT = 0x20200000;
inline constexpr uint32_t MOUSE_REPEAT_BIT = 0x00200000;
inline constexpr uint32_t MOUSE_DRAG = 0x00800000;

// Cursors over an area.
inline constexpr int32_t CURSOR_NONE = -1;
inline constexpr int32_t CURSOR_UP = 1;
inline constexpr int32_t CURSOR_DOWN = 2;
inline constexpr int32_t CURSOR_HAND = 5;

typedef int32_t(GAUGE_CALL* MOUSE_HANDLER)(PIXEL_POINT* relative_point, uint32_t mouse_flags);

struct MOUSE_AREA {
    MouseAreaKind area_kind;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t cursor;
    uint32_t help_id;
    uint32_t mouse_flags;
    uint32_t reserved;
    MOUSE_HANDLER handler;
    uint32_t reserved2;
};

#pragma pack(pop)

// ---------------------------------------------------------------- layout
// The offsets and sizes the host relies on, checked where pointers are the
// 32-bit ones the format was laid out for.

#define FRAME_CHECK_LAYOUT(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "." #field " is not at " #offset)

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
static_assert(sizeof(IMPORT_TABLE) == 16);
FRAME_CHECK_LAYOUT(IMPORT_TABLE, table, 0x04);
static_assert(sizeof(LINKAGE) == 32);
FRAME_CHECK_LAYOUT(LINKAGE, module_init, 0x04);
FRAME_CHECK_LAYOUT(LINKAGE, module_deinit, 0x08);
FRAME_CHECK_LAYOUT(LINKAGE, gauges, 0x18);
static_assert(sizeof(GAUGEHDR) == 88);
FRAME_CHECK_LAYOUT(GAUGEHDR, gauge_name, 0x04);
FRAME_CHECK_LAYOUT(GAUGEHDR, element_list, 0x08);
FRAME_CHECK_LAYOUT(GAUGEHDR, query_routine, 0x0C);
FRAME_CHECK_LAYOUT(GAUGEHDR, install_routine, 0x10);
FRAME_CHECK_LAYOUT(GAUGEHDR, initialize_routine, 0x14);
FRAME_CHECK_LAYOUT(GAUGEHDR, update_routine, 0x18);
FRAME_CHECK_LAYOUT(GAUGEHDR, generate_routine, 0x1C);
FRAME_CHECK_LAYOUT(GAUGEHDR, draw_routine, 0x20);
FRAME_CHECK_LAYOUT(GAUGEHDR, kill_routine, 0x24);
FRAME_CHECK_LAYOUT(GAUGEHDR, reserved, 0x28);
FRAME_CHECK_LAYOUT(GAUGEHDR, default_size, 0x2C);
FRAME_CHECK_LAYOUT(GAUGEHDR, host, 0x30);

static_assert(sizeof(HOST_VAR) == 28);
FRAME_CHECK_LAYOUT(HOST_VAR, var_pointer, 0x04);
FRAME_CHECK_LAYOUT(HOST_VAR, var_type, 0x08);
FRAME_CHECK_LAYOUT(HOST_VAR, value, 0x0C);
FRAME_CHECK_LAYOUT(HOST_VAR, previous_value, 0x14);
static_assert(sizeof(FAILURE_RECORD) == 12);
static_assert(sizeof(SCALE_POINT) == 24);
FRAME_CHECK_LAYOUT(SCALE_POINT, value, 0x08);
static_assert(sizeof(HIGHLIGHT_RANGE) == 12);

static_assert(sizeof(ELEMENT_BASE) == 60);
FRAME_CHECK_LAYOUT(ELEMENT_BASE, resource_id, 0x04);
FRAME_CHECK_LAYOUT(ELEMENT_BASE, position, 0x08);
FRAME_CHECK_LAYOUT(ELEMENT_BASE, previous_position, 0x10);
FRAME_CHECK_LAYOUT(ELEMENT_BASE, image_offset, 0x18);
FRAME_CHECK_LAYOUT(ELEMENT_BASE, gauge_header, 0x20);
FRAME_CHECK_LAYOUT(ELEMENT_BASE, host_reserved, 0x24);
FRAME_CHECK_LAYOUT(ELEMENT_BASE, next_elements, 0x28);
FRAME_CHECK_LAYOUT(ELEMENT_BASE, failures, 0x2C);
FRAME_CHECK_LAYOUT(ELEMENT_BASE, image_flags, 0x30);
FRAME_CHECK_LAYOUT(ELEMENT_BASE, reserved, 0x34);

static_assert(sizeof(STATIC_IMAGE_ELEMENT) == 80);
FRAME_CHECK_LAYOUT(STATIC_IMAGE_ELEMENT, image, 0x3C);
FRAME_CHECK_LAYOUT(STATIC_IMAGE_ELEMENT, host, 0x40);

static_assert(sizeof(NEEDLE_ELEMENT) == 224);
FRAME_CHECK_LAYOUT(NEEDLE_ELEMENT, value_var, 0x3C);
FRAME_CHECK_LAYOUT(NEEDLE_ELEMENT, value_callback, 0x58);
FRAME_CHECK_LAYOUT(NEEDLE_ELEMENT, reserved, 0x5C);
FRAME_CHECK_LAYOUT(NEEDLE_ELEMENT, needle_param_a, 0x68);
FRAME_CHECK_LAYOUT(NEEDLE_ELEMENT, needle_param_b, 0x6C);
FRAME_CHECK_LAYOUT(NEEDLE_ELEMENT, scale_table, 0x70);
FRAME_CHECK_LAYOUT(NEEDLE_ELEMENT, scale_count, 0x74);
FRAME_CHECK_LAYOUT(NEEDLE_ELEMENT, needle_param_c, 0x78);
FRAME_CHECK_LAYOUT(NEEDLE_ELEMENT, host, 0x7C);

static_assert(sizeof(STRING_ELEMENT) == 312);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, source_vars, 0x3C);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, host_values, 0x90);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, value_callbacks, 0xA8);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, text_callback, 0xB4);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, text, 0xB8);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, reserved, 0xBC);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, box_size, 0xC0);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, reserved2, 0xC8);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, text_colour, 0xD0);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, background_colour, 0xD4);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, highlight_colour, 0xD8);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, host, 0xDC);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, font_name, 0xF8);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, font_weight, 0x118);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, font_charset, 0x11C);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, text_format, 0x120);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, max_chars, 0x124);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, reserved3, 0x128);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, highlights, 0x12C);
FRAME_CHECK_LAYOUT(STRING_ELEMENT, host2, 0x130);

static_assert(sizeof(SLIDER_AXIS) == 44);
FRAME_CHECK_LAYOUT(SLIDER_AXIS, callback, 0x1C);
FRAME_CHECK_LAYOUT(SLIDER_AXIS, scale, 0x20);
FRAME_CHECK_LAYOUT(SLIDER_AXIS, reserved, 0x28);
static_assert(sizeof(SLIDER_ELEMENT) == 168);
FRAME_CHECK_LAYOUT(SLIDER_ELEMENT, axis_x, 0x3C);
FRAME_CHECK_LAYOUT(SLIDER_ELEMENT, axis_y, 0x68);
FRAME_CHECK_LAYOUT(SLIDER_ELEMENT, host, 0x94);

static_assert(sizeof(ICON_ELEMENT) == 132);
FRAME_CHECK_LAYOUT(ICON_ELEMENT, state_var, 0x3C);
FRAME_CHECK_LAYOUT(ICON_ELEMENT, state_callback, 0x58);
FRAME_CHECK_LAYOUT(ICON_ELEMENT, reserved, 0x5C);
FRAME_CHECK_LAYOUT(ICON_ELEMENT, image_count, 0x70);
FRAME_CHECK_LAYOUT(ICON_ELEMENT, host, 0x74);

static_assert(sizeof(MOVING_AXIS) == 52);
FRAME_CHECK_LAYOUT(MOVING_AXIS, callback, 0x1C);
FRAME_CHECK_LAYOUT(MOVING_AXIS, min, 0x20);
FRAME_CHECK_LAYOUT(MOVING_AXIS, max, 0x28);
FRAME_CHECK_LAYOUT(MOVING_AXIS, reserved, 0x30);
static_assert(sizeof(MOVING_IMAGE_ELEMENT) == 248);
FRAME_CHECK_LAYOUT(MOVING_IMAGE_ELEMENT, axis_x, 0x3C);
FRAME_CHECK_LAYOUT(MOVING_IMAGE_ELEMENT, axis_y, 0x70);
FRAME_CHECK_LAYOUT(MOVING_IMAGE_ELEMENT, host, 0xA4);

static_assert(sizeof(SPRITE_AXIS) == 40);
FRAME_CHECK_LAYOUT(SPRITE_AXIS, callback, 0x1C);
FRAME_CHECK_LAYOUT(SPRITE_AXIS, scale, 0x20);
static_assert(sizeof(SPRITE_ELEMENT) == 320);
FRAME_CHECK_LAYOUT(SPRITE_ELEMENT, axis_x, 0x3C);
FRAME_CHECK_LAYOUT(SPRITE_ELEMENT, axis_y, 0x64);
FRAME_CHECK_LAYOUT(SPRITE_ELEMENT, axis_rotation, 0x8C);
FRAME_CHECK_LAYOUT(SPRITE_ELEMENT, texture_scale_x, 0xB4);
FRAME_CHECK_LAYOUT(SPRITE_ELEMENT, texture_scale_y, 0xB8);
FRAME_CHECK_LAYOUT(SPRITE_ELEMENT, sprite_param_a, 0xBC);
FRAME_CHECK_LAYOUT(SPRITE_ELEMENT, sprite_param_b, 0xC0);
FRAME_CHECK_LAYOUT(SPRITE_ELEMENT, host, 0xC4);

static_assert(sizeof(MOUSE_AREA) == 44);
FRAME_CHECK_LAYOUT(MOUSE_AREA, x, 0x04);
FRAME_CHECK_LAYOUT(MOUSE_AREA, y, 0x08);
FRAME_CHECK_LAYOUT(MOUSE_AREA, width, 0x0C);
FRAME_CHECK_LAYOUT(MOUSE_AREA, height, 0x10);
FRAME_CHECK_LAYOUT(MOUSE_AREA, cursor, 0x14);
FRAME_CHECK_LAYOUT(MOUSE_AREA, help_id, 0x18);
FRAME_CHECK_LAYOUT(MOUSE_AREA, mouse_flags, 0x1C);
FRAME_CHECK_LAYOUT(MOUSE_AREA, reserved, 0x20);
FRAME_CHECK_LAYOUT(MOUSE_AREA, handler, 0x24);
FRAME_CHECK_LAYOUT(MOUSE_AREA, reserved2, 0x28);
#endif
