/*
 * Steps, converts and prints radio frequencies held as binary-coded decimal, one digit in each
 * four bits. The stepping functions unpack a code with bcd_to_int, step and limit it as a plain
 * integer, and pack the result with int_to_bcd. Standby steps stop at their limits, while knob
 * steps on the active frequency wrap round. No state is kept between calls.
 */
#include "radio/frequency.h"

namespace {

int32_t clamp_tuning(int32_t n, int32_t low, int32_t high) {
    if (n < low) return low;
    if (n > high) return high;
    return n;
}

// A host COM code that ends in 2 or 7 abbreviates a 25 kHz channel.
bool is_abbreviated_channel(uint32_t code) {
    const uint32_t last = code & 0xF;
    return last == 2 || last == 7;
}

}  // namespace

// Bits above the fifth group are ignored. 0x11030 gives 3 * 10 + 1 * 1000 + 1 * 10000 = 11030.
int32_t bcd_to_int(uint32_t code) {
    int32_t n = 0;
    int32_t weight = 1;
    for (int group = 0; group < 5; ++group) {
        n += static_cast<int32_t>((code >> (4 * group)) & 0xF) * weight;
        weight *= 10;
    }
    return n;
}

uint32_t int_to_bcd(int32_t n) {
    // Without the clamp a value over 99999 would put more than 9 into the top group, and a
    // negative one would become a huge unsigned number.
    n = clamp_tuning(n, 0, 99999);
    uint32_t code = 0;
    int32_t divisor = 10000;
    for (int group = 4; group > 0; --group) {
        code |= static_cast<uint32_t>(n / divisor) << (4 * group);
        n %= divisor;
        divisor /= 10;
    }
    return code | static_cast<uint32_t>(n);
}

void format_frequency(uint32_t code, char* text) {
    auto digit = [code](int group) { return static_cast<char>('0' + ((code >> (4 * group)) & 0xF)); };
    text[0] = digit(4);
    text[1] = digit(3);
    text[2] = digit(2);
    text[3] = '.';
    text[4] = digit(1);
    text[5] = digit(0);
    text[6] = '\0';
}

void format_adf_frequency(uint32_t freq, uint32_t ext, int32_t extended, char* text) {
    auto digit = [](uint32_t code, int group) { return static_cast<char>('0' + ((code >> (4 * group)) & 0xF)); };
    text[1] = digit(freq, 2);
    text[2] = digit(freq, 1);
    text[3] = digit(freq, 0);
    // This branch writes seven bytes, the other five. 0x234 with ext 0x105 gives "1234.5" here, "
    // 234" there.
    if (extended != 0) {
        text[0] = (ext & 0xF00) != 0 ? '1' : ' ';
        text[4] = '.';
        text[5] = digit(ext, 0);
        text[6] = '\0';
    } else {
        text[0] = ' ';
        text[4] = '\0';
    }
}

uint32_t nav_standby_stepped(uint32_t standby, int32_t delta) {
    int32_t n = bcd_to_int(standby) + delta;
    // Only the edge in the direction of travel is tested, so a code beyond the other edge is
    // stepped, not pulled in.
    if (delta < 0 && n < kNavBandLow) n = kNavBandLow;
    if (delta > 0 && n > kNavBandHigh) n = kNavBandHigh;
    return int_to_bcd(n);
}

uint32_t nav_knob_stepped(uint32_t active, int32_t delta) {
    int32_t n = bcd_to_int(active) + delta;
    // Passing one edge lands exactly on the other; the overshoot is not carried over.
    if (delta < 0 && n < kNavBandLow) n = kNavBandHigh;
    if (delta > 0 && n > kNavBandHigh) n = kNavBandLow;
    return int_to_bcd(n);
}

uint32_t com_standby_stepped(uint32_t standby, int32_t delta) {
    int32_t n = bcd_to_int(standby) + delta;
    if (delta < 0 && n < kComBandLow) n = kComBandLow;
    if (delta > 0 && n > kComBandHigh) n = kComBandHigh;
    return int_to_bcd(n);
}

uint32_t com_knob_stepped(uint32_t active, int32_t step, bool up) {
    // The host code lacks the last digit, so a dropped 5 is put back before stepping: 0x2472
    // counts as 24725, and a step of 25 up gives 24750, returned as 0x2475. From 24720 it would
    // end as 0x2474.
    int32_t n = bcd_to_int(active) * 10 + (is_abbreviated_channel(active) ? 5 : 0);
    if (up) {
        n += step;
        if (n > kComKnobHigh) n = kComBandLow;
    } else {
        n -= step;
        if (n < kComBandLow) n = kComBandHigh - step;
    }
    return int_to_bcd(n) >> 4;
}

uint32_t com_standby_from_active(uint32_t active) {
    // The shift leaves the lowest group zero, so adding 5 cannot carry: 0x2472 becomes 0x24725.
    return (active << 4) + (is_abbreviated_channel(active) ? 5 : 0);
}

AdfSetting adf_setting(uint32_t freq, uint32_t ext, int32_t extended) {
    if (extended == 0) return AdfSetting{kAdfSetEvent, freq};
    // The argument has no place for the thousands digit, so the event carries it: 0x234 with ext
    // 0x105 sends 0x2345 with kAdfSetExtendedThousandEvent.
    const uint32_t argument = ((freq & 0xFFF) << 4) | (ext & 0xF);
    return AdfSetting{(ext & 0xF00) != 0 ? kAdfSetExtendedThousandEvent : kAdfSetExtendedEvent, argument};
}

uint32_t adf_standby_stepped(uint32_t code, int32_t delta) {
    // The digits have no band: they stop where five BCD digits end.
    return int_to_bcd(clamp_tuning(bcd_to_int(code) + delta, 0, 99999));
}

uint32_t adf_thousands_stepped(uint32_t ext, bool on) {
    int32_t n = bcd_to_int(ext);
    // Decimal 100 is group 2, so the tenths survive: 0x005 becomes 0x105, and switching on again
    // changes nothing.
    if (on && n < 100) n += 100;
    if (!on && n > 99) n -= 100;
    return int_to_bcd(n);
}

AdfFrequency adf_knob_stepped(uint32_t active, uint32_t active_ext, int32_t extended, bool up) {
    if (extended == 0) {
        int32_t n = bcd_to_int(active) + (up ? 1 : -1);
        if (!up && n < 200) n = 999;
        if (up && n > 999) n = 200;
        return AdfFrequency{int_to_bcd(n), 0};
    }
    // In tenths of a kHz: n whole kHz with the thousands, t the tenths.
    int32_t n = bcd_to_int(active);
    int32_t t = bcd_to_int(active_ext & 0xF);
    if ((active_ext & 0xF00) != 0) n += 1000;
    if (up) {
        if (t == 9) {
            t = 0;
            n += 1;
        } else {
            t += 1;
        }
        // 1699.9 stepped up carries to 1700.0 and comes round to 200.1, the mirror of the downward
        // wrap.
        if (n > 1699) {
            n = 200;
            t = 1;
        }
    } else {
        if (t == 0) {
            t = 9;
            n -= 1;
        } else {
            t -= 1;
        }
        // 200.0 is never tuned: below 200.1 the knob comes round to 1699.9.
        if (n == 200 && t == 0) {
            n = 1699;
            t = 9;
        }
    }
    uint32_t f = int_to_bcd(n);
    uint32_t e = int_to_bcd(t);
    // The thousands digit moves from the frequency into the extension: 1234 packs as 0x1234,
    // leaving 0x234 and the 0x100 mark.
    if (n > 999) {
        e |= 0x100;
        f &= 0xFFF;
    }
    return AdfFrequency{f, e};
}
