// Every request the controller makes of the main (motion/light) board and the heater board:
// one builder per command of the command table, the job-parameter and retract-compensation
// records sent whole, and the composite sequences (board initialisation, status-light modes,
// print-progress light). Builders run on any thread and return what the send returned.
// Owns `printPara`, `retractComp`, `Scraper_status_info` and the heater switch states.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "machine/board/board_frames.h"

struct PrintParaSt {
    uint8_t waitingModeDuringPrinting;
    uint8_t transitionType;
    uint16_t total_layer;
    uint32_t BottomLayerCount;
    uint32_t transitionLayerCount;
    float layerHeight;
    float exposureTime;
    float bottomExposureTime;
    float transitionLayerIntervalTimeDiffeence;
    float restTimeBeforeLift;
    float restTimeAfterLift;
    float restTimeAfterRetract;
    float bottomLiftDistance[2];
    float liftingDistance[2];
    float bottomRetractDistance[2];
    float retractDistance[2];
    float bottomLiftSpeed[2];
    float liftingSpeed[2];
    float bottomRetractSpeed[2];
    float retractSpeed[2];
    float total_time;  // not sent
};
static_assert(sizeof(PrintParaSt) == 108,
              "the record is stored raw in the resume record and presets");

struct RetractCompSt {
    uint8_t event;
    uint8_t exitTransMode;
    uint8_t reserve[2];
    float firstCompTime;
    float printCompTime;
    uint32_t effectLayerNum;
};
static_assert(sizeof(RetractCompSt) == 16);

struct Scraper_status {
    uint8_t rstPos, runsW, heatersw, runMode;
    float currentTemp, setTemp, runSpeed;
};

extern PrintParaSt printPara;
// `printPara` is edited on the UI thread while the printing thread reads it: writers change it
// with this lock held and readers on other threads take a copy under it.
extern std::mutex printPara_mutex;
PrintParaSt print_para_copy();
extern const RetractCompSt retractComp;
extern Scraper_status Scraper_status_info;
extern std::atomic<int> heater_air_working;
extern std::atomic<int> heater_vat_working;
// The chamber light and fan switches as last sent (the fan and light command carries both).
extern int light_state;
extern int fan_state;

// The 104 payload bytes of SetPrintingParameters: every multi-byte field big-endian.
void print_para_encode(const PrintParaSt &p, BYTE out[104]);
void retract_comp_encode(const RetractCompSt &r, BYTE out[16]);

bool read_mcu_version();
bool read_heater_version();
bool Skip_iap();
bool Skip_iap_heater();
bool Skip_app();
bool Skip_app_heater();
bool Set_Status_Sync();
bool Read_Device_Record();
bool Reset_Device_Record(int mode);
bool resume_print(int print);
bool UV_Switch(int on);
bool LED_Switch(int on);
bool fan_en(int fan1, int chamber_light, int fan2);
bool chamber_light_set(int on);
// Who lights the chamber light for a while without the user's switch (`light_state`): the camera
// test's preview and the cloud's photo. The light stays on while the switch or any of them
// wants it, so one of them ending leaves it as the others want it.
enum chamber_light_user_t : unsigned {
    CHAMBER_LIGHT_CAMERA_TEST = 1u,
    CHAMBER_LIGHT_PHOTO = 2u,
};
// `user` wants the light on, or no longer; sends the fan and light command with the fans as they
// are and the light as the switch and the users want it. Any thread.
bool chamber_light_want(unsigned user, bool on);
// The light as the switch and the users want it now: 0 or 1.
int chamber_light_wanted();
bool cooling_fan_set(int on);
bool motor_en(int en1, int en2, int en3);
bool set_heat_sw(int air, int vat);
bool ForeignMatter_Detection_Sw(int on);
bool Failure_Detection_Sw(int on);
bool auto_leveling_sw(int on, float threshold);
bool leveling_detect(int start, float whole_diff, float part_diff);
bool Read_pressure();
bool Self_Test(int mode, int onoff);
bool Set_Heat_Temperature(float t1, float t2, float t3);
bool Read_Heat_Temperature();
bool AxisReset(int z0, int z1, int x);
bool motor_Movement_NonBlocking(float z0, float z1, float x);
bool SetZero(int z0, int z1, int x);
bool AxisZero_PrintStart(int z0, int z1, int x);
// `stop`, when given, receives the stop's number for board_motion_stop_answered.
bool MovementStops(int z0, int z1, int x, uint64_t *stop = nullptr);
bool motor_Movement_NonBlocking_1mm(float z0, float z1, float x);
bool motor_Movement_abs_NonBlocking(float z0, float z1, float x);
// A move the program makes on its own (a lift at a run's end, a park), not one the user asks
// for: not made while the board reports its motor fault (logged, naming `what`). False then.
bool motor_auto_lift(const char *what, float mm);
bool motor_auto_park(const char *what, float z);
bool motor_LocationQuery();
bool motor_offset_query();
bool SetExposureTime(float delay, float exposure);
bool SetExposurePower(float power);
bool SetExposureSwitch(int on);
bool SetPrintingParameters();
bool PrintPause(int mode);
bool PrintTerminated(int mode);
bool SetRetractCompensation();
bool reset_exposure_time();
bool led_sw(int on);
bool led_mode(int mode, int duty, int period);
bool led_set(const uint8_t rgb[36]);
bool PresetLights(int preset);
bool Read_Bottle_Information_Q();
bool Write_Bottle_Information_Q(const uint8_t *data, int n);
bool Read_Scraper_status_Q();
bool Set_Scraper_status_Q();

// Main-board initialisation: motor enable, light power, version query, Z-offset query, 10 ms apart.
void InitializeMcu();
// Status-light mode 0 off, 1 white, 2 RGB; other values send nothing.
void status_light_set(int mode);
// Progress preset and percentage, when the status light is configured on.
void Led_PrintProgress();
