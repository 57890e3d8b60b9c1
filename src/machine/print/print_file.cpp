// Header, preview and layer-record readers of the .vxm format. Every read checks its count,
// so a file cut short is refused instead of leaving stale fields behind. Writes
// `VXM_Main_Obj`, `printPara`, `box.Total_Layers`, `Transition_interval` and `sdpos`.
#include "machine/print/print_file.h"

#include <cmath>
#include <vector>

#include "base/log.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_image.h"
#include "machine/print/print_events.h"
#include "machine/print/print_reader.h"
#include "machine/print/print_time.h"

// Loads a print file's header, preview and layer records from a Reader into shared globals and
// decides whether the header can be printed. The header comes in three stages that each go on from
// the position the one before left, so vxm_read_header must run them in order from offset 0.
// ZVQDLPPrint_PrepareToPrintGetParam joins the steps for G_Reader: preview, header, then the value
// check. The layer-record readers afterwards overwrite the `cur_` fields of the same FileHead, and
// the getters at the end answer from it.
VXM_Main VXM_Main_Obj;
// In seconds, though it is derived from header times in milliseconds.
float Transition_interval;
// Offset where the record last asked for by Get_Layer_Definition begins.
int64_t sdpos;

namespace {

// Seconds in the file to whole milliseconds, truncated.
uint32_t ms_of(float s) {
    // The product is taken in double and then cut, so 2.3f, which is slightly below 2.3, gives
    // 2299 and not 2300.
    double ms = double(s) * 1000.0;
    // Written as a negated comparison so that NaN also ends as 0; converting NaN or a negative
    // value to an unsigned integer is undefined.
    if (!(ms > 0)) return 0;
    // Infinity and times too long for 32 bits stop at the largest value, as their conversion would
    // be undefined too.
    if (ms >= 4294967295.0) return UINT32_MAX;
    return uint32_t(ms);
}

// Succeeds only on the full count. A reader's size_t(-1) is logged as -1, and the logged offset is
// asked for after the failed read.
bool read_exact(Reader *r, void *buf, size_t n, const char *who) {
    size_t got = r->Read(buf, n, r);
    if (got == n) return true;
    // FTell may be missing here: reader_usable does not ask for it from the stages that seek.
    long long at = r->FTell ? (long long)r->FTell(r) : -1;
    log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] short read: %lld of %zu bytes (offset %lld, %s)\n", who,
                   got == size_t(-1) ? -1LL : (long long)got, n, at, r->filename);
    return false;
}

// Stages that jump to a fixed offset need FSeek; those that go on from the current position need
// FTell instead. Read is needed by both.
bool reader_usable(Reader *r, bool needs_seek, const char *who) {
    if (r && r->Read && (needs_seek ? r->FSeek != nullptr : r->FTell != nullptr)) return true;
    log_printf_lvl(LOG_LEVEL_ERROR,
                   needs_seek ? "[ %s ] invalid reader (NULL or missing Read/FSeek)\n"
                              : "[ %s ] invalid reader (NULL or missing Read/FTell)\n",
                   who);
    return false;
}

// Reads the parameter-block span [from, from + n) at the reader's position into `block`.
bool read_param_span(Reader *r, uint8_t *block, uint32_t from, uint32_t n, const char *who) {
    // The span lands at its own offset within the block, so callers index with the same VXM_P_
    // offsets whichever part they read. The rest of the block stays unset and must not be used.
    return read_exact(r, block + from, n, who);
}

// Needs the two exposure times from the second header stage and the mode and layer count from the
// third, so it can run only once all of them are stored.
void derive_transition_interval(FILE_HEAD &h) {
    if (h.Advance_Mode != 0 || h.transition_layers == 0) return;
    // The times are unsigned: without this test a bottom exposure shorter than the normal one
    // would wrap to a huge step.
    if (h.BottomExposureTime >= h.ExposureTime) {
        // N transition layers lie between the two exposures, which makes N + 1 steps. With 30000
        // ms, 2500 ms and 10 layers: 27500 / 11 = 2500 ms, stored as 2.5 s. A fraction of a
        // millisecond is dropped.
        uint32_t step_ms =
            (h.BottomExposureTime - h.ExposureTime) / (uint32_t(h.transition_layers) + 1);
        Transition_interval = float(step_ms) / 1000.0f;
        printPara.transitionLayerIntervalTimeDiffeence = Transition_interval;
    } else {
        Transition_interval = 0;
    }
}

// Reads bytes 0 to 63 of the record: a two-byte flag, fifteen four-byte floats, then a two-byte
// value. The caller must have filled all of them.
void parse_layer_record(const uint8_t *p, FILE_HEAD &h) {
    h.cur_PauseFlag = uint8_t(vxm_be16(p));
    h.cur_PausePositonZ = vxm_bef32(p + 2);
    h.cur_layerPositionZ = vxm_bef32(p + 6);
    h.cur_layerExposureTime = vxm_bef32(p + 10);
    h.cur_layerOffTime = vxm_bef32(p + 14);
    h.cur_layer_Before_lift_static_time = vxm_bef32(p + 18);
    h.cur_layer_After_lift_static_time = vxm_bef32(p + 22);
    h.cur_layer_After_retract_static_time = vxm_bef32(p + 26);
    h.cur_layer_LiftDist = vxm_bef32(p + 30);
    h.cur_layer_LiftSpeed = vxm_bef32(p + 34);
    h.cur_layer_Lift_Second_Dist = vxm_bef32(p + 38);
    h.cur_layer_Lift_Second_Speed = vxm_bef32(p + 42);
    h.cur_layer_RetractDist = vxm_bef32(p + 46);
    h.cur_layer_RetractSpeed = vxm_bef32(p + 50);
    h.cur_layer_Retract_Second_Dist = vxm_bef32(p + 54);
    h.cur_layer_Retract_Second_Speed = vxm_bef32(p + 58);
    h.cur_layer_LigthPwm = vxm_be16(p + 62);
}

}  // namespace

// Expects the reader at the start of the file. Version and identifier are both read before either
// is stored. On success the reader stands at VXM_P_EXPOSURE within the parameter block, where the
// second stage begins.
int VXM_Main_GetFileHead1(Reader *r) {
    static const char *who = "VXM_Main_GetFileHead1";
    if (!reader_usable(r, true, who)) return -1;
    FILE_HEAD &h = VXM_Main_Obj.FileHead;
    uint8_t id[8];
    uint8_t version[4];
    if (!read_exact(r, version, sizeof version, who) || !read_exact(r, id, sizeof id, who))
        return -1;
    memcpy(h.Version, version, sizeof version);
    memcpy(h.identifier, id, sizeof id);
    // The eighth byte gives way to a terminator, leaving at most seven characters.
    h.identifier[7] = 0;
    r->FSeek(VXM_OFF_PARAMS, r);
    uint8_t b[VXM_PARAMS_SIZE];
    if (!read_param_span(r, b, 0, VXM_P_EXPOSURE, who)) return -1;
    h.totalLayers = vxm_be32(b + VXM_P_TOTAL_LAYERS);
    box.Total_Layers = int(h.totalLayers);
    h.XResolution = vxm_be16(b + VXM_P_XRES);
    h.YResolution = vxm_be16(b + VXM_P_YRES);
    h.PlatformXLength = vxm_bef32(b + VXM_P_PLATFORM_X);
    h.PlatformYLength = vxm_bef32(b + VXM_P_PLATFORM_Y);
    h.LayerThickness = vxm_bef32(b + VXM_P_LAYER_THICKNESS);
    return 0;
}

// Does not seek, so it must directly follow VXM_Main_GetFileHead1. Times are kept twice: as the
// file's float seconds in printPara, and as whole milliseconds in FileHead. A short read changes
// neither.
int VXM_Main_GetFilePreviewHead2(Reader *r) {
    static const char *who = "VXM_Main_GetFilePreviewHead2";
    if (!reader_usable(r, false, who)) return -1;
    uint8_t b[VXM_PARAMS_SIZE];
    if (!read_param_span(r, b, VXM_P_EXPOSURE, VXM_P_MOTION - VXM_P_EXPOSURE, who)) return -1;
    FILE_HEAD &h = VXM_Main_Obj.FileHead;
    float exposure = vxm_bef32(b + VXM_P_EXPOSURE);
    float before_lift = vxm_bef32(b + VXM_P_REST_BEFORE_LIFT);
    float after_lift = vxm_bef32(b + VXM_P_REST_AFTER_LIFT);
    float after_retract = vxm_bef32(b + VXM_P_REST_AFTER_RETRACT);
    float bottom_exposure = vxm_bef32(b + VXM_P_BOTTOM_EXPOSURE);
    printPara.exposureTime = exposure;
    printPara.restTimeBeforeLift = before_lift;
    printPara.restTimeAfterLift = after_lift;
    printPara.restTimeAfterRetract = after_retract;
    printPara.bottomExposureTime = bottom_exposure;
    h.ExposureTime = ms_of(exposure);
    h.Exposure_delay_mode = b[VXM_P_DELAY_MODE];
    h.TurnOffTime = ms_of(vxm_bef32(b + VXM_P_TURN_OFF));
    h.Before_lift_static_time = ms_of(before_lift);
    h.After_lift_static_time = ms_of(after_lift);
    h.After_retract_static_time = ms_of(after_retract);
    h.BottomExposureTime = ms_of(bottom_exposure);
    h.Bottomlayers = vxm_be32(b + VXM_P_BOTTOM_LAYERS);
    printPara.BottomLayerCount = h.Bottomlayers;
    // In this mode the rest after the lift replaces the file's own turn-off time, so this must
    // follow both assignments above.
    if (h.Exposure_delay_mode == 1) h.TurnOffTime = h.After_lift_static_time;
    return 0;
}

// Takes the rest of the parameter block from where the second stage stopped, and derives the
// transition step last, when all its inputs are in place.
int ZVQDLPMain_GetFilePreviewHead3(Reader *r) {
    static const char *who = "ZVQDLPMain_GetFilePreviewHead3";
    if (!reader_usable(r, false, who)) return -1;
    uint8_t b[VXM_PARAMS_SIZE];
    if (!read_param_span(r, b, VXM_P_MOTION, uint32_t(VXM_PARAMS_SIZE) - uint32_t(VXM_P_MOTION),
                         who))
        return -1;
    FILE_HEAD &h = VXM_Main_Obj.FileHead;
    // The order is the file's: entry i is read from VXM_P_MOTION + 4 * i, so LiftSpeed (i = 3)
    // comes from 12 bytes in. Moving an entry loads the wrong value into a field.
    float *motion[16] = {&h.BottomLiftDist,
                         &h.BottomLiftSpeed,
                         &h.LiftDist,
                         &h.LiftSpeed,
                         &h.BottomRetractDist,
                         &h.BottomRetractSpeed,
                         &h.RetractDist,
                         &h.RetractSpeed,
                         &h.BottomLift_second_Dist,
                         &h.BottomLift_second_Speed,
                         &h.Lift_second_Dist,
                         &h.Lift_second_Speed,
                         &h.BottomRetract_second_Dist,
                         &h.BottomRetract_second_Speed,
                         &h.Retract_second_Dist,
                         &h.Retract_second_Speed};
    for (int i = 0; i < 16; ++i) *motion[i] = vxm_bef32(b + VXM_P_MOTION + 4 * i);
    h.BottomLigthPwm = vxm_be16(b + VXM_P_BOTTOM_PWM);
    h.LigthPwm = vxm_be16(b + VXM_P_PWM);
    h.Advance_Mode = b[VXM_P_ADVANCE_MODE];
    h.PrintTimes = vxm_be32(b + VXM_P_PRINT_TIMES);
    // Scaled down by a thousand on reading: 1500 in the file is kept as 1.5.
    h.TotalVolume = vxm_bef32(b + VXM_P_TOTAL_VOLUME) / 1000.0f;
    h.TotalWeight = vxm_bef32(b + VXM_P_TOTAL_WEIGHT);
    h.TotalPrice = vxm_bef32(b + VXM_P_TOTAL_PRICE);
    memcpy(h.PriceUnit, b + VXM_P_PRICE_UNIT, sizeof h.PriceUnit);
    h.LayerContent_position_offset = vxm_be32(b + VXM_P_CONTENT_OFFSET);
    h.Grayscale_level = b[VXM_P_GRAYSCALE];
    h.transition_layers = vxm_be16(b + VXM_P_TRANSITION_LAYERS);
    derive_transition_interval(h);
    return 0;
}

// Returns 0 when all three stages succeed. After -1 the fields of the stages that did succeed are
// already replaced, so FileHead may mix two files and must not be used.
int vxm_read_header(Reader *r) {
    // The first stage refuses and logs such a reader, so handing it over avoids calling a null
    // FSeek here.
    if (!r || !r->FSeek) return VXM_Main_GetFileHead1(r);
    r->FSeek(0, r);
    if (VXM_Main_GetFileHead1(r) != 0) return -1;
    if (VXM_Main_GetFilePreviewHead2(r) != 0) return -1;
    return ZVQDLPMain_GetFilePreviewHead3(r);
}

// Widens each channel by repeating its own lowest bits: red 31 gives 248 + 7 = 255 and green 63
// gives 252 + 3 = 255, so full white stays full. Red 16 gives 128.
uint32_t ZVQDLPMain_RGB565ToRGB888(uint16_t c) {
    uint32_t r5 = c >> 11, g6 = (c >> 5) & 63, b5 = c & 31;
    uint32_t r8 = r5 * 8 + r5 % 8, g8 = g6 * 4 + g6 % 4, b8 = b5 * 8 + b5 % 8;
    return r8 << 16 | g8 << 8 | b8;
}

// The picture is cleared before anything can fail, so an unreadable preview leaves zeros and not
// the previous file's image.
int VXM_Main_GetPreviewBig(Reader *r) {
    static const char *who = "VXM_Main_GetPreviewBig";
    memset(VXM_Main_Obj.previewDataBig, 0, sizeof VXM_Main_Obj.previewDataBig);
    if (!reader_usable(r, true, who)) return -1;
    r->FSeek(VXM_OFF_PREVIEW_BIG, r);
    // Two bytes a pixel, read whole before any is converted, so a short read leaves no partial
    // picture.
    std::vector<uint8_t> raw(size_t(VXM_PREVIEW_BIG_PIXELS) * 2);
    if (!read_exact(r, raw.data(), raw.size(), who)) return -1;
    for (uint32_t i = 0; i < VXM_PREVIEW_BIG_PIXELS; ++i)
        VXM_Main_Obj.previewDataBig[i] = ZVQDLPMain_RGB565ToRGB888(vxm_be16(&raw[2 * i]));
    return 0;
}

// Clears the header only; the current layer number, the big preview and printPara keep their
// values.
void vxm_file_head_clear() {
    memset(&VXM_Main_Obj.FileHead, 0, sizeof VXM_Main_Obj.FileHead);
}

// Returns the first reason found, or nullptr when the header passes. It changes nothing, so it can
// judge any header and parameters handed to it.
const char *vxm_header_refusal(const FILE_HEAD &h, const PrintParaSt &p, int64_t file_size) {
    // A layer takes at least its record, its block length and the block's marker byte.
    constexpr int64_t kLeastLayerBytes = VXM_LAYER_RECORD_SIZE + 5;
    if (h.totalLayers < 1) return "no layers";
    if (h.totalLayers > VXM_MAX_LAYERS) return "more layers than the board counts";
    // A negative size skips this test. A file that ends before the first layer's offset gives a
    // quotient of 0 or less, which refuses even a single layer.
    if (file_size >= 0 &&
        int64_t(h.totalLayers) > (file_size - VXM_OFF_FIRST_LAYER) / kLeastLayerBytes)
        return "more layers than the file holds";
    if (!print_resolution_printable(h.XResolution, h.YResolution)) return "resolution";
    auto within = [](float v, float max) { return std::isfinite(v) && v >= 0.0f && v <= max; };
    // Zero is refused here, while `within` lets it pass for times, distances and speeds.
    if (!std::isfinite(h.LayerThickness) || !(h.LayerThickness > 0.0f) ||
        h.LayerThickness > VXM_MAX_LAYER_MM)
        return "layer height";
    // A layer count and a layer height that each pass can still multiply to too tall a print.
    if (float(h.totalLayers) * h.LayerThickness > VXM_MAX_HEIGHT_MM) return "total height";
    // Checked on the float seconds, because ms_of has already turned NaN and negative times into 0
    // in the header's copies.
    for (float t : {p.exposureTime, p.bottomExposureTime, p.restTimeBeforeLift, p.restTimeAfterLift,
                    p.restTimeAfterRetract})
        if (!within(t, VXM_MAX_TIME_S)) return "exposure or rest time";
    const float stages[8][2] = {{h.BottomLiftDist, h.BottomLiftSpeed},
                                {h.LiftDist, h.LiftSpeed},
                                {h.BottomRetractDist, h.BottomRetractSpeed},
                                {h.RetractDist, h.RetractSpeed},
                                {h.BottomLift_second_Dist, h.BottomLift_second_Speed},
                                {h.Lift_second_Dist, h.Lift_second_Speed},
                                {h.BottomRetract_second_Dist, h.BottomRetract_second_Speed},
                                {h.Retract_second_Dist, h.Retract_second_Speed}};
    for (const auto &stage : stages) {
        if (!within(stage[0], VXM_MAX_DISTANCE_MM)) return "lift or retract distance";
        if (!within(stage[1], VXM_MAX_SPEED_MM_MIN)) return "lift or retract speed";
        // An unused stage may have distance 0 and speed 0; only a distance above 0 requires a
        // speed.
        if (stage[0] > 0.0f && !(stage[1] > 0.0f)) return "a moving stage without speed";
    }
    return nullptr;
}

// Judges what the last header read left in the globals against the size of G_Reader, so it belongs
// after a successful vxm_read_header on that reader.
int vxm_header_check() {
    const FILE_HEAD &h = VXM_Main_Obj.FileHead;
    const char *why = vxm_header_refusal(h, printPara, reader_size(&G_Reader));
    if (!why) return 0;
    log_printf_lvl(LOG_LEVEL_ERROR,
                   "[ print ] file refused (%s): layers %u, resolution %ux%u, layer %.4f mm, "
                   "exposure %.3f s, bottom %.3f s\n",
                   why, h.totalLayers, h.XResolution, h.YResolution, double(h.LayerThickness),
                   double(printPara.exposureTime), double(printPara.bottomExposureTime));
    return -1;
}

int ZVQDLPPrint_PrepareToPrintGetParam() {
    int rc;
    {
        // Held for the preview read only, so the hook below runs without it. The reader may be
        // moved before the lock is taken again, but vxm_read_header starts with its own seek.
        ReaderLock lock;
        rc = VXM_Main_GetPreviewBig(&G_Reader);
    }
    print_events.preview_img_fill();
    ReaderLock lock;
    // An unreadable preview refuses the file too, and the header is then not read.
    if (rc != 0 || vxm_read_header(&G_Reader) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ print ] file refused: header of %s unreadable\n",
                       G_Reader.filename);
        return -1;
    }
    return vxm_header_check();
}

// Reads the record at the reader's current position, so the caller must have placed it there.
// Returns 2 on success and -1 with no open file or on a short read.
int8_t Get_Layer_Definition() {
    static const char *who = "Get_Layer_Definition";
    Reader *r = &G_Reader;
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ print ] layer record, current layer %u\n",
                   unsigned(VXM_Main_Obj.CurrentLayerNumber.load()));
    if (!r->file) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] no open file\n", who);
        return -1;
    }
    // Taken before the read moves the reader, so it marks the record's start even when the read
    // fails.
    sdpos = r->FTell(r);
    uint8_t rec[VXM_LAYER_RECORD_SIZE];
    if (!read_exact(r, rec, sizeof rec, who)) return -1;
    FILE_HEAD &h = VXM_Main_Obj.FileHead;
    // Saved before parsing overwrites it. The layer's height is the rise from the last parsed
    // record: 0.10 after 0.05 gives 0.05, and parsing the same record twice gives 0.
    float previous_z = h.cur_layerPositionZ;
    parse_layer_record(rec, h);
    {
        std::lock_guard<std::mutex> lock(printPara_mutex);
        printPara.layerHeight = h.cur_layerPositionZ - previous_z;
    }
    return 2;
}

// Takes the record through the caller's buffer in two parts, 6 bytes and the rest, and returns the
// length of the second part, or -1 if either is short.
int8_t Get_Layer_Definition_file_check(uint8_t *read_buffer) {
    uint8_t rec[VXM_LAYER_RECORD_SIZE];
    if (BufferedRead(rec, 6, &G_Reader, read_buffer) != 6 ||
        BufferedRead(rec + 6, VXM_LAYER_RECORD_SIZE - 6, &G_Reader, read_buffer) !=
            VXM_LAYER_RECORD_SIZE - 6) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ file check ] layer record cut short (%s)\n",
                       G_Reader.filename);
        return -1;
    }
    FILE_HEAD &h = VXM_Main_Obj.FileHead;
    // Only in this mode is the whole record stored; otherwise just the pause fields change and the
    // other `cur_` fields stay. The mode comes from the header, which must have been read before.
    if (h.Advance_Mode == 1) {
        parse_layer_record(rec, h);
    } else {
        h.cur_PauseFlag = uint8_t(vxm_be16(rec));
        h.cur_PausePositonZ = vxm_bef32(rec + 2);
    }
    return int8_t(VXM_LAYER_RECORD_SIZE - 6);
}

uint32_t ZVQDLPMain_GetBottomLightLedOnTimeMs() {
    return VXM_Main_Obj.FileHead.BottomExposureTime;
}
uint32_t ZVQDLPMain_GetNormalLightLedOnTimeMs() {
    return VXM_Main_Obj.FileHead.ExposureTime;
}
uint32_t ZVQDLPMain_GetTotalLayer() {
    return VXM_Main_Obj.FileHead.totalLayers;
}

// The counter is held to the total: 101 of 100 layers is reported as 100.
int ZVQDLPMain_GetCurrentLayerNum() {
    uint16_t cur = VXM_Main_Obj.CurrentLayerNumber;
    uint16_t total = uint16_t(VXM_Main_Obj.FileHead.totalLayers);
    return cur < total ? cur : total;
}

// Uses the counter as it stands, without the limit ZVQDLPMain_GetCurrentLayerNum applies. Layer 40
// at 0.05 mm gives 2 mm.
float ZVQDLPMain_GetCurrentLayerHeight() {
    return float(VXM_Main_Obj.CurrentLayerNumber) * VXM_Main_Obj.FileHead.LayerThickness;
}

float ZVQDLPMain_GetTotalHeight() {
    return float(uint16_t(VXM_Main_Obj.FileHead.totalLayers)) *
           VXM_Main_Obj.FileHead.LayerThickness;
}
