// MI_DISP and MI_PANEL in software: the display controller and the panel have nothing to
// drive on a desktop, so they keep what they were told and refuse steps out of order, which
// is what the port's bring-up and unwinding rely on. Used on the UI thread only.

#include "platform/mi_sdk.h"

namespace {
// Each step up checks only the flag just below it: public attributes, device enabled, layer bound,
// layer enabled, then the input port. The panel fields form a separate chain that starts at
// panel_up.
mi_soft_disp_state_t g_disp;
}  // namespace

// Returns a copy, so a caller sees the state as of this call and has to ask again after further
// steps.
mi_soft_disp_state_t mi_soft_disp_state(void) {
    return g_disp;
}

MI_S32 MI_DISP_SetPubAttr(MI_DISP_DEV DispDev, const MI_DISP_PubAttr_t *pstPubAttr) {
    if (DispDev != 0 || !pstPubAttr) return MI_ERR_ILLEGAL_PARAM;
    const MI_DISP_SyncInfo_t &s = pstPubAttr->stSyncInfo;
    // Only user-defined timing is checked for zero sizes or rate; with any other eIntfSync the
    // timing fields are stored unchecked.
    if (pstPubAttr->eIntfSync == E_MI_DISP_OUTPUT_USER &&
        (s.u16Hact == 0 || s.u16Vact == 0 || s.u32FrameRate == 0))
        return MI_ERR_ILLEGAL_PARAM;
    g_disp.pub_attr = *pstPubAttr;
    // No call clears this flag, so after a disable the device can be enabled again without setting
    // the attributes anew.
    g_disp.pub_attr_set = true;
    return MI_SUCCESS;
}

MI_S32 MI_DISP_Enable(MI_DISP_DEV DispDev) {
    if (DispDev != 0) return MI_ERR_ILLEGAL_PARAM;
    if (!g_disp.pub_attr_set) return MI_ERR_NOT_READY;
    g_disp.dev_enabled = true;
    return MI_SUCCESS;
}

// The disabling calls check only the ids, not the order, so unwinding may repeat a step or start
// from a half-finished bring-up. Each clears its own flag alone: layer_bound, for one, stays set
// here.
MI_S32 MI_DISP_Disable(MI_DISP_DEV DispDev) {
    if (DispDev != 0) return MI_ERR_ILLEGAL_PARAM;
    g_disp.dev_enabled = false;
    return MI_SUCCESS;
}

MI_S32 MI_DISP_BindVideoLayer(MI_DISP_LAYER DispLayer, MI_DISP_DEV DispDev) {
    if (DispLayer != 0 || DispDev != 0) return MI_ERR_ILLEGAL_PARAM;
    if (!g_disp.dev_enabled) return MI_ERR_NOT_READY;
    g_disp.layer_bound = true;
    return MI_SUCCESS;
}

MI_S32 MI_DISP_UnBindVideoLayer(MI_DISP_LAYER DispLayer, MI_DISP_DEV DispDev) {
    if (DispLayer != 0 || DispDev != 0) return MI_ERR_ILLEGAL_PARAM;
    g_disp.layer_bound = false;
    return MI_SUCCESS;
}

MI_S32 MI_DISP_SetVideoLayerAttr(MI_DISP_LAYER DispLayer,
                                 const MI_DISP_VideoLayerAttr_t *pstLayerAttr) {
    if (DispLayer != 0 || !pstLayerAttr) return MI_ERR_ILLEGAL_PARAM;
    if (!g_disp.layer_bound) return MI_ERR_NOT_READY;
    g_disp.layer_attr = *pstLayerAttr;
    return MI_SUCCESS;
}

MI_S32 MI_DISP_EnableVideoLayer(MI_DISP_LAYER DispLayer) {
    if (DispLayer != 0) return MI_ERR_ILLEGAL_PARAM;
    // Being bound is enough; whether layer attributes were set is not checked.
    if (!g_disp.layer_bound) return MI_ERR_NOT_READY;
    g_disp.layer_enabled = true;
    return MI_SUCCESS;
}

MI_S32 MI_DISP_DisableVideoLayer(MI_DISP_LAYER DispLayer) {
    if (DispLayer != 0) return MI_ERR_ILLEGAL_PARAM;
    g_disp.layer_enabled = false;
    return MI_SUCCESS;
}

MI_S32 MI_DISP_SetInputPortAttr(MI_DISP_LAYER DispLayer, MI_DISP_INPUTPORT LayerInputPort,
                                const MI_DISP_InputPortAttr_t *pstInputPortAttr) {
    if (DispLayer != 0 || LayerInputPort != 0 || !pstInputPortAttr) return MI_ERR_ILLEGAL_PARAM;
    // The port's attributes need an enabled layer, whereas the layer's own attributes need only a
    // bound one.
    if (!g_disp.layer_enabled) return MI_ERR_NOT_READY;
    g_disp.port_attr = *pstInputPortAttr;
    return MI_SUCCESS;
}

MI_S32 MI_DISP_EnableInputPort(MI_DISP_LAYER DispLayer, MI_DISP_INPUTPORT LayerInputPort) {
    if (DispLayer != 0 || LayerInputPort != 0) return MI_ERR_ILLEGAL_PARAM;
    if (!g_disp.layer_enabled) return MI_ERR_NOT_READY;
    g_disp.port_enabled = true;
    return MI_SUCCESS;
}

MI_S32 MI_DISP_DisableInputPort(MI_DISP_LAYER DispLayer, MI_DISP_INPUTPORT LayerInputPort) {
    if (DispLayer != 0 || LayerInputPort != 0) return MI_ERR_ILLEGAL_PARAM;
    g_disp.port_enabled = false;
    return MI_SUCCESS;
}

MI_S32 MI_PANEL_Init(MI_PANEL_LinkType_e eLinkType) {
    if (eLinkType != E_MI_PNL_LINK_TTL && eLinkType != E_MI_PNL_LINK_MIPI_DSI)
        return MI_ERR_NOT_SUPPORT;
    g_disp.panel_up = true;
    return MI_SUCCESS;
}

// Forgets the configuration along with the power state, so after another init the parameters and
// the DSI commands must be sent again.
MI_S32 MI_PANEL_DeInit(void) {
    g_disp.panel_up = false;
    g_disp.panel_param_set = false;
    g_disp.panel_mipi_set = false;
    g_disp.panel_init_commands = 0;
    return MI_SUCCESS;
}

MI_S32 MI_PANEL_SetPanelParam(MI_PANEL_ParamConfig_t *pstParamCfg) {
    if (!pstParamCfg) return MI_ERR_ILLEGAL_PARAM;
    if (!g_disp.panel_up) return MI_ERR_NOT_READY;
    // Only the fact of the call is kept, not the parameter values.
    g_disp.panel_param_set = true;
    return MI_SUCCESS;
}

// Walks entries of command, length n and n data bytes up to the 0xFF 0xFF end mark, which is not
// counted; a delay counts as one entry. For 11 00 FE FE 78 FF FF (hex, size 7), i goes 0, 2, 5 and
// the result is 2. A list without the end mark gives -1.
int mi_soft_panel_count_commands(const MI_U8 *list, MI_U32 size) {
    if (!list) return -1;
    int count = 0;
    MI_U32 i = 0;
    while (i + 2 <= size) {
        MI_U8 cmd = list[i], n = list[i + 1];
        if (cmd == 0xFF && n == 0xFF) return count;
        // A delay: 0xFE 0xFE and one byte of milliseconds.
        MI_U32 len = (cmd == 0xFE && n == 0xFE) ? 3u : 2u + n;
        // The loop condition leaves at least two bytes, so the subtraction cannot wrap; an entry
        // running past the end rejects the whole list.
        if (len > size - i) return -1;
        i += len;
        count++;
    }
    return -1;
}

MI_S32 MI_PANEL_SetMipiDsiConfig(MI_PANEL_MipiDsiConfig_t *pstMipiDsiCfg) {
    if (!pstMipiDsiCfg) return MI_ERR_ILLEGAL_PARAM;
    if (!g_disp.panel_up) return MI_ERR_NOT_READY;
    // Counting comes before any state changes, so a malformed list leaves the earlier
    // configuration and count as they were.
    int n = mi_soft_panel_count_commands(pstMipiDsiCfg->pu8CmdBuf, pstMipiDsiCfg->u32CmdBufSize);
    if (n < 0) return MI_ERR_ILLEGAL_PARAM;
    g_disp.panel_mipi_set = true;
    g_disp.panel_init_commands = unsigned(n);
    return MI_SUCCESS;
}
