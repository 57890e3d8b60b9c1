// Bring-up and shutdown of the display controller (MI_DISP) and the panel (MI_PANEL), from
// the panel's own tables.
#include "platform/display_panel.h"

#include <cstring>

#include "base/log.h"
#include "platform/panel_pj5020h01.h"

namespace {
// Brings the display path up in a fixed order: device, video layer, input port, then panel. The
// `Reached` value names the last completed step, and `undo` walks back from it in reverse, which
// serves failures, the clean start and the shutdown alike. The controller's timing and the panel's
// set-up both come from the same panel table, so the two agree.
constexpr MI_DISP_LAYER kLayer = 0;
constexpr MI_DISP_INPUTPORT kPort = 0;
constexpr MI_U32 kBackground = 0x800080;

// How far the bring-up got, so a failure undoes exactly that.
enum Reached { NOTHING, DEV_ENABLED, LAYER_BOUND, LAYER_ENABLED, PORT_ENABLED };

// The tests are cumulative because the enum is in bring-up order: LAYER_BOUND unbinds the layer
// and then disables the device, while NOTHING does nothing. A new step needs its place in both the
// enum and this list.
void undo(MI_DISP_DEV dev, Reached r) {
    if (r >= PORT_ENABLED) MI_DISP_DisableInputPort(kLayer, kPort);
    if (r >= LAYER_ENABLED) MI_DISP_DisableVideoLayer(kLayer);
    if (r >= LAYER_BOUND) MI_DISP_UnBindVideoLayer(kLayer, dev);
    if (r >= DEV_ENABLED) MI_DISP_Disable(dev);
}

MI_DISP_VidWinRect_t window(uint32_t w, uint32_t h) {
    return {0, 0, MI_U16(w), MI_U16(h)};
}

// `r` is the last step that succeeded, not the one that failed. Returns -1 so a caller can log,
// undo and return in one statement.
int fail(MI_DISP_DEV dev, Reached r, const char *line) {
    log_printf_lvl(LOG_LEVEL_ERROR, "%s", line);
    undo(dev, r);
    return -1;
}

int panel_init(const char *interface) {
    // The SDK calls take non-const pointers, so they get a local copy and the table stays as it
    // is.
    MI_PANEL_ParamConfig_t param = stPanelParam_PJ5020H01;
    if (MI_PANEL_Init(param.eLinkType) != MI_SUCCESS) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[sstar_disp] MI_PANEL_Init failed, eLinkType=%d, interface=%s\n",
                       int(param.eLinkType), interface);
        return -1;
    }
    MI_PANEL_SetPanelParam(&param);
    // The DSI settings apply to this link type only; other links are done after the general
    // parameters.
    if (param.eLinkType == E_MI_PNL_LINK_MIPI_DSI) {
        MI_PANEL_MipiDsiConfig_t mipi = stMipiDsiConfig_PJ5020H01;
        MI_PANEL_SetMipiDsiConfig(&mipi);
    }
    return 0;
}
}  // namespace

MI_DISP_PubAttr_t sstar_disp_pub_attr(const MI_PANEL_ParamConfig_t &p) {
    MI_DISP_PubAttr_t a{};
    a.u32BgColor = kBackground;
    a.eIntfType = E_MI_DISP_INTF_LCD;
    a.eIntfSync = E_MI_DISP_OUTPUT_USER;
    MI_DISP_SyncInfo_t &s = a.stSyncInfo;
    s.u16Vact = p.u16Height;
    s.u16Vbb = p.u16VSyncBackPorch;
    // The table has no front porch, so it is what remains of the total. With 1300 lines in total,
    // 1280 visible, a sync of 4 and a back porch of 10, it is 6. The parts must not exceed the
    // total, or the 16-bit result wraps.
    s.u16Vfb = MI_U16(p.u16VTotal - p.u16Height - p.u16VSyncWidth - p.u16VSyncBackPorch);
    s.u16Hact = p.u16Width;
    s.u16Hbb = p.u16HSyncBackPorch;
    s.u16Hfb = MI_U16(p.u16HTotal - p.u16Width - p.u16HSyncWidth - p.u16HSyncBackPorch);
    s.u16Hpw = p.u16HSyncWidth;
    s.u16Vpw = p.u16VSyncWidth;
    // Widened before multiplying, as the product of two 16-bit totals can exceed a signed 32-bit
    // int.
    uint64_t total = uint64_t(p.u16HTotal) * p.u16VTotal;
    // Frames per second are the pixel clock, taken in MHz, over the pixels in a whole frame,
    // blanking included. A clock of 60 with totals of 800 x 1300 gives 60000000 / 1040000 = 57,
    // rounded down. An empty table gives 0 instead of a division by zero.
    s.u32FrameRate = total ? MI_U32(uint64_t(p.u16DCLK) * 1000000u / total) : 0;
    return a;
}

int sstar_disp_init(MI_DISP_DEV dev, const char *interface, uint32_t width, uint32_t height) {
    // Start from a clean state whatever a previous run left behind.
    undo(dev, PORT_ENABLED);

    MI_DISP_PubAttr_t pub = sstar_disp_pub_attr(stPanelParam_PJ5020H01);
    // The attributes are set before the device is enabled, so it starts with the panel's timing.
    if (MI_DISP_SetPubAttr(dev, &pub) != MI_SUCCESS)
        return fail(dev, NOTHING, "[sstar_disp] MI_DISP_SetPubAttr failed\n");
    if (MI_DISP_Enable(dev) != MI_SUCCESS)
        return fail(dev, NOTHING, "[sstar_disp] MI_DISP_Enable failed\n");
    if (MI_DISP_BindVideoLayer(kLayer, dev) != MI_SUCCESS)
        return fail(dev, DEV_ENABLED, "[sstar_disp] MI_DISP_BindVideoLayer failed\n");

    MI_DISP_VideoLayerAttr_t layer{};
    layer.stVidLayerDispWin = window(width, height);
    layer.stVidLayerSize = {MI_U16(width), MI_U16(height)};
    layer.ePixFormat = E_MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420;
    // Setting attributes leaves nothing to undo, so a failure here and one in the enable below
    // both report LAYER_BOUND.
    if (MI_DISP_SetVideoLayerAttr(kLayer, &layer) != MI_SUCCESS)
        return fail(dev, LAYER_BOUND, "[sstar_disp] MI_DISP_SetVideoLayerAttr failed\n");
    if (MI_DISP_EnableVideoLayer(kLayer) != MI_SUCCESS)
        return fail(dev, LAYER_BOUND, "[sstar_disp] MI_DISP_EnableVideoLayer failed\n");

    MI_DISP_InputPortAttr_t port{};
    // Window and source have the same size, so the port asks for no scaling.
    port.stDispWin = window(width, height);
    port.u16SrcWidth = MI_U16(width);
    port.u16SrcHeight = MI_U16(height);
    if (MI_DISP_SetInputPortAttr(kLayer, kPort, &port) != MI_SUCCESS)
        return fail(dev, LAYER_ENABLED, "[sstar_disp] MI_DISP_SetInputPortAttr failed\n");
    if (MI_DISP_EnableInputPort(kLayer, kPort) != MI_SUCCESS)
        return fail(dev, LAYER_ENABLED, "[sstar_disp] MI_DISP_EnableInputPort failed\n");

    // panel_init logs its own failure, so this path calls undo directly instead of fail.
    if (panel_init(interface) != 0) {
        undo(dev, PORT_ENABLED);
        return -1;
    }
    return 0;
}

void sstar_disp_deinit(MI_DISP_DEV dev, const char *interface) {
    // The panel goes first, while the controller is still running. A null or other interface name
    // skips this step, but the controller is shut down regardless.
    if (interface && (strcmp(interface, "ttl") == 0 || strcmp(interface, "mipi") == 0))
        MI_PANEL_DeInit();
    undo(dev, PORT_ENABLED);
}
