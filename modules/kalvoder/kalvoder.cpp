// Tachometer with engine hour meter.
//
// Reads:  host variable 135, the raw engine speed, and 154, its scale factor
//         (rpm = raw x factor / 65535), for the needle, which stops at 3300;
//         host variable 137, the engine state (0 stopped, above 0 running),
//         and 5, the clock's second, for the hour meter.
// Drives: the needle, through an eight-point scale 0..3500 rpm; the five
//         hour-meter drums (thousands, hundreds, tens, units and tenths of an
//         hour, up to 9999.9); the data file "KALVODER.DAT" in the current
//         directory, which keeps the reading between flights.
//
// The hour meter does not time anything: it counts the host's evaluations of
// the tenths drum (18 a second) during one second of each simulated minute,
// the clock second at which the engine was last seen stopped. That makes 18
// ticks a minute and 1080 an hour, one turn of the tenths drum.
#include <cstring>

#include "frame/gauge.h"
#include "hour_meter_file.h"

namespace {

constexpr uint32_t kClockSecondVariable = 5;
constexpr uint32_t kEngineSpeedVariable = 135;
constexpr uint32_t kEngineStateVariable = 137;
constexpr uint32_t kEngineSpeedScaleVariable = 154;

constexpr double kRpmStop = 3300.0;

constexpr int32_t kTicksPerHour = 1080;
constexpr int32_t kTicksPerTenth = 108;
// The units drum moves a sixth of a digit every 18 ticks of the last tenth,
// so it rolls over with the tenths drum.
constexpr int32_t kTicksPerUnitsStep = 18;
constexpr int32_t kLastTenthStart = 972;
// A whole-hour drum turns once in 60 steps, six to a digit.
constexpr int32_t kDrumTurn = 60;
constexpr int32_t kDrumDigit = 6;
// Saves happen only on tick counts divisible by this.
constexpr int32_t kSaveEvery = 6;

HOST_VAR varClockSecond = {.var_number = kClockSecondVariable};
HOST_VAR varRpmScale = {.var_number = kEngineSpeedScaleVariable};
HOST_VAR varEngineState = {.var_number = kEngineStateVariable};

// The hour meter, loaded from and saved to the data file.
int32_t nHourTicks;
int32_t nUnits;
int32_t nTens;
int32_t nHundreds;
int32_t nThousands;

// The clock second last seen with the engine stopped, and running.
int32_t nStopSecond = 0;
int32_t nRunSecond = 0;

// What the data file holds as far as we know: the reading it was last loaded
// with or saved as, and whether its bytes are exactly that reading (a file
// longer or shorter than 20 bytes is not).
int32_t nFileReading[kHourMeterValueCount];
bool bFileExact = false;
// The data file was there but could not be read at the last load: it is a
// record we do not know, so it is never written over until the next load.
bool bFileUnknown = false;

double GAUGE_CALL rpm_callback(HOST_VAR* var);
double GAUGE_CALL hours_callback(HOST_VAR* var);
double GAUGE_CALL units_callback(HOST_VAR* var);
double GAUGE_CALL tens_callback(HOST_VAR* var);
double GAUGE_CALL hundreds_callback(HOST_VAR* var);
double GAUGE_CALL thousands_callback(HOST_VAR* var);
double GAUGE_CALL tenths_across(HOST_VAR* var);
double GAUGE_CALL units_across(HOST_VAR* var);
double GAUGE_CALL tens_across(HOST_VAR* var);
double GAUGE_CALL hundreds_across(HOST_VAR* var);
double GAUGE_CALL thousands_across(HOST_VAR* var);

void GAUGE_CALL install_routine(HINSTANCE resource_file_handle);
void GAUGE_CALL initialize_routine();
void GAUGE_CALL update_routine();
void GAUGE_CALL kill_routine();

extern GAUGEHDR gauge_header;

FAILURE_RECORD meter_failures[] = {
    {.key = 1, .action = 3},
    {.key = 2, .action = 3},
    {.key = 0},
};

const SCALE_POINT rpm_scale[] = {
    {.x = 52, .y = 218, .value = 0.0},     {.x = 35, .y = 175, .value = 500.0},
    {.x = 45, .y = 93, .value = 1000.0},   {.x = 109, .y = 40, .value = 1500.0},
    {.x = 188, .y = 36, .value = 2000.0},  {.x = 250, .y = 88, .value = 2500.0},
    {.x = 271, .y = 155, .value = 3000.0}, {.x = 244, .y = 225, .value = 3500.0},
};

NEEDLE_ELEMENT needle = {
    .head = {.kind = ElementKind::NEEDLE_ELEMENT, .resource_id = 8197, .position = {150, 150},
             .image_offset = {10, 10}, .gauge_header = &gauge_header, .failures = meter_failures,
             .image_flags = 0x7},
    .value_var = {.var_number = kEngineSpeedVariable},
    .value_callback = rpm_callback,
    .needle_param_a = 129,
    .needle_param_b = 16,
    .scale_table = rpm_scale,
    .scale_count = 8,
    .needle_param_c = 6,
};

ELEMENT_BASE* thousands_children[] = {&needle.head, nullptr};

// One drum: the digit strip 0..9..0 seen through its one-digit window; the
// vertical range is one full turn of the strip. Drums never move sideways
// (min = max = 0), whatever their across callback says.
constexpr MOVING_IMAGE_ELEMENT drum(int32_t x, ELEMENT_BASE** children, VALUE_CALLBACK across, VALUE_CALLBACK down,
                                    double turn) {
    return MOVING_IMAGE_ELEMENT{
        .head = {.kind = ElementKind::MOVING_IMAGE_ELEMENT, .resource_id = 8192, .position = {x, 188},
                 .gauge_header = &gauge_header, .next_elements = children, .failures = meter_failures,
                 .image_flags = 0x7},
        .axis_x = {.var = {.var_number = 0}, .callback = across, .min = 0.0, .max = 0.0},
        .axis_y = {.var = {.var_number = 0}, .callback = down, .min = 0.0, .max = turn},
    };
}

MOVING_IMAGE_ELEMENT tenths_drum = drum(179, nullptr, tenths_across, hours_callback, kTicksPerHour);
MOVING_IMAGE_ELEMENT units_drum = drum(144, nullptr, units_across, units_callback, kDrumTurn);
MOVING_IMAGE_ELEMENT tens_drum = drum(127, nullptr, tens_across, tens_callback, kDrumTurn);
MOVING_IMAGE_ELEMENT hundreds_drum = drum(110, nullptr, hundreds_across, hundreds_callback, kDrumTurn);
MOVING_IMAGE_ELEMENT thousands_drum = drum(92, thousands_children, thousands_across, thousands_callback, kDrumTurn);

// The tenths drum comes first: its callback moves the meter on before the
// other drums read it.
ELEMENT_BASE* dial_children[] = {&tenths_drum.head, &units_drum.head,     &tens_drum.head,
                                 &hundreds_drum.head, &thousands_drum.head, nullptr};

STATIC_IMAGE_ELEMENT dial = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 4096, .position = {0, 0},
             .gauge_header = &gauge_header, .next_elements = dial_children, .image_flags = 0x5},
};

ELEMENT_BASE* element_list[] = {&dial.head, nullptr};

// Nothing to click: the list only gives the gauge its help number.
MOUSE_AREA mouse_rect[] = {
    {.area_kind = MouseAreaKind::PARENT, .cursor = CURSOR_NONE, .help_id = 0xA020},
    {.area_kind = MouseAreaKind::END_OF_LIST, .cursor = CURSOR_NONE},
};

using Routines = StandardRoutines<dial, mouse_rect, gauge_header>;

// The gauge's own routines; the others forward.
GAUGEHDR gauge_header = Routines::gauge_header("KALVODER.GAU", element_list, 83, {
    .install_routine = install_routine,
    .initialize_routine = initialize_routine,
    .update_routine = update_routine,
    .kill_routine = kill_routine,
});

// ------------------------------------------------------------ the needle

double GAUGE_CALL rpm_callback(HOST_VAR* var) {
    // Divided by the quotient, not multiplied by the factor: with a factor of
    // 0 the quotient is infinite and the speed reads 0.
    const double rpm = var->value.number / (65535.0 / varRpmScale.value.number);
    if (rpm > kRpmStop) return kRpmStop;
    return rpm;
}

// ------------------------------------------------------------ the hour meter

// The clock second as a whole number, cut toward zero. What cannot be one
// (not a number, out of range) becomes INT32_MIN, as the x86 conversion makes
// it, instead of being undefined.
int32_t whole_second(double second) {
    if (second > -2147483649.0 && second < 2147483648.0) return static_cast<int32_t>(second);
    return INT32_MIN;
}

// A count taken from a damaged file may stand anywhere; it wraps as the
// 32-bit machine's does instead of being undefined.
int32_t plus(int32_t count, int32_t step) {
    return static_cast<int32_t>(static_cast<uint32_t>(count) + static_cast<uint32_t>(step));
}

// One evaluation of the tenths drum: one tick while the engine runs and the
// clock reads the second at which it was last seen stopped. Every carry and
// reset tests for equality, so a drum loaded out of range never carries.
double GAUGE_CALL hours_callback(HOST_VAR* var) {
    (void)var;
    bool running = false;
    if (varEngineState.value.number == 0.0) {
        nStopSecond = whole_second(varClockSecond.value.number);
    } else if (varEngineState.value.number > 0.0) {
        nRunSecond = whole_second(varClockSecond.value.number);
        running = true;
    }
    if (running && nRunSecond == nStopSecond) {
        nHourTicks = plus(nHourTicks, 1);
        if (nHourTicks > kLastTenthStart && nHourTicks % kTicksPerUnitsStep == 0) nUnits = plus(nUnits, 1);
    }
    if (nHourTicks == kTicksPerHour) nHourTicks = 0;
    if (nUnits == kDrumTurn) {
        nTens = plus(nTens, kDrumDigit);
        nUnits = 0;
    }
    if (nTens == kDrumTurn) {
        nHundreds = plus(nHundreds, kDrumDigit);
        nTens = 0;
    }
    if (nHundreds == kDrumTurn) {
        nThousands = plus(nThousands, kDrumDigit);
        nHundreds = 0;
    }
    if (nThousands == kDrumTurn) nThousands = 0;
    return nHourTicks;
}

double GAUGE_CALL units_callback(HOST_VAR* var) {
    (void)var;
    return nUnits;
}
double GAUGE_CALL tens_callback(HOST_VAR* var) {
    (void)var;
    return nTens;
}
double GAUGE_CALL hundreds_callback(HOST_VAR* var) {
    (void)var;
    return nHundreds;
}
double GAUGE_CALL thousands_callback(HOST_VAR* var) {
    (void)var;
    return nThousands;
}

double GAUGE_CALL tenths_across(HOST_VAR* var) {
    (void)var;
    return 1.0;
}
double GAUGE_CALL units_across(HOST_VAR* var) {
    (void)var;
    return 1.0;
}
double GAUGE_CALL tens_across(HOST_VAR* var) {
    (void)var;
    return 1.0;
}
double GAUGE_CALL hundreds_across(HOST_VAR* var) {
    (void)var;
    return 1.0;
}
double GAUGE_CALL thousands_across(HOST_VAR* var) {
    (void)var;
    return 1.0;
}

// ------------------------------------------------------------ the data file

void current_reading(int32_t reading[kHourMeterValueCount]) {
    reading[0] = nThousands;
    reading[1] = nHundreds;
    reading[2] = nTens;
    reading[3] = nUnits;
    reading[4] = nHourTicks;
}

// Loads the meter. A missing file is created holding 0000.1 hours. A file
// that is there but cannot be read (an I/O error, a file locked for a moment)
// is left alone: the meter starts at 0000.1 and counts, but this flight's
// time is not saved, so the stored reading survives. When the file can be
// neither read nor created the meter starts at 0000.1 all the same, and the
// next save tries again.
void load_hour_meter() {
    static const int32_t kNewMeter[kHourMeterValueCount] = {0, 0, 0, 0, kTicksPerTenth};
    int32_t reading[kHourMeterValueCount];
    std::memcpy(reading, kNewMeter, sizeof reading);
    bool exact = false;
    HourMeterFileState state = read_hour_meter_file(kStandardFileSteps, reading, &exact);
    if (state == HourMeterFileState::Missing && write_hour_meter_file(kStandardFileSteps, kNewMeter)) {
        // Read back what was made; it is ours, so a failure there is no
        // stranger's record.
        if (read_hour_meter_file(kStandardFileSteps, reading, &exact) != HourMeterFileState::Read) {
            std::memcpy(reading, kNewMeter, sizeof reading);
            exact = false;
        }
        state = HourMeterFileState::Read;
    }
    nThousands = reading[0];
    nHundreds = reading[1];
    nTens = reading[2];
    nUnits = reading[3];
    nHourTicks = reading[4];
    std::memcpy(nFileReading, reading, sizeof reading);
    bFileExact = exact;
    bFileUnknown = state == HourMeterFileState::Unreadable;
}

// Saves the reading when it differs from what the file holds, or when the
// file has gone (deleted while the panel runs: with the engine stopped the
// reading would otherwise never be written again); a file that is not
// exactly the 20 bytes of its reading is rewritten too. Updates save only on
// tick counts divisible by 6, so a count of -1 from a short file is not saved
// until it reaches 0; kill saves whatever was counted since, since otherwise
// those ticks are lost. A failed save leaves the old file, and the next save
// tries again.
void save_hour_meter(bool at_kill) {
    if (bFileUnknown) return;
    if (!at_kill && nHourTicks % kSaveEvery != 0) return;
    int32_t reading[kHourMeterValueCount];
    current_reading(reading);
    const bool changed = std::memcmp(reading, nFileReading, sizeof reading) != 0;
    if (!changed && (at_kill || bFileExact) && !hour_meter_file_missing(kStandardFileSteps)) return;
    if (write_hour_meter_file(kStandardFileSteps, reading)) {
        std::memcpy(nFileReading, reading, sizeof reading);
        bFileExact = true;
    }
}

// ------------------------------------------------------------ service routines

void GAUGE_CALL install_routine(HINSTANCE resource_file_handle) {
    host_var_init(&varClockSecond);
    host_var_init(&varRpmScale);
    host_var_init(&varEngineState);
    Routines::install_routine(resource_file_handle);
}

void GAUGE_CALL initialize_routine() {
    Routines::initialize_routine();
    load_hour_meter();
}

// The drums' callbacks run inside the elements update and so see the three
// variables as read at the end of the previous update.
void GAUGE_CALL update_routine() {
    Routines::update_routine();
    host_var_read(&varClockSecond);
    host_var_read(&varRpmScale);
    host_var_read(&varEngineState);
    save_hour_meter(false);
}

void GAUGE_CALL kill_routine() {
    save_hour_meter(true);
    Routines::kill_routine();
}

}  // namespace

GAUGE_LINKAGE(gauge_header);
