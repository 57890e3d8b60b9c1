// Print-time model: what the motion board and the exposures add up to per layer, scaled by
// the factor measured on real prints. Reads `VXM_Main_Obj` and `printPara`.
#include "machine/print/print_time.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/dev_path.h"
#include "base/log.h"
#include "base/regular_file.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/print/print_file.h"
#include "machine/print/print_params.h"  // updatePrintPara

std::atomic<uint32_t> print_time_used{0};

void print_time_count_cb(lv_timer_t *) {
    print_time_used.fetch_add(1);
}

namespace {

constexpr float kAccel = 10.0f;            // mm/s²
constexpr double kMeasuredFactor = 0.894;  // real prints against the model
constexpr double kFirstLayerCompensation = 150.0;
constexpr double kTail = 30.0;
constexpr uint32_t kEstimateCeiling = 360000;

double non_negative(double v) {
    // A NaN passes through, because NaN < 0 is false.
    return v < 0 ? 0 : v;
}

// Seconds the motion board adds after retract beyond the file's own rest, over n layers.
double compensation_extra(double r, int n) {
    // Each of the first 14 layers gets b, the shortfall of the rest below 40 s. After them the
    // extra drops by one second a layer until it would fall below zero, so c counts the layers
    // that still get some. With r = 30 and n = 20: b = 10, c = 6, and the sum is 140 for the first
    // 14 plus 9+8+7+6+5+4 = 39, so 179 s.
    double b = r < 40 ? 40 - r : 0;
    if (n <= 14) return b * n;
    double c = std::min(std::floor(b), double(n - 14));
    return c * b + 14 * b - 0.5 * c * (c + 1);
}

void hms(uint32_t s, int *h, int *m, int *sec) {
    *h = int(s / 3600);
    *m = int(s / 60 % 60);
    *sec = int(s % 60);
}

// Turns the raw model seconds into the estimate shown. A model of 10000 s with a 2 s rest after
// retract gives 150 - 2 + 8940 + 30 = 9118 s. A model that is not finite or is negative, as
// damaged parameters can produce, gives the file's own time.
uint32_t total_from_model(const print_time_model_t *m, uint32_t file_time) {
    double model = m->total_layers < 1 ? 0.0 : ptm_cum_seconds(m, m->total_layers);
    if (!std::isfinite(model) || model < 0) return file_time;
    double est_d = kFirstLayerCompensation - non_negative(m->rest_after_retract_s) +
                   kMeasuredFactor * model + kTail;
    // The range is tested before the cast, because converting an out-of-range double to uint32_t
    // is undefined.
    uint32_t est = est_d <= 0 ? 0 : est_d >= 4294967295.0 ? UINT32_MAX : uint32_t(est_d);
    // The file's time also wins when the estimate is shorter than it or above the ceiling of 100
    // hours.
    return (est > kEstimateCeiling || est < file_time) ? file_time : est;
}

// Regular files only, opened without waiting: a file named by a stick may be a FIFO, whose
// open would wait for a writer, and the file screen asks on the UI thread.
bool read_params(const std::string &real, uint8_t (&b)[VXM_PARAMS_SIZE]) {
    int fd = regular_file_fd(real);
    if (fd < 0) return false;
    // A short read counts as failure, so a file that ends inside the block never yields partly
    // filled parameters. The descriptor is closed on both paths.
    bool ok = pread(fd, b, sizeof b, VXM_OFF_PARAMS) == ssize_t(sizeof b);
    close(fd);
    return ok;
}

}  // namespace

// Speeds up and slows down at kAccel with a cruise between. For 5 mm at 60 mm/min, v = 1 mm/s,
// each ramp takes 0.1 s over 0.05 mm, and the result is 4.9 / 1 + 0.2 = 5.1 s. A move too short to
// reach v is two equal ramps, hence the square root. Non-finite, zero or negative input counts as
// no motion.
float ptm_motion_time(float d, float speed) {
    float v = speed / 60.0f;
    if (!std::isfinite(d) || !std::isfinite(v) || d <= 0 || v <= 0) return 0;
    float ta = v / kAccel;
    float da = 0.5f * kAccel * ta * ta;
    float t = d <= 2 * da ? 2 * std::sqrt(d / kAccel) : (d - 2 * da) / v + 2 * ta;
    return t < 0.001f ? 0 : t;
}

void ptm_from_globals(print_time_model_t *m) {
    const FILE_HEAD &h = VXM_Main_Obj.FileHead;
    // One copy serves all the fields below, so they come from the same set of parameters.
    const PrintParaSt p = print_para_copy();
    m->total_layers = int(h.totalLayers);
    m->xres = h.XResolution;
    m->yres = h.YResolution;
    m->bottom_plus_transition = int(p.BottomLayerCount + p.transitionLayerCount);
    m->bottom_exposure_s = p.bottomExposureTime;
    m->exposure_s = p.exposureTime;
    m->turnoff_s = float(h.TurnOffTime) / 1000.0f;
    m->rest_before_lift_s = p.restTimeBeforeLift;
    m->rest_after_lift_s = p.restTimeAfterLift;
    m->rest_after_retract_s = p.restTimeAfterRetract;
    m->bottom_motor_s = 0;
    m->normal_motor_s = 0;
    for (int i = 0; i < 2; ++i) {
        m->bottom_motor_s += ptm_motion_time(p.bottomLiftDistance[i], p.bottomLiftSpeed[i]) +
                             ptm_motion_time(p.bottomRetractDistance[i], p.bottomRetractSpeed[i]);
        m->normal_motor_s += ptm_motion_time(p.liftingDistance[i], p.liftingSpeed[i]) +
                             ptm_motion_time(p.retractDistance[i], p.retractSpeed[i]);
    }
}

int print_time_model_from_vxm(const char *path, print_time_model_t *m, uint32_t *file_time) {
    if (!path || !m) return -1;
    uint8_t b[VXM_PARAMS_SIZE];
    if (!read_params(dev_path(path), b)) return -1;
    uint32_t layers = vxm_be32(b + VXM_P_TOTAL_LAYERS);
    // Checked before the conversion to int and before anything is written, so on -1 both the model
    // and file_time are left as they were.
    if (layers < 1 || layers > 1000000) return -1;
    auto f32 = [&](uint32_t off) { return vxm_bef32(b + off); };
    auto motion = [&](int i) { return f32(VXM_P_MOTION + 4 * uint32_t(i)); };
    m->total_layers = int(layers);
    m->xres = vxm_be16(b + VXM_P_XRES);
    m->yres = vxm_be16(b + VXM_P_YRES);
    m->bottom_plus_transition =
        int(vxm_be32(b + VXM_P_BOTTOM_LAYERS) + vxm_be16(b + VXM_P_TRANSITION_LAYERS));
    m->bottom_exposure_s = f32(VXM_P_BOTTOM_EXPOSURE);
    m->exposure_s = f32(VXM_P_EXPOSURE);
    m->rest_before_lift_s = f32(VXM_P_REST_BEFORE_LIFT);
    m->rest_after_lift_s = f32(VXM_P_REST_AFTER_LIFT);
    m->rest_after_retract_s = f32(VXM_P_REST_AFTER_RETRACT);
    // Reads rest_after_lift_s back in delay mode 1, so that field must be filled first.
    m->turnoff_s = b[VXM_P_DELAY_MODE] == 1 ? m->rest_after_lift_s : f32(VXM_P_TURN_OFF);
    // Motion floats in file order: bottom lift, lift, bottom retract, retract (distance,
    // speed), then the same four for the second stage.
    m->bottom_motor_s = 0;
    m->normal_motor_s = 0;
    for (int stage = 0; stage < 2; ++stage) {
        // Eight floats a stage: the second stage starts at index 8, and its retract speed is index
        // 15, 60 bytes into the motion block.
        int base = stage * 8;
        m->bottom_motor_s += ptm_motion_time(motion(base + 0), motion(base + 1)) +
                             ptm_motion_time(motion(base + 4), motion(base + 5));
        m->normal_motor_s += ptm_motion_time(motion(base + 2), motion(base + 3)) +
                             ptm_motion_time(motion(base + 6), motion(base + 7));
    }
    if (file_time) *file_time = vxm_be32(b + VXM_P_PRINT_TIMES);
    return 0;
}

double ptm_cum_seconds(const print_time_model_t *m, int n) {
    if (n < 1) return 0;
    double r = non_negative(m->rest_after_retract_s);
    // Transition layers are charged in full as bottom layers. With 10 bottom and transition
    // layers, n = 100 splits into 10 and 90, and n = 4 is all bottom; the outer max keeps a
    // negative count from adding normal layers.
    int nb = std::max(0, std::min(n, m->bottom_plus_transition));
    return (double(m->exposure_s) + m->normal_motor_s) * (n - nb) +
           (double(m->bottom_exposure_s) + m->bottom_motor_s) * nb +
           (double(m->turnoff_s) + m->rest_before_lift_s + m->rest_after_lift_s + r) * n +
           compensation_extra(r, n);
}

uint32_t print_time_model_total(const print_time_model_t *m, uint32_t file_time) {
    return total_from_model(m, file_time);
}

uint32_t calculate_total_print_time() {
    // Must come first: ptm_from_globals reads the parameters this call refreshes.
    updatePrintPara();
    print_time_model_t m;
    ptm_from_globals(&m);
    const FILE_HEAD &h = VXM_Main_Obj.FileHead;
    double model = m.total_layers < 1 ? 0.0 : ptm_cum_seconds(&m, m.total_layers);
    uint32_t result = total_from_model(&m, h.PrintTimes);
    {
        std::lock_guard<std::mutex> lock(printPara_mutex);
        printPara.total_time = float(result);
    }
    int fh, fm, fs, rh, rm, rs;
    hms(h.PrintTimes, &fh, &fm, &fs);
    hms(result, &rh, &rm, &rs);
    log_printf_lvl(LOG_LEVEL_DEBUG,
                   "[ print time ] file:%d -> %02d:%02d:%02d, cal %.2f -> %u = %02d:%02d:%02d\n",
                   int(h.PrintTimes), fh, fm, fs, model, result, rh, rm, rs);
    log_printf_lvl(LOG_LEVEL_DEBUG,
                   "[ print time ] bottom lift %.2f/%.2f mm @ %.1f/%.1f mm/min, motor %.2fs\n",
                   printPara.bottomLiftDistance[0], printPara.bottomLiftDistance[1],
                   printPara.bottomLiftSpeed[0], printPara.bottomLiftSpeed[1], m.bottom_motor_s);
    log_printf_lvl(LOG_LEVEL_DEBUG,
                   "[ print time ] lift %.2f/%.2f mm @ %.1f/%.1f mm/min, motor %.2fs\n",
                   printPara.liftingDistance[0], printPara.liftingDistance[1],
                   printPara.liftingSpeed[0], printPara.liftingSpeed[1], m.normal_motor_s);
    log_printf_lvl(
        LOG_LEVEL_DEBUG,
        "[ print time ] rests before lift %.2fs, after lift %.2fs, after retract %.2fs\n",
        m.rest_before_lift_s, m.rest_after_lift_s, m.rest_after_retract_s);
    return result;
}

uint32_t calculate_total_print_time_by_actual() {
    static uint32_t last_done = 0;
    static double smoothed = 0;
    uint32_t total = uint16_t(VXM_Main_Obj.FileHead.totalLayers);
    uint32_t done = std::min<uint32_t>(VXM_Main_Obj.CurrentLayerNumber, total);
    uint32_t elapsed = print_time_used.load();
    // Fewer layers done than at the last call means another print has begun, so the old smoothed
    // value is dropped. last_done is updated before the early returns below, so this is noticed
    // even while they still apply.
    if (done < last_done) smoothed = 0;
    last_done = done;
    float estimate = print_para_copy().total_time;
    uint32_t start_estimate = estimate > 0 ? uint32_t(estimate) : 0;
    if (total == 0 || done < 20 || elapsed < 120) return start_estimate;
    print_time_model_t m;
    ptm_from_globals(&m);
    double model_done = ptm_cum_seconds(&m, int(done));
    // Written as a negation so that a NaN model also takes this return; it also keeps the division
    // below away from values near zero.
    if (!(model_done >= 1)) return start_estimate;
    // k compares real time with the raw model, without kMeasuredFactor or the fixed additions.
    // With 1000 s elapsed against 800 s modelled, k = 1.25, and a full model of 8000 s gives a
    // target of 10000 s. The clamp limits what a stall or a miscount can do.
    double k = std::clamp(double(elapsed) / model_done, 0.5, 3.0);
    double target = k * ptm_cum_seconds(&m, int(total));
    double previous = smoothed;
    // Moves a fifth of the way to the target at each call: from 9000 towards 10000 it becomes
    // 9200. The first value after a reset is taken whole.
    smoothed = previous <= 0 ? target : previous + 0.2 * (target - previous);
    // The total may not fall below the time already spent, or the time left would be negative.
    if (smoothed < elapsed) smoothed = elapsed;
    log_printf_lvl(LOG_LEVEL_DEBUG,
                   "[ print time ] 回推: 完成 %u/%u 层, 实际 %us / 模型 %.0fs -> k=%.3f, 总时间 "
                   "%us -> %.0fs\n",
                   done, total, elapsed, model_done, k, start_estimate, smoothed);
    return smoothed >= 4294967295.0 ? UINT32_MAX : uint32_t(smoothed);
}

bool print_resolution_printable(int x, int y) {
    // Both sides must match exactly; a file with width and height swapped is refused too.
    return x == int(VXM_PANEL_X) && y == int(VXM_PANEL_Y);
}
