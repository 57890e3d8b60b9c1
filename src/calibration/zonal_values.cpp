// The zonal exposure test's data rules (see the header).
#include "calibration/zonal_values.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/decimal_text.h"
#include "base/log.h"
#include "machine/print/print_file.h"  // the board's bounds of times, distances and speeds

// Turns typed text and button choices into exposure settings, and keeps the eight zone times in
// step with the base and the increment. `zonal_check_value` judges a typed value, and
// `zonal_store_value` runs that check again itself, so a refused text is not stored even if the
// caller skipped the check. A new base, increment or resin refills `time_data` and so replaces
// zone times typed one by one, while storing one zone's time only pushes later zones up. The
// functions take the data and the flag as arguments and leave `setting_flag` alone.
uint8_t setting_flag = ZONAL_FLAG_BASE;

namespace {
struct Resin {
    const char *name;
    float base;  // s; < 0: the current base ("Custom")
    const char *layer_word;
};
// The position is the resin index. "Custom" has to stay at 3, because `custom_record` picks its
// record with ZONAL_RESIN_CUSTOM.
const Resin kResins[4] = {
    {"Ovel Q5X", 0.8f, "0.05"},
    {"TVK", 1.2f, "0.05"},
    {"Velitrane", 1.0f, "0.03"},
    {"Custom", -1.0f, "0.05"},
};

struct Model {
    const char *name, *word;
};
const Model kModels[ZONAL_MODEL_COUNT] = {
    {"Tremmix", "tremmix"},
    {"Plosset", "Plosset"},
    {"Gorrin Head", "Gorrin"},
};

// The "Custom" parameters: the lowest the keypad takes is just above 0; the highest is what the
// board accepts of a print file.
struct CustomField {
    uint8_t flag;
    float max;
};
// Zone, base and increment flags are absent, so `custom_field` returns null for them and
// `zonal_check_value` goes on to their own rules.
const CustomField kCustom[] = {
    {ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE, ZONAL_TIME_MAX_S},
    {ZONAL_FLAG_CUSTOM_TRANSITION, 1000.0f},
    {ZONAL_FLAG_CUSTOM_REST_AFTER_RETRACT, VXM_MAX_TIME_S},
    {ZONAL_FLAG_CUSTOM_LIFT_DISTANCE, VXM_MAX_DISTANCE_MM},
    {ZONAL_FLAG_CUSTOM_LIFT_SPEED, VXM_MAX_SPEED_MM_MIN},
    {ZONAL_FLAG_CUSTOM_RETRACT_SPEED, VXM_MAX_SPEED_MM_MIN},
};
// The bound itself is refused: 0 fails, while 0.01, the low end shown in the range hint, passes.
constexpr float CUSTOM_MIN_EXCLUSIVE = 0.0001f;
// Below this step a later zone is raised to 0.1 s above the one before it.
constexpr float ZONE_MIN_STEP_S = 0.01f;
constexpr float ZONE_RAISE_S = 0.1f;

const CustomField *custom_field(uint8_t flag) {
    for (const CustomField &c : kCustom)
        if (c.flag == flag) return &c;
    return nullptr;
}

// An index outside 0..n-1 becomes 0, not the nearest end: with n = 4, both -1 and 4 give the first
// entry.
int clamp_index(int i, int n) {
    return i < 0 || i >= n ? 0 : i;
}

PrintParaSt &custom_record(ui_zonal_exposure_data_t &d) {
    return d.resin_printPara[ZONAL_RESIN_CUSTOM];
}

zonal_check_t accepted() {
    zonal_check_t c{};
    c.ok = true;
    return c;
}
zonal_check_t refused(const char *hint) {
    // Value-initialising leaves `ok` false. A hint longer than 23 characters is cut but still
    // terminated.
    zonal_check_t c{};
    snprintf(c.hint, sizeof c.hint, "%s", hint);
    return c;
}
zonal_check_t refused_above(double previous, const char *mark) {
    return refused(("> " + decimal_text(previous, 2, mark)).c_str());
}
zonal_check_t refused_range(double lo, double hi, const char *mark) {
    // The low end gets two decimals and the high end none, so 0.01 and 1000 read "0.01-1000".
    return refused((decimal_text(lo, 2, mark) + "-" + decimal_text(hi, 0, mark)).c_str());
}
zonal_check_t range_check(float v, float lo, float hi, const char *mark) {
    if (v < lo || v > hi) return refused_range(double(lo), double(hi), mark);
    return accepted();
}
}  // namespace

const char *zonal_resin_name(int resin) {
    return kResins[clamp_index(resin, 4)].name;
}
const char *zonal_resin_layer_word(int resin) {
    return kResins[clamp_index(resin, 4)].layer_word;
}
const char *zonal_model_name(int model) {
    return kModels[clamp_index(model, ZONAL_MODEL_COUNT)].name;
}
const char *zonal_model_word(int model) {
    return kModels[clamp_index(model, ZONAL_MODEL_COUNT)].word;
}

bool zonal_test_path(char *out, size_t cap, int model, int resin, int zones) {
    if (cap) out[0] = '\0';
    // Here a bad index is refused instead of counted as 0, so a wrong choice cannot quietly name
    // another test's file.
    if (model < 0 || model >= ZONAL_MODEL_COUNT || resin < 0 || resin > 3 || zones < 2 ||
        zones > ZONAL_ZONES_MAX || zones % 2)
        return false;
    // Model 0, resin 2 and 6 zones give "/mnt/firstprint/tremmix_0.03_zone6.vxm".
    int n = snprintf(out, cap, "/mnt/firstprint/%s_%s_zone%d.vxm",  // logical path
                     kModels[model].word, kResins[resin].layer_word, zones);
    // snprintf returns the length it needed, so a result of `cap` or more means the path was cut.
    return n > 0 && size_t(n) < cap;
}

int zonal_zone_count(const ui_zonal_exposure_data_t &d) {
    return 2 * (clamp_index(d.number_select_index, 4) + 1);
}

void zonal_data_reset(ui_zonal_exposure_data_t &d) {
    d.resin_select_index = 0;
    // Base and increment must be set before the fill, which reads both. The zone-count index and
    // the resin records keep their values.
    d.base_exposure = 1.0f;
    d.increment = 0.2f;
    zonal_fill_increment(d);
}

void zonal_fill_increment(ui_zonal_exposure_data_t &d) {
    // Fills all eight times even when fewer zones are selected. Multiplying from the base keeps
    // rounding errors from adding up along the row.
    for (int i = 0; i < ZONAL_ZONES_MAX; ++i)
        d.time_data[i] = d.base_exposure + float(i) * d.increment;
}

void zonal_apply_resin(ui_zonal_exposure_data_t &d, int resin, int number_index) {
    resin = clamp_index(resin, 4);
    number_index = clamp_index(number_index, 4);
    d.number_select_index = number_index;
    // A negative table base is the mark of "Custom" and selects the base already in the data.
    double from =
        kResins[resin].base < 0.0f ? double(d.base_exposure) : double(kResins[resin].base);
    // TVK at index 2 (6 zones) starts at 1.2 - 0.4 = 0.8 s. The negated comparison that follows
    // also catches a base that is not a number.
    double base = from - 0.2 * number_index;
    // "Custom" lowers its own base again at every Next; it stops at the shortest time.
    if (!(base >= double(ZONAL_TIME_MIN_S))) base = double(ZONAL_TIME_MIN_S);
    d.base_exposure = float(base);
    zonal_fill_increment(d);
    log_printf("[ Zonal Exposure ] data: %f\n", double(d.base_exposure));
}

void zonal_enter_increment_mode(ui_zonal_exposure_data_t &d) {
    // Has to come before the fill, which writes time_data[0] from the base.
    d.base_exposure = d.time_data[0];
    zonal_fill_increment(d);
}

zonal_check_t zonal_check_value(const ui_zonal_exposure_data_t &d, uint8_t flag, const char *text,
                                const char *mark) {
    double parsed = 0.0;
    bool number = decimal_text_parse(text, mark, &parsed);
    float v = float(parsed);
    if (flag < ZONAL_ZONES_MAX) {
        // With zone times 1.0, 1.2, 1.4, typing 1.1 for flag 2 is refused because it must exceed
        // 1.2. Text that is no number gets the same hint. Zone 0 has no predecessor and goes
        // straight to the range check.
        if (flag > 0 && !(number && v > d.time_data[flag - 1]))
            return refused_above(double(d.time_data[flag - 1]), mark);
        // -1 stands for unreadable text: it lies below the minimum, so the ordinary range hint
        // comes back.
        return range_check(number ? v : -1.0f, ZONAL_TIME_MIN_S, ZONAL_TIME_MAX_S, mark);
    }
    if (const CustomField *c = custom_field(flag)) {
        if (!number || !(v > CUSTOM_MIN_EXCLUSIVE)) return refused("> 0");
        if (v > c->max) return refused_range(0.01, double(c->max), mark);
        return accepted();
    }
    if (flag == ZONAL_FLAG_BASE) {
        if (!number) return range_check(-1.0f, ZONAL_TIME_MIN_S, ZONAL_TIME_MAX_S, mark);
        return range_check(v, ZONAL_TIME_MIN_S, ZONAL_TIME_MAX_S, mark);
    }
    if (flag == ZONAL_FLAG_INCREMENT) {
        if (!number || v > ZONAL_INCREMENT_MAX_S)
            return refused_range(0.0, double(ZONAL_INCREMENT_MAX_S), mark);
        return accepted();
    }
    // Flags with no meaning, such as 8 to 15, end here.
    return refused("-");
}

float zonal_current_value(const ui_zonal_exposure_data_t &d, uint8_t flag) {
    const PrintParaSt &c = d.resin_printPara[ZONAL_RESIN_CUSTOM];
    if (flag < ZONAL_ZONES_MAX) return d.time_data[flag];
    switch (flag) {
        case ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE:
            return c.bottomExposureTime;
        case ZONAL_FLAG_CUSTOM_TRANSITION:
            return float(c.transitionLayerCount);
        case ZONAL_FLAG_CUSTOM_REST_AFTER_RETRACT:
            return c.restTimeAfterRetract;
        case ZONAL_FLAG_CUSTOM_LIFT_DISTANCE:
            // Lift and retract values are read from element 0 of their arrays, the element
            // `zonal_store_value` writes.
            return c.bottomLiftDistance[0];
        case ZONAL_FLAG_CUSTOM_LIFT_SPEED:
            return c.bottomLiftSpeed[0];
        case ZONAL_FLAG_CUSTOM_RETRACT_SPEED:
            return c.bottomRetractSpeed[0];
        case ZONAL_FLAG_BASE:
            return d.base_exposure;
        case ZONAL_FLAG_INCREMENT:
            return d.increment;
        default:
            return 0.0f;
    }
}

bool zonal_store_value(ui_zonal_exposure_data_t &d, uint8_t flag, const char *text,
                       const char *mark) {
    // Checking before the first write is what leaves the data unchanged on a refusal.
    if (!zonal_check_value(d, flag, text, mark).ok) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ Zonal Exposure ] value \"%s\" refused for %u\n",
                       text ? text : "", unsigned(flag));
        return false;
    }
    // The one place the typed text becomes the stored number.
    double parsed = 0.0;
    // The result needs no test, since the check has already parsed this text with the same mark.
    decimal_text_parse(text, mark, &parsed);
    float v = float(parsed);
    PrintParaSt &c = custom_record(d);
    switch (flag) {
        case ZONAL_FLAG_BASE:
            d.base_exposure = v;
            zonal_fill_increment(d);
            return true;
        case ZONAL_FLAG_INCREMENT:
            d.increment = v;
            zonal_fill_increment(d);
            return true;
        case ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE:
            c.bottomExposureTime = v;
            return true;
        case ZONAL_FLAG_CUSTOM_TRANSITION:
            c.transitionLayerCount = uint32_t(v);
            return true;
        case ZONAL_FLAG_CUSTOM_REST_AFTER_RETRACT:
            c.restTimeAfterRetract = v;
            return true;
        case ZONAL_FLAG_CUSTOM_LIFT_DISTANCE:
            c.bottomLiftDistance[0] = v;
            return true;
        case ZONAL_FLAG_CUSTOM_LIFT_SPEED:
            c.bottomLiftSpeed[0] = v;
            return true;
        case ZONAL_FLAG_CUSTOM_RETRACT_SPEED:
            c.bottomRetractSpeed[0] = v;
            return true;
        default:
            break;
    }
    // Keeps the index below within the eight zones.
    if (flag >= ZONAL_ZONES_MAX) return false;
    d.time_data[flag] = v;
    // Runs upwards so that each zone is compared with its already raised predecessor. With 1.0,
    // 1.2, 1.4, 1.6, 1.8 and flag 1 set to 1.5, the next two become 1.6 and 1.7, and 1.8 stays.
    for (int i = 1; i < ZONAL_ZONES_MAX; ++i) {
        if (d.time_data[i] - d.time_data[i - 1] < ZONE_MIN_STEP_S)
            d.time_data[i] = d.time_data[i - 1] + ZONE_RAISE_S;
        log_printf("[ %s %d : %s ] [%d] %f s\n", __FILE__, __LINE__, __func__, i,
                   double(d.time_data[i]));
    }
    return true;
}

int zonal_bottom_seconds(const PrintParaSt &p) {
    float v = p.bottomExposureTime;
    // NaN, infinity and negative times count as 0, before the conversion to int, which is
    // undefined for values int cannot hold.
    if (!std::isfinite(v) || v < 0.0f) return 0;
    // The fraction is dropped, not rounded: 30.9 gives 30.
    return v > 1e6f ? 1000000 : int(v);
}

int zonal_bottom_step(PrintParaSt &p, int delta) {
    // Steps from the whole seconds: 30.9 with +1 stores 31. At the ends the value stays put, so 45
    // with +1 remains 45, and an unusable time read as 0 becomes 1.
    int v = zonal_bottom_seconds(p) + delta;
    if (v < ZONAL_BOTTOM_STEP_MIN_S) v = ZONAL_BOTTOM_STEP_MIN_S;
    if (v > ZONAL_BOTTOM_STEP_MAX_S) v = ZONAL_BOTTOM_STEP_MAX_S;
    p.bottomExposureTime = float(v);
    return v;
}
