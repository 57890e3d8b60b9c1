// Stand-ins of the print engine: the status value, the cancel flags and the header copy.
#include "machine/print_engine_standin.h"

#include "core/log.h"
#include "machine/print_file.h"
#include "machine/board_commands.h"
#include "machine/board_replies.h"

// Holds an ENUM_ZVQDLPPrintStatus value as an int and starts at IDLE. Being atomic, it can be read
// and stored from different threads without a lock.
std::atomic<int> G_EnumZVQDLPPrintPrintStatus{IDLE};
std::atomic<uint8_t> G_PrintingCancel{0};
int Cancel_flag;

// Takes over the given status without checking that it can follow the present one, so the caller
// vouches for the step. The log line comes before the store and so still shows the old value:
// PRINTING to STOPPED reads `forced 3 -> 8`.
void zvq_dlp_print_force_status(int status) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ print status ] forced %d -> %d\n", G_EnumZVQDLPPrintPrintStatus.load(), status);
    G_EnumZVQDLPPrintPrintStatus.store(status);
}

// A one-way copy taken at the moment of the call: after another file header is loaded it must run
// again, or `printPara` keeps the earlier job's values.
void updatePrintPara() {
    const FILE_HEAD &h = VXM_Main_Obj.FileHead;
    printPara.total_layer = uint16_t(h.totalLayers);
    printPara.BottomLayerCount = h.Bottomlayers;
    printPara.transitionLayerCount = h.transition_layers;
    printPara.layerHeight = h.LayerThickness;
    printPara.waitingModeDuringPrinting = 0;
    printPara.transitionType = 0;
    // Index 0 takes the plain header field and index 1 its `_second_` partner, for the distances
    // here and the speeds below.
    printPara.bottomLiftDistance[0] = h.BottomLiftDist;
    printPara.bottomLiftDistance[1] = h.BottomLift_second_Dist;
    printPara.liftingDistance[0] = h.LiftDist;
    printPara.liftingDistance[1] = h.Lift_second_Dist;
    printPara.bottomRetractDistance[0] = h.BottomRetractDist;
    printPara.bottomRetractDistance[1] = h.BottomRetract_second_Dist;
    printPara.retractDistance[0] = h.RetractDist;
    printPara.retractDistance[1] = h.Retract_second_Dist;
    printPara.bottomLiftSpeed[0] = h.BottomLiftSpeed;
    printPara.bottomLiftSpeed[1] = h.BottomLift_second_Speed;
    printPara.liftingSpeed[0] = h.LiftSpeed;
    printPara.liftingSpeed[1] = h.Lift_second_Speed;
    printPara.bottomRetractSpeed[0] = h.BottomRetractSpeed;
    printPara.bottomRetractSpeed[1] = h.BottomRetract_second_Speed;
    printPara.retractSpeed[0] = h.RetractSpeed;
    printPara.retractSpeed[1] = h.Retract_second_Speed;
}

void standby_showing_create() {}
void timer_create_standby() {}
void standby_showing_delete() {}
