// Battery/alternator master switch.
//
// Reads:  its own two rocker halves (battery on the right, alternator on the
//         left), switched by four click areas.
// Drives: the electrical bus: on every update, 1 or 0 into each of 41 named
//         variables that other gauges own; 33 follow the battery half, 8
//         need battery and alternator together. The light switches take their
//         circuit power from "nav_on" and "land_on", the generator warning
//         light from "gen_on" and "aclamp_off". Every change clicks.
// The gauge sends no simulator events.
#include "frame/gauge.h"
#include "gauge_sound/gauge_sound.h"

namespace {

// Which half of the switch a bus name follows.
enum class BusGroup { Battery, BatteryAndAlternator };

struct BusName {
    const char* name;
    BusGroup group;
};

// In binding order.
constexpr BusName kBus[] = {
    {"batt1_on", BusGroup::Battery},
    {"volts_on", BusGroup::Battery},
    {"startvolts1_on", BusGroup::Battery},
    {"gen_on", BusGroup::Battery},  // generator warning light
    {"nav_on", BusGroup::Battery},  // navigation-light switch
    {"land_on", BusGroup::Battery},  // landing-light switch
    {"pitot_on", BusGroup::Battery},
    {"strobe_on", BusGroup::Battery},
    {"av_on", BusGroup::Battery},
    {"lowvolts_on", BusGroup::Battery},
    {"gen2_on", BusGroup::Battery},
    {"volts2_on", BusGroup::Battery},
    {"startvolts2_on", BusGroup::Battery},
    {"batt2_on", BusGroup::Battery},
    {"flaps_on", BusGroup::Battery},
    {"gen3_on", BusGroup::Battery},
    {"volts3_on", BusGroup::Battery},
    {"startvolts3_on", BusGroup::Battery},
    {"batt3_on", BusGroup::Battery},
    {"gen4_on", BusGroup::Battery},
    {"volts4_on", BusGroup::Battery},
    {"startvolts4_on", BusGroup::Battery},
    {"batt4_on", BusGroup::Battery},
    {"acamps_on", BusGroup::BatteryAndAlternator},
    {"aclamp_off", BusGroup::BatteryAndAlternator},  // generator warning light
    {"acamps2_on", BusGroup::BatteryAndAlternator},
    {"aclamp2_off", BusGroup::BatteryAndAlternator},
    {"acamps3_on", BusGroup::BatteryAndAlternator},
    {"aclamp3_off", BusGroup::BatteryAndAlternator},
    {"acamps4_on", BusGroup::BatteryAndAlternator},
    {"aclamp4_off", BusGroup::BatteryAndAlternator},
    {"spare0", BusGroup::Battery},
    {"spare1", BusGroup::Battery},
    {"spare2", BusGroup::Battery},
    {"spare3", BusGroup::Battery},
    {"spare4", BusGroup::Battery},
    {"spare5", BusGroup::Battery},
    {"spare6", BusGroup::Battery},
    {"spare7", BusGroup::Battery},
    {"spare8", BusGroup::Battery},
    {"spare9", BusGroup::Battery},
};
constexpr int kBusSize = sizeof(kBus) / sizeof(kBus[0]);
static_assert(kBusSize == 41);

int32_t nBattSwitch = 0;  // battery half: 0 off, 1 on
int32_t nGenSwitch = 0;   // alternator half: 0 off, 1 on

// One record per bus name; the host's bind puts the owner's storage into
// var_pointer, or leaves it null when nobody owns the name.
HOST_VAR bus[kBusSize];

GAUGE_SOUND master = {.name = "CLICK", .object = nullptr};
GAUGE_SOUND* sound_list[] = {&master, nullptr};

int32_t GAUGE_CALL batt_switch(PIXEL_POINT* relative_point, uint32_t mouse_flags);
int32_t GAUGE_CALL gen_switch(PIXEL_POINT* relative_point, uint32_t mouse_flags);
int32_t GAUGE_CALL both_switch_on(PIXEL_POINT* relative_point, uint32_t mouse_flags);
int32_t GAUGE_CALL both_switch_off(PIXEL_POINT* relative_point, uint32_t mouse_flags);

void GAUGE_CALL install_routine(HINSTANCE resource_file_handle);
void GAUGE_CALL initialize_routine();
void GAUGE_CALL update_routine();
void GAUGE_CALL kill_routine();

extern GAUGEHDR gauge_header;

// The icons stand no fault but failure 1.
FAILURE_RECORD fail[] = {
    {.key = 1, .action = 0},
    {.key = 0},
};

// Each half is a pair of icons on one spot, one of them hidden: the rocker
// on, or the rocker off. Each icon is the only child of the one before.
ICON_ELEMENT genon = {
    .head = {.kind = ElementKind::ICON_ELEMENT, .resource_id = 512, .position = {28, 20},
             .gauge_header = &gauge_header, .failures = fail, .image_flags = ELEMENT_HIDDEN_FLAG | 0x00000003},
    .state_var = {.var_number = 0},
    .image_count = 2,
};
ELEMENT_BASE* genon_list[] = {&genon.head, nullptr};

ICON_ELEMENT gen_off = {
    .head = {.kind = ElementKind::ICON_ELEMENT, .resource_id = 515, .position = {28, 20},
             .gauge_header = &gauge_header, .next_elements = genon_list, .failures = fail, .image_flags = 0x00000003},
    .state_var = {.var_number = 0},
    .image_count = 2,
};
ELEMENT_BASE* gen_off_list[] = {&gen_off.head, nullptr};

ICON_ELEMENT batton = {
    .head = {.kind = ElementKind::ICON_ELEMENT, .resource_id = 512, .position = {47, 20},
             .gauge_header = &gauge_header, .next_elements = gen_off_list, .failures = fail,
             .image_flags = ELEMENT_HIDDEN_FLAG | 0x00000003},
    .state_var = {.var_number = 0},
    .image_count = 2,
};
ELEMENT_BASE* batton_list[] = {&batton.head, nullptr};

ICON_ELEMENT batt_off = {
    .head = {.kind = ElementKind::ICON_ELEMENT, .resource_id = 515, .position = {47, 20},
             .gauge_header = &gauge_header, .next_elements = batton_list, .failures = fail, .image_flags = 0x00000003},
    .state_var = {.var_number = 0},
    .image_count = 2,
};
ELEMENT_BASE* batt_off_list[] = {&batt_off.head, nullptr};

STATIC_IMAGE_ELEMENT background = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 256, .position = {0, 0},
             .gauge_header = &gauge_header, .next_elements = batt_off_list, .image_flags = 0x00000001},
};

ELEMENT_BASE* element_list[] = {&background.head, nullptr};

// The battery half's area lies over its right part and beyond, the
// alternator's over its left part and beyond; the seam between them turns
// both on (upper half) or both off (lower half).
MOUSE_AREA mouse_rect[] = {
    {.area_kind = MouseAreaKind::PARENT, .x = 0, .y = 0, .width = 0, .height = 0, .cursor = CURSOR_NONE},
    {.area_kind = MouseAreaKind::CHILD, .x = 57, .y = 12, .width = 22, .height = 80, .cursor = CURSOR_HAND,
     .mouse_flags = MOUSE_CLICK, .handler = batt_switch},
    {.area_kind = MouseAreaKind::CHILD, .x = 12, .y = 12, .width = 22, .height = 80, .cursor = CURSOR_HAND,
     .mouse_flags = MOUSE_CLICK, .handler = gen_switch},
    {.area_kind = MouseAreaKind::CHILD, .x = 35, .y = 12, .width = 22, .height = 40, .cursor = CURSOR_UP,
     .mouse_flags = MOUSE_CLICK, .handler = both_switch_on},
    {.area_kind = MouseAreaKind::CHILD, .x = 35, .y = 52, .width = 22, .height = 40, .cursor = CURSOR_DOWN,
     .mouse_flags = MOUSE_CLICK, .handler = both_switch_off},
    {.area_kind = MouseAreaKind::END_OF_LIST, .cursor = CURSOR_NONE},
};

using Routines = StandardRoutines<background, mouse_rect, gauge_header>;

// The gauge's own routines; the others forward.
GAUGEHDR gauge_header = Routines::gauge_header("QRT Quarne Master Switch", element_list, 38, {
    .install_routine = install_routine,
    .initialize_routine = initialize_routine,
    .update_routine = update_routine,
    .kill_routine = kill_routine,
});

// ---------------------------------------------------------------- the rocker

// One half of the rocker: its state and its two pictures.
struct RockerHalf {
    int32_t& state;
    ICON_ELEMENT& on_picture;
    ICON_ELEMENT& off_picture;
};

RockerHalf battery_half{nBattSwitch, batton, batt_off};
RockerHalf alternator_half{nGenSwitch, genon, gen_off};

void turn_on(RockerHalf& half) {
    PlayGaugeSound(&master, 0);
    half.state = 1;
    frame::show_element(half.on_picture.head);
    frame::hide_element(half.off_picture.head);
}

void turn_off(RockerHalf& half) {
    PlayGaugeSound(&master, 0);
    half.state = 0;
    frame::show_element(half.off_picture.head);
    frame::hide_element(half.on_picture.head);
}

int32_t GAUGE_CALL batt_switch(PIXEL_POINT*, uint32_t) {
    if (nBattSwitch == 0) {
        turn_on(battery_half);
    } else {
        turn_off(battery_half);
    }
    return 0;
}

int32_t GAUGE_CALL gen_switch(PIXEL_POINT*, uint32_t) {
    if (nGenSwitch == 0) {
        turn_on(alternator_half);
    } else {
        turn_off(alternator_half);
    }
    return 0;
}

// Both halves at once: the second click of the pair finds the first still
// playing and is dropped, so one click sounds. A half already there stays.
int32_t GAUGE_CALL both_switch_on(PIXEL_POINT*, uint32_t) {
    if (nBattSwitch == 0) turn_on(battery_half);
    if (nGenSwitch == 0) turn_on(alternator_half);
    return 0;
}

int32_t GAUGE_CALL both_switch_off(PIXEL_POINT*, uint32_t) {
    if (nBattSwitch == 1) turn_off(battery_half);
    if (nGenSwitch == 1) turn_off(alternator_half);
    return 0;
}

// ---------------------------------------------------------------- service routines

void GAUGE_CALL install_routine(HINSTANCE resource_file_handle) {
    frame::install_elements_and_mouse(background, mouse_rect, gauge_header, resource_file_handle);
    InitGaugeSound(sound_list, resource_file_handle);
}

// The owners registered their names in their install routines, which the
// host runs before any initialize. The names are bound once and kept.
void GAUGE_CALL initialize_routine() {
    for (int i = 0; i < kBusSize; ++i) host_named_var_bind(&bus[i], kBus[i].name);
    host_elements_initialize(&background.head);
}

// Every value is stored on every update, changed or not, so an owner that
// clears its variable sees it set again. A name nobody owns has no pointer
// and is passed over; the pointer is read afresh each time because the host
// clears it when the owner goes away.
void GAUGE_CALL update_routine() {
    const uint32_t battery = nBattSwitch == 1 ? 1 : 0;
    const uint32_t battery_and_alternator = (nBattSwitch == 1 && nGenSwitch == 1) ? 1 : 0;
    for (int i = 0; i < kBusSize; ++i) {
        auto* storage = static_cast<volatile uint32_t*>(bus[i].var_pointer);
        if (storage == nullptr) continue;
        *storage = kBus[i].group == BusGroup::Battery ? battery : battery_and_alternator;
    }
    host_elements_update(&background.head);
}

void GAUGE_CALL kill_routine() {
    frame::kill_mouse_and_elements(background, mouse_rect, gauge_header);
    CloseGaugeSound(sound_list);
}

}  // namespace

GAUGE_LINKAGE(gauge_header);
