// The chip's display SDK as the display port calls it (MI_SYS, MI_DISP, MI_PANEL, MI_GFX),
// done in software: contiguous memory is anonymous memory with made-up physical addresses,
// the 2D engine copies, turns and fills with the CPU, the display controller and panel only
// keep the state they were given. Owns the table of physical blocks (its own lock).
#pragma once
#include <cstddef>
#include <cstdint>

typedef unsigned char MI_U8;
typedef unsigned short MI_U16;
typedef unsigned int MI_U32;
typedef unsigned long long MI_U64;
typedef int MI_S32;
typedef unsigned long long MI_PHY;
typedef bool MI_BOOL;

#define MI_SUCCESS 0
#define MI_ERR_FAILED (-1)
#define MI_ERR_ILLEGAL_PARAM (-2)
#define MI_ERR_NOT_SUPPORT (-3)
#define MI_ERR_NOMEM (-4)
#define MI_ERR_NOT_READY (-5)

// ---- MI_SYS ---------------------------------------------------------------------------

typedef enum {
    E_MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420 = 0,
    E_MI_SYS_PIXEL_FRAME_ARGB8888,
} MI_SYS_PixelFormat_e;

MI_S32 MI_SYS_Init(void);
MI_S32 MI_SYS_Exit(void);
// A contiguous block from the named heap (nullptr: the default one).
MI_S32 MI_SYS_MMA_Alloc(MI_U8 *pstMMAHeapName, MI_U32 u32BlkSize, MI_PHY *phyAddr);
MI_S32 MI_SYS_MMA_Free(MI_PHY phyAddr);
MI_S32 MI_SYS_Mmap(MI_U64 phyAddr, MI_U32 u32Size, void **ppVirtualAddress, MI_BOOL bCache);
MI_S32 MI_SYS_Munmap(void *pVirtualAddress, MI_U32 u32Size);
MI_S32 MI_SYS_FlushInvCache(void *pVirtualAddress, MI_U32 u32Length);

// Software layer only: memory the CPU reaches at `cpu` that the 2D engine addresses as
// `phy` (the framebuffer). The engine refuses addresses outside announced or MMA blocks.
MI_S32 mi_soft_phys_register(MI_PHY phy, void *cpu, size_t size);
void mi_soft_phys_unregister(MI_PHY phy);
// CPU address of [phy, phy + len) when that range lies inside one block, else nullptr.
void *mi_soft_phys_to_cpu(MI_PHY phy, size_t len);

// ---- MI_DISP --------------------------------------------------------------------------

typedef MI_U32 MI_DISP_DEV;
typedef MI_U32 MI_DISP_LAYER;
typedef MI_U32 MI_DISP_INPUTPORT;

typedef enum {
    E_MI_DISP_INTF_HDMI = 0,
    E_MI_DISP_INTF_CVBS,
    E_MI_DISP_INTF_VGA,
    E_MI_DISP_INTF_YPBPR,
    E_MI_DISP_INTF_LCD,
    E_MI_DISP_INTF_MIPIDSI,
} MI_DISP_Interface_e;

typedef enum {
    E_MI_DISP_OUTPUT_PAL = 0,
    E_MI_DISP_OUTPUT_NTSC,
    E_MI_DISP_OUTPUT_1080P60,
    E_MI_DISP_OUTPUT_720P60,
    E_MI_DISP_OUTPUT_USER,
} MI_DISP_OutputTiming_e;

typedef struct {
    MI_BOOL bSynm;
    MI_BOOL bIop;
    MI_U8 u8Intfb;
    MI_U16 u16Vact;
    MI_U16 u16Vbb;
    MI_U16 u16Vfb;
    MI_U16 u16Hact;
    MI_U16 u16Hbb;
    MI_U16 u16Hfb;
    MI_U16 u16Hmid;
    MI_U16 u16Bvact;
    MI_U16 u16Bvbb;
    MI_U16 u16Bvfb;
    MI_BOOL bIdv;
    MI_BOOL bIhs;
    MI_BOOL bIvs;
    MI_U16 u16Hpw;
    MI_U16 u16Vpw;
    MI_U32 u32FrameRate;
} MI_DISP_SyncInfo_t;

typedef struct {
    MI_U32 u32BgColor;
    MI_DISP_Interface_e eIntfType;
    MI_DISP_OutputTiming_e eIntfSync;
    MI_DISP_SyncInfo_t stSyncInfo;
} MI_DISP_PubAttr_t;

typedef struct {
    MI_U16 u16X;
    MI_U16 u16Y;
    MI_U16 u16Width;
    MI_U16 u16Height;
} MI_DISP_VidWinRect_t;

typedef struct {
    MI_U16 u16Width;
    MI_U16 u16Height;
} MI_DISP_VideoLayerSize_t;

typedef struct {
    MI_DISP_VideoLayerSize_t stVidLayerSize;
    MI_SYS_PixelFormat_e ePixFormat;
    MI_DISP_VidWinRect_t stVidLayerDispWin;
} MI_DISP_VideoLayerAttr_t;

typedef struct {
    MI_DISP_VidWinRect_t stDispWin;
    MI_U16 u16SrcWidth;
    MI_U16 u16SrcHeight;
} MI_DISP_InputPortAttr_t;

MI_S32 MI_DISP_SetPubAttr(MI_DISP_DEV DispDev, const MI_DISP_PubAttr_t *pstPubAttr);
MI_S32 MI_DISP_Enable(MI_DISP_DEV DispDev);
MI_S32 MI_DISP_Disable(MI_DISP_DEV DispDev);
MI_S32 MI_DISP_BindVideoLayer(MI_DISP_LAYER DispLayer, MI_DISP_DEV DispDev);
MI_S32 MI_DISP_UnBindVideoLayer(MI_DISP_LAYER DispLayer, MI_DISP_DEV DispDev);
MI_S32 MI_DISP_SetVideoLayerAttr(MI_DISP_LAYER DispLayer,
                                 const MI_DISP_VideoLayerAttr_t *pstLayerAttr);
MI_S32 MI_DISP_EnableVideoLayer(MI_DISP_LAYER DispLayer);
MI_S32 MI_DISP_DisableVideoLayer(MI_DISP_LAYER DispLayer);
MI_S32 MI_DISP_SetInputPortAttr(MI_DISP_LAYER DispLayer, MI_DISP_INPUTPORT LayerInputPort,
                                const MI_DISP_InputPortAttr_t *pstInputPortAttr);
MI_S32 MI_DISP_EnableInputPort(MI_DISP_LAYER DispLayer, MI_DISP_INPUTPORT LayerInputPort);
MI_S32 MI_DISP_DisableInputPort(MI_DISP_LAYER DispLayer, MI_DISP_INPUTPORT LayerInputPort);

// Software layer only: what the controller was last told (one device, layer and port).
struct mi_soft_disp_state_t {
    bool dev_enabled;
    bool pub_attr_set;
    MI_DISP_PubAttr_t pub_attr;
    bool layer_bound;
    bool layer_enabled;
    MI_DISP_VideoLayerAttr_t layer_attr;
    bool port_enabled;
    MI_DISP_InputPortAttr_t port_attr;
    bool panel_up;
    bool panel_param_set;
    bool panel_mipi_set;
    unsigned panel_init_commands;  // commands (delays included) in the last MIPI-DSI list
};
mi_soft_disp_state_t mi_soft_disp_state(void);

// ---- MI_PANEL -------------------------------------------------------------------------

typedef enum {
    E_MI_PNL_LINK_TTL = 0,
    E_MI_PNL_LINK_LVDS,
    E_MI_PNL_LINK_RSDS,
    E_MI_PNL_LINK_MINILVDS,
    E_MI_PNL_LINK_ANALOG_MINILVDS,
    E_MI_PNL_LINK_DIGITAL_MINILVDS,
    E_MI_PNL_LINK_MFC,
    E_MI_PNL_LINK_DAC_I,
    E_MI_PNL_LINK_DAC_P,
    E_MI_PNL_LINK_PDPLVDS,
    E_MI_PNL_LINK_EXT,
    E_MI_PNL_LINK_MIPI_DSI,
} MI_PANEL_LinkType_e;

typedef enum {
    E_MI_PNL_ASPECT_RATIO_4_3 = 0,
    E_MI_PNL_ASPECT_RATIO_WIDE,
    E_MI_PNL_ASPECT_RATIO_OTHER
} MI_PANEL_AspectRatio_e;
typedef enum {
    E_MI_PNL_TI_10BIT_MODE = 0,
    E_MI_PNL_TI_8BIT_MODE = 2,
    E_MI_PNL_TI_6BIT_MODE = 3
} MI_PANEL_TiBitMode_e;
typedef enum {
    E_MI_PNL_OUTPUT_10BIT_MODE = 0,
    E_MI_PNL_OUTPUT_6BIT_MODE = 1,
    E_MI_PNL_OUTPUT_8BIT_MODE = 2,
    E_MI_PNL_OUTPUT_565BIT_MODE = 3
} MI_PANEL_OutputFormatBitMode_e;
typedef enum {
    E_MI_PNL_CHG_DCLK = 0,
    E_MI_PNL_CHG_HTOTAL,
    E_MI_PNL_CHG_VTOTAL
} MI_PANEL_OutputTimingMode_e;
typedef enum {
    E_MI_PNL_CH_SWAP_0 = 0,
    E_MI_PNL_CH_SWAP_1,
    E_MI_PNL_CH_SWAP_2,
    E_MI_PNL_CH_SWAP_3,
    E_MI_PNL_CH_SWAP_4
} MI_PANEL_ChannelSwapType_e;

typedef struct {
    const char *pPanelName;
    MI_U8 u8Dither;
    MI_PANEL_LinkType_e eLinkType;
    MI_U8 u8DualPort;
    MI_U8 u8SwapPort;
    MI_U8 u8SwapOdd_ML;
    MI_U8 u8SwapEven_ML;
    MI_U8 u8SwapOdd_RB;
    MI_U8 u8SwapEven_RB;
    MI_U8 u8SwapLVDS_POL;
    MI_U8 u8SwapLVDS_CH;
    MI_U8 u8PDP10BIT;
    MI_U8 u8LVDS_TI_MODE;
    MI_U8 u8DCLKDelay;
    MI_U8 u8InvDCLK;
    MI_U8 u8InvDE;
    MI_U8 u8InvHSync;
    MI_U8 u8InvVSync;
    MI_U8 u8DCLKCurrent;
    MI_U8 u8DECurrent;
    MI_U8 u8ODDDataCurrent;
    MI_U8 u8EvenDataCurrent;
    MI_U16 u16OnTiming1;
    MI_U16 u16OnTiming2;
    MI_U16 u16OffTiming1;
    MI_U16 u16OffTiming2;
    MI_U16 u16HSyncWidth;
    MI_U16 u16HSyncBackPorch;
    MI_U16 u16VSyncWidth;
    MI_U16 u16VSyncBackPorch;
    MI_U16 u16HStart;
    MI_U16 u16VStart;
    MI_U16 u16Width;
    MI_U16 u16Height;
    MI_U16 u16MaxHTotal;
    MI_U16 u16HTotal;
    MI_U16 u16MinHTotal;
    MI_U16 u16MaxVTotal;
    MI_U16 u16VTotal;
    MI_U16 u16MinVTotal;
    MI_U16 u16MaxDCLK;
    MI_U16 u16DCLK;  // MHz
    MI_U16 u16MinDCLK;
    MI_U16 u16SpreadSpectrumStep;
    MI_U16 u16SpreadSpectrumSpan;
    MI_U8 u8PwmPeriodL;
    MI_U8 u8PwmPeriodH;
    MI_U16 u16PwmDuty;
    MI_PANEL_AspectRatio_e ePanelAspectRatio;
    MI_PANEL_TiBitMode_e eLPLL_TiBitMode;
    MI_PANEL_OutputFormatBitMode_e eOutputFormatBitMode;
    MI_U8 u8DoubleClk;
    MI_U32 u32MaxSET;
    MI_U32 u32MinSET;
    MI_PANEL_OutputTimingMode_e eOutTimingMode;
    MI_U8 u8NoiseDith;
    MI_PANEL_ChannelSwapType_e eCh0;
    MI_PANEL_ChannelSwapType_e eCh1;
    MI_PANEL_ChannelSwapType_e eCh2;
    MI_PANEL_ChannelSwapType_e eCh3;
    MI_PANEL_ChannelSwapType_e eCh4;
} MI_PANEL_ParamConfig_t;

typedef enum {
    E_MI_PNL_MIPI_DSI_LANE_NONE = 0,
    E_MI_PNL_MIPI_DSI_LANE_1,
    E_MI_PNL_MIPI_DSI_LANE_2,
    E_MI_PNL_MIPI_DSI_LANE_3,
    E_MI_PNL_MIPI_DSI_LANE_4
} MI_PANEL_MipiDsiLaneMode_e;
typedef enum {
    E_MI_PNL_MIPI_DSI_RGB565 = 0,
    E_MI_PNL_MIPI_DSI_RGB666,
    E_MI_PNL_MIPI_DSI_LOOSELY_RGB666,
    E_MI_PNL_MIPI_DSI_RGB888
} MI_PANEL_MipiDsiFormat_e;
typedef enum {
    E_MI_PNL_MIPI_DSI_CMD_MODE = 0,
    E_MI_PNL_MIPI_DSI_SYNC_PULSE,
    E_MI_PNL_MIPI_DSI_SYNC_EVENT,
    E_MI_PNL_MIPI_DSI_BURST_MODE
} MI_PANEL_MipiDsiCtrlMode_e;
typedef enum {
    E_MI_PNL_MIPI_DSI_PACKET_TYPE_DCS = 0,
    E_MI_PNL_MIPI_DSI_PACKET_TYPE_GENERIC
} MI_PANEL_MipiDsiPacketType_e;

typedef struct {
    MI_U8 u8HsTrail;
    MI_U8 u8HsPrpr;
    MI_U8 u8HsZero;
    MI_U8 u8ClkHsPrpr;
    MI_U8 u8ClkHsExit;
    MI_U8 u8ClkTrail;
    MI_U8 u8ClkZero;
    MI_U8 u8ClkHsPost;
    MI_U8 u8DaHsExit;
    MI_U8 u8ContDet;
    MI_U8 u8Lpx;
    MI_U8 u8TaGet;
    MI_U8 u8TaSure;
    MI_U8 u8TaGo;
    MI_U16 u16Hactive;
    MI_U16 u16Hpw;
    MI_U16 u16Hbp;
    MI_U16 u16Hfp;
    MI_U16 u16Vactive;
    MI_U16 u16Vpw;
    MI_U16 u16Vbp;
    MI_U16 u16Vfp;
    MI_U16 u16Bllp;
    MI_U16 u16Fps;
    MI_PANEL_MipiDsiLaneMode_e enLaneNum;
    MI_PANEL_MipiDsiFormat_e enformat;
    MI_PANEL_MipiDsiCtrlMode_e enCtrl;
    const MI_U8 *pu8CmdBuf;
    MI_U32 u32CmdBufSize;
    MI_U8 u8SyncCalibrate;
    MI_U16 u16VirHsyncSt;
    MI_U16 u16VirHsyncEnd;
    MI_U16 u16VsyncRef;
    MI_U16 u16DataClkSkew;
    MI_U8 u8PolCh0;
    MI_U8 u8PolCh1;
    MI_U8 u8PolCh2;
    MI_U8 u8PolCh3;
    MI_U8 u8PolCh4;
    MI_PANEL_MipiDsiPacketType_e ePacketType;
    MI_BOOL bHsCmdMode;
} MI_PANEL_MipiDsiConfig_t;

MI_S32 MI_PANEL_Init(MI_PANEL_LinkType_e eLinkType);
MI_S32 MI_PANEL_DeInit(void);
MI_S32 MI_PANEL_SetPanelParam(MI_PANEL_ParamConfig_t *pstParamCfg);
// Refuses a command list that is malformed or runs past its size.
MI_S32 MI_PANEL_SetMipiDsiConfig(MI_PANEL_MipiDsiConfig_t *pstMipiDsiCfg);

// Software layer only: commands in a panel command list (a command byte, a count, the
// parameters; 0xFE 0xFE and a delay byte; 0xFF 0xFF ends it), delays included; -1 when the
// list is malformed or has no end within `size` bytes.
int mi_soft_panel_count_commands(const MI_U8 *list, MI_U32 size);

// ---- MI_GFX ---------------------------------------------------------------------------

typedef enum {
    E_MI_GFX_FMT_I1 = 0,
    E_MI_GFX_FMT_I2,
    E_MI_GFX_FMT_I4,
    E_MI_GFX_FMT_I8,
    E_MI_GFX_FMT_FABAFORMAT,
    E_MI_GFX_FMT_RGB565,
    E_MI_GFX_FMT_ARGB1555,
    E_MI_GFX_FMT_ARGB4444,
    E_MI_GFX_FMT_ARGB8888,
    E_MI_GFX_FMT_ABGR8888,
    E_MI_GFX_FMT_YUV422,
    E_MI_GFX_FMT_MAX,
} MI_GFX_ColorFmt_e;

typedef struct {
    MI_PHY phyAddr;
    MI_GFX_ColorFmt_e eColorFmt;
    MI_U32 u32Width;
    MI_U32 u32Height;
    MI_U32 u32Stride;
} MI_GFX_Surface_t;

typedef struct {
    MI_S32 s32Xpos;
    MI_S32 s32Ypos;
    MI_U32 u32Width;
    MI_U32 u32Height;
} MI_GFX_Rect_t;

typedef enum {
    E_MI_GFX_DFB_BLD_ZERO = 0,
    E_MI_GFX_DFB_BLD_ONE,
    E_MI_GFX_DFB_BLD_SRCCOLOR,
    E_MI_GFX_DFB_BLD_INVSRCCOLOR,
    E_MI_GFX_DFB_BLD_SRCALPHA,
    E_MI_GFX_DFB_BLD_INVSRCALPHA,
    E_MI_GFX_DFB_BLD_DESTALPHA,
    E_MI_GFX_DFB_BLD_INVDESTALPHA,
    E_MI_GFX_DFB_BLD_DESTCOLOR,
    E_MI_GFX_DFB_BLD_INVDESTCOLOR,
    E_MI_GFX_DFB_BLD_SRCALPHASAT,
} MI_GFX_DfbBldOp_e;

typedef enum { E_MI_GFX_DFB_BLEND_NOFX = 0x0 } MI_GFX_DfbBlendFlags_e;
typedef enum { E_MI_GFX_RGB_OP_EQUAL = 0, E_MI_GFX_RGB_OP_NOT_EQUAL } MI_GFX_ColorKeyOp_e;
typedef enum {
    E_MI_GFX_MIRROR_NONE = 0,
    E_MI_GFX_MIRROR_HORIZONTAL,
    E_MI_GFX_MIRROR_VERTICAL,
    E_MI_GFX_MIRROR_BOTH
} MI_GFX_Mirror_e;
typedef enum {
    E_MI_GFX_ROTATE_0 = 0,
    E_MI_GFX_ROTATE_90,
    E_MI_GFX_ROTATE_180,
    E_MI_GFX_ROTATE_270
} MI_GFX_Rotate_e;

typedef struct {
    MI_U32 u32ColorStart;
    MI_U32 u32ColorEnd;
} MI_GFX_ColorKeyValue_t;

typedef struct {
    MI_BOOL bEnColorKey;
    MI_GFX_ColorKeyOp_e eCKeyOp;
    MI_GFX_ColorFmt_e eCKeyFmt;
    MI_GFX_ColorKeyValue_t stCKeyVal;
} MI_GFX_ColorKeyInfo_t;

typedef struct {
    MI_GFX_Rect_t stClipRect;
    MI_GFX_DfbBldOp_e eSrcDfbBldOp;
    MI_GFX_DfbBldOp_e eDstDfbBldOp;
    MI_U32 eDFBBlendFlag;
    MI_GFX_ColorKeyInfo_t stSrcColorKeyInfo;
    MI_GFX_ColorKeyInfo_t stDstColorKeyInfo;
    MI_GFX_Mirror_e eMirror;
    MI_GFX_Rotate_e eRotate;
    MI_U32 u32GlobalSrcConstColor;
    MI_U32 u32GlobalDstConstColor;
} MI_GFX_Opt_t;

MI_S32 MI_GFX_Open(void);
MI_S32 MI_GFX_Close(void);
// Copies srcRect of src into dstRect of dst (ARGB8888, source blend one, destination zero,
// no colour keys or mirroring, no scaling), turned 0° or 90° clockwise, limited to the
// clip rectangle. The software engine is done when it returns; the fence numbers the copy.
MI_S32 MI_GFX_BitBlit(const MI_GFX_Surface_t *pstSrc, const MI_GFX_Rect_t *pstSrcRect,
                      const MI_GFX_Surface_t *pstDst, const MI_GFX_Rect_t *pstDstRect,
                      const MI_GFX_Opt_t *pstOpt, MI_U16 *pu16Fence);
// Fills pstDstRect of an ARGB8888 surface with u32ColorVal.
MI_S32 MI_GFX_QuickFill(const MI_GFX_Surface_t *pstDst, const MI_GFX_Rect_t *pstDstRect,
                        MI_U32 u32ColorVal, MI_U16 *pu16Fence);
MI_S32 MI_GFX_WaitAllDone(MI_BOOL bWaitAllDone, MI_U16 u16TargetFence);
