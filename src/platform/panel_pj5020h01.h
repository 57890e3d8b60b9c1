// The 720x1280 MIPI-DSI panel's tables: parameters, link configuration and the command list
// that wakes its controller. Static data only.
#pragma once
#include "platform/mi_sdk.h"

constexpr MI_U32 PJ5020H01_INIT_CMD_SIZE = 288;

extern const MI_PANEL_ParamConfig_t stPanelParam_PJ5020H01;
extern const MI_PANEL_MipiDsiConfig_t stMipiDsiConfig_PJ5020H01;
extern const MI_U8 PJ5020H01_INIT_CMD[PJ5020H01_INIT_CMD_SIZE];
