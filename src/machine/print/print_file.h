// The print-file format (.vxm) as the printer reads it: the layout, the in-memory record of
// the loaded file (`VXM_Main_Obj` with its `FILE_HEAD`), the header, preview and layer-record
// readers. The readers write `VXM_Main_Obj` and `printPara` without a lock of their own;
// `G_Reader` is used only with `reader_mutex` held.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/board/board_commands.h"  // PrintParaSt
#include "machine/print/print_reader.h"

// Byte layout of a .vxm file (absolute offsets, big-endian numbers).
enum : uint32_t {
    VXM_OFF_VERSION = 0,
    VXM_OFF_IDENTIFIER = 4,
    VXM_OFF_PREVIEW_SMALL = 194,
    VXM_PREVIEW_SMALL_SIDE = 116,
    VXM_OFF_PREVIEW_BIG = 27108,
    VXM_PREVIEW_BIG_SIDE = 290,
    VXM_PREVIEW_BIG_PIXELS = 290 * 290,
    VXM_OFF_PARAMS = 195310,
    VXM_PARAMS_SIZE = 167,
    VXM_OFF_FIRST_LAYER = 195477,
    VXM_LAYER_RECORD_SIZE = 66,
};

// Offsets inside the parameter block.
enum : uint32_t {
    VXM_P_TOTAL_LAYERS = 0,
    VXM_P_XRES = 4,
    VXM_P_YRES = 6,
    VXM_P_PLATFORM_X = 10,
    VXM_P_PLATFORM_Y = 14,
    VXM_P_LAYER_THICKNESS = 22,
    VXM_P_EXPOSURE = 26,
    VXM_P_DELAY_MODE = 30,
    VXM_P_TURN_OFF = 31,
    VXM_P_REST_BEFORE_LIFT = 47,
    VXM_P_REST_AFTER_LIFT = 51,
    VXM_P_REST_AFTER_RETRACT = 55,
    VXM_P_BOTTOM_EXPOSURE = 59,
    VXM_P_BOTTOM_LAYERS = 63,
    VXM_P_MOTION = 67,  // sixteen floats, BottomLiftDist ... Retract_second_Speed
    VXM_P_BOTTOM_PWM = 131,
    VXM_P_PWM = 133,
    VXM_P_ADVANCE_MODE = 135,
    VXM_P_PRINT_TIMES = 136,
    VXM_P_TOTAL_VOLUME = 140,
    VXM_P_TOTAL_WEIGHT = 144,
    VXM_P_TOTAL_PRICE = 148,
    VXM_P_PRICE_UNIT = 152,
    VXM_P_CONTENT_OFFSET = 160,
    VXM_P_GRAYSCALE = 164,
    VXM_P_TRANSITION_LAYERS = 165,
};

// Panel the files must be sliced for.
enum : uint32_t { VXM_PANEL_X = 15104, VXM_PANEL_Y = 6230, VXM_PANEL_PIXELS = 15104u * 6230u };

inline uint16_t vxm_be16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t vxm_be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline float vxm_bef32(const uint8_t *p) {
    uint32_t u = vxm_be32(p);
    float f;
    memcpy(&f, &u, sizeof f);
    return f;
}

struct FILE_HEAD {
    uint8_t Version[4];
    uint8_t identifier[8];
    uint32_t totalLayers;
    uint16_t XResolution;
    uint16_t YResolution;
    float PlatformXLength;
    float PlatformYLength;
    float LayerThickness;
    uint32_t ExposureTime;  // ms
    uint8_t Exposure_delay_mode;
    uint32_t TurnOffTime;  // ms
    uint32_t Before_lift_static_time;
    uint32_t After_lift_static_time;
    uint32_t After_retract_static_time;
    uint32_t BottomExposureTime;  // ms
    uint32_t Bottomlayers;
    float BottomLiftDist, BottomLiftSpeed, LiftDist, LiftSpeed;
    float BottomRetractDist, BottomRetractSpeed, RetractDist, RetractSpeed;
    float BottomLift_second_Dist, BottomLift_second_Speed, Lift_second_Dist, Lift_second_Speed;
    float BottomRetract_second_Dist, BottomRetract_second_Speed, Retract_second_Dist,
        Retract_second_Speed;
    uint16_t BottomLigthPwm;
    uint16_t LigthPwm;
    uint8_t Advance_Mode;
    uint32_t PrintTimes;  // s
    float TotalVolume;    // ml
    float TotalWeight;
    float TotalPrice;
    char PriceUnit[8];
    uint32_t LayerContent_position_offset;
    uint8_t Grayscale_level;
    // All 16 bits of the file: a count above 255 must not shrink to its low byte.
    uint16_t transition_layers;
    // The current layer's record.
    uint8_t cur_PauseFlag;
    float cur_PausePositonZ;
    float cur_layerPositionZ;
    float cur_layerExposureTime;
    float cur_layerOffTime;
    float cur_layer_Before_lift_static_time;
    float cur_layer_After_lift_static_time;
    float cur_layer_After_retract_static_time;
    float cur_layer_LiftDist;
    float cur_layer_LiftSpeed;
    float cur_layer_Lift_Second_Dist;
    float cur_layer_Lift_Second_Speed;
    float cur_layer_RetractDist;
    float cur_layer_RetractSpeed;
    float cur_layer_Retract_Second_Dist;
    float cur_layer_Retract_Second_Speed;
    uint16_t cur_layer_LigthPwm;
};

// The counters, the path and the start time are written by the print's threads and read by
// the screens, the preview, the LAN link and the cloud: atomics.
struct VXM_Main {
    FILE_HEAD FileHead;
    uint32_t totalPoint;                              // length of the image block being streamed
    uint16_t current_line;                            // panel line being rebuilt for the preview
    uint32_t previewDataBig[VXM_PREVIEW_BIG_PIXELS];  // 0x00RRGGBB, row-major
    std::atomic<uint16_t> CurrentLayerNumber;         // layers handed to the motion board
    std::atomic<int> bmp_layer_buf_read;  // layers completely streamed, -1 before the first
    std::atomic<bool> manual_finish_flag;
    std::atomic<const char *> filePath;
    std::atomic<uint32_t> print_start_time;
};

extern VXM_Main VXM_Main_Obj;
// Exposure step between transition layers, s.
extern float Transition_interval;
// Offset at which the current layer record began.
extern int64_t sdpos;

// Header readers, called in this order on one reader, each continuing where the previous
// stopped (Head1 after a seek to 0). 0, or -1 (logged) when the reader is unusable or the
// file ends early; a failed read leaves the fields it did not reach unchanged.
int VXM_Main_GetFileHead1(Reader *reader);
int VXM_Main_GetFilePreviewHead2(Reader *reader);
int ZVQDLPMain_GetFilePreviewHead3(Reader *reader);
// The three in order after a seek to 0.
int vxm_read_header(Reader *reader);
// Clears `previewDataBig` and reads the big preview. 0 or -1 (logged).
int VXM_Main_GetPreviewBig(Reader *reader);
// Clears the whole `FILE_HEAD`, so that no stale header reaches the engine.
void vxm_file_head_clear();
// Physical bounds of the values a header may carry (generous: no real print comes near them).
constexpr uint32_t VXM_MAX_LAYERS = 65535;     // the board counts layers in 16 bits
constexpr float VXM_MAX_LAYER_MM = 1.0f;       // layer height
constexpr float VXM_MAX_TIME_S = 600.0f;       // an exposure or a rest
constexpr float VXM_MAX_DISTANCE_MM = 300.0f;  // a lift or retract stage
constexpr float VXM_MAX_SPEED_MM_MIN = 20000.0f;
constexpr float VXM_MAX_HEIGHT_MM = 320.0f;  // layers x layer height: the Z travel
// Why the header `h` (with the times `p` read beside it) cannot be printed from a file of
// `file_size` bytes, or null when it can: at least one layer and no more than fit the file
// and the board's counter, the panel's resolution, every number finite, no negative time,
// distance or speed, a moving stage with a speed, a layer height above 0, and every value
// within the bounds above.
const char *vxm_header_refusal(const FILE_HEAD &h, const PrintParaSt &p, int64_t file_size);
// Whether the loaded header of the open `G_Reader` can be printed here. 0, or -1 with a log
// line naming the value refused.
int vxm_header_check();

// Print start: big preview of `G_Reader`, `preview_img_fill`, header; leaves `G_Reader` at
// the first layer record. 0, or -1 when the file is unreadable or not printable here.
int ZVQDLPPrint_PrepareToPrintGetParam();

// Reads one layer record from `G_Reader` into `FILE_HEAD` and records `sdpos`. The count of
// the last read (2), or -1 when no file is open or the record is cut short.
int8_t Get_Layer_Definition();
// The same through the file check's read-ahead buffer; with `Advance_Mode` not 1 only the
// pause flag and position are kept. The last count, or -1 on a short record.
int8_t Get_Layer_Definition_file_check(uint8_t *read_buffer);

// RGB565 (as read big-endian) to 0x00RRGGBB, each channel refilled from its own low bits.
uint32_t ZVQDLPMain_RGB565ToRGB888(uint16_t c);

uint32_t ZVQDLPMain_GetBottomLightLedOnTimeMs();
uint32_t ZVQDLPMain_GetNormalLightLedOnTimeMs();
uint32_t ZVQDLPMain_GetTotalLayer();
int ZVQDLPMain_GetCurrentLayerNum();
float ZVQDLPMain_GetCurrentLayerHeight();
float ZVQDLPMain_GetTotalHeight();
