// Invalidation and refresh: invalid areas collected per display (joined when that saves
// pixels), then drawn by the display's refresh timer into the draw buffer, in stripes as tall
// as the buffer allows (or whole-screen with full refresh / direct mode), each flushed through
// the driver, leaving out what opaque objects drawn later hide. The timer pauses itself when
// there is nothing left to draw.
#include <cstring>

#include "lv_core_internal.h"
#include "lv_img.h"  // the image widget's class: it may cover with its picture
#include "../misc/lv_log_internal.h"

namespace {
lv_disp_t *g_disp_refr = nullptr;

void wait_flush(lv_disp_t *disp) {
    lv_disp_draw_buf_t *b = disp->driver->draw_buf;
    while (b->flushing) {
        if (disp->driver->wait_cb) disp->driver->wait_cb(disp->driver);
    }
}

lv_obj_t *get_top_obj(const lv_area_t *area, lv_obj_t *obj) {
    if (!_lv_area_is_in(area, &obj->coords, 0)) return nullptr;
    if (lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) return nullptr;
    if (lv_obj_get_style_opa(obj, LV_PART_MAIN) < LV_OPA_MAX) return nullptr;
    lv_cover_check_info_t info;
    info.res = LV_COVER_RES_COVER;
    info.area = area;
    lv_event_send(obj, LV_EVENT_COVER_CHECK, &info);
    if (info.res == LV_COVER_RES_MASKED) return nullptr;
    for (int32_t i = (int32_t)obj->child_cnt - 1; i >= 0; i--) {
        if (lv_obj_t *found = get_top_obj(area, obj->children[i])) return found;
    }
    return info.res == LV_COVER_RES_COVER ? obj : nullptr;
}

// Covers: opaque objects that paint over whatever is drawn before them in the area being
// refreshed. Before drawing, each object the area reaches is asked in drawing order, through
// LV_EVENT_COVER_CHECK, whether it covers the band of its background that its rounded corners
// leave whole; the children of one that answers "masked" are drawn through a mask and are not
// asked. While drawing, blends skip the covers not drawn yet (the draw context's hidden areas)
// and an object that one of them holds whole is not drawn at all, as LVGL starts drawing at the
// top-most object that covers the whole area.
constexpr int kMaxCovers = 8;
constexpr uint32_t kMinCoverPx = 4096;  // a smaller cover saves less than it costs to check
constexpr uint32_t kMinAreaPx = 16384;  // in a smaller area, less than asking costs

struct Covers {
    lv_draw_ctx_t *ctx = nullptr;  // the display's draw context they apply to
    lv_obj_t *obj[kMaxCovers];
    lv_area_t area[kMaxCovers];
    int n = 0;
    uint32_t live = 0;          // bit k: cover k is not drawn yet
    lv_area_t hid[kMaxCovers];  // the areas of the live ones, for the draw context
};
Covers *g_covers = nullptr;  // those of the area being drawn

uint32_t area_px(const lv_area_t &a) {
    return a.x2 < a.x1 || a.y2 < a.y1 ? 0u : lv_area_get_size(&a);
}

// The part of obj's background that is opaque whatever its corners and border do: the larger
// of the two bands its rounded corners leave whole, one pixel in from the edge when rounded
// (there a thick border, drawn over a background kept inside it, takes the outermost pixels).
lv_area_t body_band(lv_obj_t *obj) {
    lv_area_t a = obj->coords;
    int32_t w = lv_area_get_width(&a), h = lv_area_get_height(&a);
    int32_t r = LV_MIN((int32_t)lv_obj_get_style_radius(obj, LV_PART_MAIN), LV_MIN(w, h) / 2);
    if (r <= 0) return a;
    lv_area_increase(&a, -1, -1);
    lv_area_t across = a, down = a;
    across.y1 = (lv_coord_t)(across.y1 + r);
    across.y2 = (lv_coord_t)(across.y2 - r);
    down.x1 = (lv_coord_t)(down.x1 + r);
    down.x2 = (lv_coord_t)(down.x2 - r);
    return area_px(across) >= area_px(down) ? across : down;
}

void add_cover(Covers &cv, lv_obj_t *obj, const lv_area_t &a) {
    if (cv.n == kMaxCovers) {  // the smallest gives way, the order stays
        int least = 0;
        for (int k = 1; k < cv.n; k++)
            if (area_px(cv.area[k]) < area_px(cv.area[least])) least = k;
        if (area_px(a) <= area_px(cv.area[least])) return;
        for (int k = least; k + 1 < cv.n; k++) {
            cv.obj[k] = cv.obj[k + 1];
            cv.area[k] = cv.area[k + 1];
        }
        cv.n--;
    }
    cv.obj[cv.n] = obj;
    cv.area[cv.n] = a;
    cv.n++;
}

// obj and its children in drawing order (as refr_obj and lv_obj_redraw go), within `clip`.
void collect_covers(Covers &cv, lv_obj_t *obj, const lv_area_t &clip) {
    if (lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) return;
    bool overflow = lv_obj_has_flag(obj, LV_OBJ_FLAG_OVERFLOW_VISIBLE);
    lv_area_t in_obj;
    bool on = _lv_area_intersect(&in_obj, &clip, &obj->coords);
    if (!on && !overflow) return;
    // (An object faded out is not drawn, but neither it nor its children answer "cover": their
    // checks take the opacity of the parents.)
    lv_cover_check_info_t info;
    info.res = LV_COVER_RES_NOT_COVER;
    lv_area_t band;
    // Only an opaque background or a background picture makes the base class answer "cover",
    // and besides it only the image widget does (with its picture); callbacks can only turn an
    // answer down. So the others are not asked.
    bool ask = on && area_px(in_obj) >= kMinCoverPx &&
               (lv_obj_has_class(obj, &lv_img_class) ||
                lv_obj_get_style_bg_opa(obj, LV_PART_MAIN) >= LV_OPA_MAX ||
                lv_obj_get_style_bg_img_src(obj, LV_PART_MAIN));
    if (ask) {
        band = body_band(obj);
        ask = _lv_area_intersect(&band, &band, &clip) && area_px(band) >= kMinCoverPx;
    }
    if (ask) {
        info.res = LV_COVER_RES_COVER;
        info.area = &band;
        lv_event_send(obj, LV_EVENT_COVER_CHECK, &info);
        if (info.res == LV_COVER_RES_COVER) add_cover(cv, obj, band);
    } else if (obj->child_cnt && (obj->event_dsc_cnt || lv_obj_get_style_clip_corner(obj, 0))) {
        // Whether the children are drawn through a mask: the base class masks them for a clip
        // corner, the object's own callbacks may say so too.
        info.res = LV_COVER_RES_COVER;
        info.area = on ? &in_obj : &clip;
        lv_event_send(obj, LV_EVENT_COVER_CHECK, &info);
    }
    if (info.res == LV_COVER_RES_MASKED) return;
    const lv_area_t &clip_children = overflow ? clip : in_obj;
    for (uint32_t i = 0; i < obj->child_cnt; i++)
        collect_covers(cv, obj->children[i], clip_children);
}

// The covers of the younger siblings of top_obj and of its ancestors, in drawing order.
void collect_covers_after(Covers &cv, lv_obj_t *top_obj, const lv_area_t &clip) {
    lv_obj_t *border_p = top_obj;
    for (lv_obj_t *parent = top_obj->parent; parent; parent = parent->parent) {
        bool go = false;
        for (uint32_t i = 0; i < parent->child_cnt; i++) {
            lv_obj_t *child = parent->children[i];
            if (go)
                collect_covers(cv, child, clip);
            else if (child == border_p)
                go = true;
        }
        border_p = parent;
    }
}

// The covers of everything refr_obj_and_children(top_obj) draws, in the same order.
void collect_covers_from(Covers &cv, lv_obj_t *top_obj, const lv_area_t &clip) {
    if (!top_obj) return;
    collect_covers(cv, top_obj, clip);
    collect_covers_after(cv, top_obj, clip);
}

// The covers of one refreshed area, in the order refr_area_part draws: the first screen from its
// top object (or whole), the second one, the top and the system layer.
void collect_area_covers(Covers &cv, lv_disp_t *disp, const lv_area_t &clip, lv_obj_t *first,
                         lv_obj_t *first_top, lv_obj_t *second, lv_obj_t *second_top) {
    if (area_px(clip) < kMinAreaPx) return;
    if (first_top) {  // drawn first: nothing drawn before it is left for it to hide
        for (uint32_t i = 0; i < first_top->child_cnt; i++)
            collect_covers(cv, first_top->children[i], clip);
        collect_covers_after(cv, first_top, clip);
    } else {
        collect_covers_from(cv, first, clip);
    }
    if (second) collect_covers_from(cv, second_top ? second_top : second, clip);
    collect_covers_from(cv, disp->top_layer, clip);
    collect_covers_from(cv, disp->sys_layer, clip);
}

// Hands the live covers to the draw context.
void set_hidden(lv_draw_ctx_t *ctx, Covers &cv) {
    uint8_t n = 0;
    for (int k = 0; k < cv.n; k++)
        if (cv.live & (1u << k)) cv.hid[n++] = cv.area[k];
    ctx->hidden = n ? cv.hid : nullptr;
    ctx->hidden_cnt = n;
}

bool is_within(const lv_obj_t *obj, const lv_obj_t *ancestor) {
    for (; obj; obj = obj->parent)
        if (obj == ancestor) return true;
    return false;
}

// Covers whose object is obj (or, with `subtree`, inside it) are drawn now or never: what they
// paint is no longer hidden.
void drop_covers(lv_draw_ctx_t *ctx, Covers &cv, const lv_obj_t *obj, bool subtree) {
    uint32_t before = cv.live;
    for (int k = 0; k < cv.n; k++)
        if ((cv.live & (1u << k)) && (cv.obj[k] == obj || (subtree && is_within(cv.obj[k], obj))))
            cv.live &= ~(1u << k);
    if (cv.live != before) set_hidden(ctx, cv);
}

// True when a cover still to be drawn, outside obj, holds all that obj and its children would
// draw within `clip`.
bool covered_whole(const Covers &cv, lv_obj_t *obj, const lv_area_t &clip) {
    if (lv_obj_has_flag(obj, LV_OBJ_FLAG_OVERFLOW_VISIBLE)) return false;
    lv_area_t a = obj->coords;
    lv_area_increase(&a, obj->ext_draw_size, obj->ext_draw_size);
    if (!_lv_area_intersect(&a, &a, &clip)) return false;
    for (int k = 0; k < cv.n; k++)
        if ((cv.live & (1u << k)) && _lv_area_is_in(&a, &cv.area[k], 0) &&
            !is_within(cv.obj[k], obj))
            return true;
    return false;
}

// True when lv_obj_redraw would draw nothing of obj or its children within `clip`: found before
// any style is looked up, as most objects lie outside a small refreshed area.
bool outside(const lv_obj_t *obj, const lv_area_t &clip) {
    if (lv_obj_has_flag(obj, LV_OBJ_FLAG_OVERFLOW_VISIBLE)) return false;
    const lv_area_t &c = obj->coords;
    lv_coord_t e = obj->ext_draw_size;
    return c.x1 - e > clip.x2 || c.x2 + e < clip.x1 || c.y1 - e > clip.y2 || c.y2 + e < clip.y1;
}

void refr_obj(lv_draw_ctx_t *ctx, lv_obj_t *obj) {
    if (lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) return;
    if (outside(obj, *ctx->clip_area)) return;
    if (lv_obj_get_style_opa(obj, LV_PART_MAIN) <= LV_OPA_MIN) return;
    // Not for a drawing into another context (a snapshot made inside a draw event).
    if (g_covers && g_covers->live && g_covers->ctx == ctx) {
        if (covered_whole(*g_covers, obj, *ctx->clip_area)) {
            drop_covers(ctx, *g_covers, obj, true);
            return;
        }
        drop_covers(ctx, *g_covers, obj, false);
    }
    lv_obj_redraw(ctx, obj);
}

// Draws top_obj, then its younger siblings and those of every ancestor, which may cover it.
void refr_obj_and_children(lv_draw_ctx_t *ctx, lv_obj_t *top_obj) {
    if (!top_obj) return;
    refr_obj(ctx, top_obj);
    lv_obj_t *border_p = top_obj;
    for (lv_obj_t *parent = top_obj->parent; parent; parent = parent->parent) {
        bool go = false;
        for (uint32_t i = 0; i < parent->child_cnt; i++) {
            lv_obj_t *child = parent->children[i];
            if (go)
                refr_obj(ctx, child);
            else if (child == border_p)
                go = true;
        }
        lv_event_send(parent, LV_EVENT_DRAW_POST_BEGIN, ctx);
        lv_event_send(parent, LV_EVENT_DRAW_POST, ctx);
        lv_event_send(parent, LV_EVENT_DRAW_POST_END, ctx);
        border_p = parent;
    }
}

void draw_buf_flush(lv_disp_t *disp, const lv_area_t *area) {
    lv_disp_draw_buf_t *b = disp->driver->draw_buf;
    if (b->buf1 && b->buf2) wait_flush(disp);  // the other buffer must be free again
    b->flushing = 1;
    b->flushing_last = (b->last_area && b->last_part) ? 1 : 0;
    bool last = b->flushing_last;
    if (disp->driver->flush_cb)
        disp->driver->flush_cb(disp->driver, area, static_cast<lv_color_t *>(b->buf_act));
    else
        b->flushing = 0;
    if (b->buf1 && b->buf2 && (!disp->driver->direct_mode || last))
        b->buf_act = b->buf_act == b->buf1 ? b->buf2 : b->buf1;
}

void refr_area_part(lv_disp_t *disp, const lv_area_t *clip, const lv_area_t *flush_area) {
    lv_disp_draw_buf_t *b = disp->driver->draw_buf;
    if (b->buf1 && !b->buf2) wait_flush(disp);  // one buffer: the last flush must be done
    lv_draw_ctx_t *ctx = disp->driver->draw_ctx;
    ctx->buf = b->buf_act;
    ctx->clip_area = clip;

    lv_obj_t *top_act = get_top_obj(clip, disp->act_scr);
    lv_obj_t *top_prev = disp->prev_scr ? get_top_obj(clip, disp->prev_scr) : nullptr;
    lv_obj_t *first = disp->act_scr, *second = disp->prev_scr;
    lv_obj_t *first_top = top_act, *second_top = top_prev;
    if (disp->prev_scr && !disp->draw_prev_over_act) {
        first = disp->prev_scr;
        second = disp->act_scr;
        first_top = top_prev;
        second_top = top_act;
    }
    Covers covers;
    collect_area_covers(covers, disp, *clip, first, first_top, second, second_top);
    covers.ctx = ctx;
    covers.live = covers.n ? (1u << covers.n) - 1 : 0;
    set_hidden(ctx, covers);
    g_covers = &covers;
    if (!top_act && !top_prev) {
        if (disp->driver->screen_transp) {
            lv_draw_rect_dsc_t dsc;
            lv_draw_rect_dsc_init(&dsc);
            dsc.bg_color = lv_color_black();
            dsc.bg_opa = LV_OPA_COVER;
            dsc.blend_mode = LV_BLEND_MODE_REPLACE;
            dsc.border_width = 0;
            lv_draw_rect(ctx, &dsc, clip);
        } else if (disp->bg_img) {
            lv_draw_img_dsc_t dsc;
            lv_draw_img_dsc_init(&dsc);
            lv_img_header_t header;
            if (lv_img_decoder_get_info(disp->bg_img, &header) == LV_RES_OK) {
                lv_area_t a;
                lv_area_set(&a, 0, 0, (lv_coord_t)(header.w - 1), (lv_coord_t)(header.h - 1));
                lv_draw_img(ctx, &dsc, &a, disp->bg_img);
            }
        } else if (disp->bg_opa > LV_OPA_MIN) {
            lv_draw_rect_dsc_t dsc;
            lv_draw_rect_dsc_init(&dsc);
            dsc.bg_color = disp->bg_color;
            dsc.bg_opa = disp->bg_opa;
            dsc.border_width = 0;
            lv_draw_rect(ctx, &dsc, clip);
        }
    }
    refr_obj_and_children(ctx, first_top ? first_top : first);
    if (second) refr_obj_and_children(ctx, second_top ? second_top : second);
    refr_obj_and_children(ctx, disp->top_layer);
    refr_obj_and_children(ctx, disp->sys_layer);
    g_covers = nullptr;
    ctx->hidden = nullptr;
    ctx->hidden_cnt = 0;
    draw_buf_flush(disp, flush_area);
}

lv_area_t screen_area(lv_disp_t *disp) {
    lv_area_t a;
    lv_area_set(&a, 0, 0, (lv_coord_t)(disp->driver->hor_res - 1),
                (lv_coord_t)(disp->driver->ver_res - 1));
    return a;
}

void refr_area(lv_disp_t *disp, const lv_area_t *area) {
    lv_disp_draw_buf_t *b = disp->driver->draw_buf;
    lv_draw_ctx_t *ctx = disp->driver->draw_ctx;
    if (disp->driver->full_refresh || disp->driver->direct_mode) {
        *ctx->buf_area = screen_area(disp);
        b->last_part = 1;
        refr_area_part(disp, area, disp->driver->full_refresh ? ctx->buf_area : area);
        return;
    }
    int32_t w = lv_area_get_width(area);
    int32_t max_row = w > 0 ? (int32_t)(b->size / (uint32_t)w) : 0;
    if (max_row <= 0) {
        lvc::log_warn("refresh: draw buffer of %u px cannot hold a row of %d px\n",
                      (unsigned)b->size, (int)w);
        return;
    }
    for (int32_t row = area->y1; row <= area->y2; row += max_row) {
        lv_area_t sub = *area;
        sub.y1 = (lv_coord_t)row;
        sub.y2 = (lv_coord_t)LV_MIN(row + max_row - 1, (int32_t)area->y2);
        *ctx->buf_area = sub;
        b->last_part = sub.y2 == area->y2;
        refr_area_part(disp, &sub, &sub);
    }
}

void join_areas(lv_disp_t *d) {
    for (uint32_t in = 0; in < d->inv_p; in++) {
        if (d->inv_area_joined[in]) continue;
        for (uint32_t from = 0; from < d->inv_p; from++) {
            if (d->inv_area_joined[from] || in == from) continue;
            if (!_lv_area_is_on(&d->inv_areas[in], &d->inv_areas[from])) continue;
            lv_area_t joined;
            _lv_area_join(&joined, &d->inv_areas[in], &d->inv_areas[from]);
            // Only when the union is smaller than drawing both.
            if (lv_area_get_size(&joined) <
                lv_area_get_size(&d->inv_areas[in]) + lv_area_get_size(&d->inv_areas[from])) {
                d->inv_areas[in] = joined;
                d->inv_area_joined[from] = 1;
            }
        }
    }
}

// Direct mode with two buffers: the areas drawn into the other buffer last time are copied
// into this one so both hold the whole current picture.
lv_area_t g_prev_areas[LV_INV_BUF_SIZE];
uint16_t g_prev_cnt = 0;
lv_disp_t *g_prev_disp = nullptr;

void sync_direct_buffers(lv_disp_t *disp) {
    lv_disp_draw_buf_t *b = disp->driver->draw_buf;
    if (!disp->driver->direct_mode || !b->buf2 || g_prev_disp != disp) return;
    wait_flush(disp);
    auto *dst = static_cast<lv_color_t *>(b->buf_act);
    auto *src = static_cast<lv_color_t *>(b->buf_act == b->buf1 ? b->buf2 : b->buf1);
    int32_t stride = disp->driver->hor_res;
    for (uint16_t i = 0; i < g_prev_cnt; i++) {
        const lv_area_t &a = g_prev_areas[i];
        for (int32_t y = a.y1; y <= a.y2; y++)
            std::memcpy(dst + y * stride + a.x1, src + y * stride + a.x1,
                        (size_t)lv_area_get_width(&a) * sizeof(lv_color_t));
    }
}

void refr_invalid_areas(lv_disp_t *disp, uint32_t *px_num) {
    int32_t last_i = -1;
    for (uint32_t i = 0; i < disp->inv_p; i++)
        if (!disp->inv_area_joined[i]) last_i = (int32_t)i;
    lv_disp_draw_buf_t *b = disp->driver->draw_buf;
    b->last_area = 0;
    b->last_part = 0;
    disp->rendering_in_progress = 1;
    for (uint32_t i = 0; i < disp->inv_p; i++) {
        if (disp->inv_area_joined[i]) continue;
        if ((int32_t)i == last_i) b->last_area = 1;
        b->last_part = 0;
        refr_area(disp, &disp->inv_areas[i]);
        *px_num += lv_area_get_size(&disp->inv_areas[i]);
    }
    disp->rendering_in_progress = 0;
    if (disp->driver->direct_mode && b->buf2) {
        g_prev_disp = disp;
        g_prev_cnt = 0;
        for (uint32_t i = 0; i < disp->inv_p; i++)
            if (!disp->inv_area_joined[i]) g_prev_areas[g_prev_cnt++] = disp->inv_areas[i];
    }
}

void refresh(lv_disp_t *disp) {
    g_disp_refr = disp;
    uint32_t start = lv_tick_get();
    if (disp->act_scr) lv_obj_update_layout(disp->act_scr);
    if (disp->prev_scr) lv_obj_update_layout(disp->prev_scr);
    lv_obj_update_layout(disp->top_layer);
    lv_obj_update_layout(disp->sys_layer);
    if (!disp->act_scr) {
        disp->inv_p = 0;
        g_disp_refr = nullptr;
        return;
    }
    if (disp->inv_p) {
        join_areas(disp);
        sync_direct_buffers(disp);
        uint32_t px = 0;
        refr_invalid_areas(disp, &px);
        std::memset(disp->inv_areas, 0, sizeof disp->inv_areas);
        std::memset(disp->inv_area_joined, 0, sizeof disp->inv_area_joined);
        disp->inv_p = 0;
        if (disp->driver->monitor_cb)
            disp->driver->monitor_cb(disp->driver, lv_tick_elaps(start), px);
    }
    g_disp_refr = nullptr;
}
}  // namespace

extern "C" void _lv_inv_area(lv_disp_t *disp, const lv_area_t *area_p) {
    if (!disp) disp = lv_disp_get_default();
    if (!disp || !lv_disp_is_invalidation_enabled(disp)) return;
    if (disp->rendering_in_progress) return;  // drawing must not mark new areas
    if (area_p == nullptr) {
        disp->inv_p = 0;
        return;
    }
    lv_area_t scr = screen_area(disp);
    lv_area_t com;
    if (!_lv_area_intersect(&com, area_p, &scr)) return;
    if (disp->driver->full_refresh) {
        disp->inv_areas[0] = scr;
        disp->inv_p = 1;
    } else {
        if (disp->driver->rounder_cb) disp->driver->rounder_cb(disp->driver, &com);
        for (uint32_t i = 0; i < disp->inv_p; i++)
            if (_lv_area_is_in(&com, &disp->inv_areas[i], 0)) return;
        if (disp->inv_p < LV_INV_BUF_SIZE) {
            disp->inv_areas[disp->inv_p++] = com;
        } else {  // too many areas: the whole screen
            disp->inv_p = 1;
            disp->inv_areas[0] = scr;
        }
    }
    if (disp->refr_timer) lv_timer_resume(disp->refr_timer);
}

extern "C" void _lv_disp_refr_timer(lv_timer_t *timer) {
    auto *disp = static_cast<lv_disp_t *>(timer->user_data);
    // Paused first: whatever is invalidated from now on resumes it.
    lv_timer_pause(timer);
    refresh(disp);
    // The layout pass may have invalidated what was just drawn: nothing is left to do.
    if (disp->inv_p == 0) lv_timer_pause(timer);
}

extern "C" void lv_refr_now(lv_disp_t *disp) {
    lv_anim_refr_now();
    if (disp) {
        if (disp->refr_timer) lv_timer_pause(disp->refr_timer);
        refresh(disp);
        return;
    }
    for (lv_disp_t *d = lv_disp_get_next(nullptr); d; d = lv_disp_get_next(d)) {
        if (d->refr_timer) lv_timer_pause(d->refr_timer);
        refresh(d);
    }
}

extern "C" bool lv_obj_area_is_visible(const lv_obj_t *obj, lv_area_t *area) {
    if (lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) return false;
    lv_obj_t *scr = lv_obj_get_screen(obj);
    lv_disp_t *d = lv_obj_get_disp(scr);
    if (!d ||
        (scr != d->act_scr && scr != d->prev_scr && scr != d->top_layer && scr != d->sys_layer))
        return false;
    if (!lv_obj_has_flag(obj, LV_OBJ_FLAG_OVERFLOW_VISIBLE)) {
        lv_area_t c = obj->coords;
        lv_area_increase(&c, obj->ext_draw_size, obj->ext_draw_size);
        if (!_lv_area_intersect(area, area, &c)) return false;
    }
    for (const lv_obj_t *p = obj->parent; p; p = p->parent) {
        if (lv_obj_has_flag(p, LV_OBJ_FLAG_HIDDEN)) return false;
        if (!lv_obj_has_flag(p, LV_OBJ_FLAG_OVERFLOW_VISIBLE) &&
            !_lv_area_intersect(area, area, &p->coords))
            return false;
    }
    return true;
}

extern "C" bool lv_obj_is_visible(const lv_obj_t *obj) {
    lv_area_t a = obj->coords;
    return lv_obj_area_is_visible(obj, &a);
}

extern "C" void lv_obj_invalidate_area(const lv_obj_t *obj, const lv_area_t *area) {
    lv_area_t a = *area;
    if (!lv_obj_area_is_visible(obj, &a)) return;
    _lv_inv_area(lv_obj_get_disp(obj), &a);
}

extern "C" void lv_obj_invalidate(const lv_obj_t *obj) {
    lv_area_t a = obj->coords;
    lv_area_increase(&a, obj->ext_draw_size, obj->ext_draw_size);
    lv_obj_invalidate_area(obj, &a);
}

extern "C" void lv_obj_redraw(lv_draw_ctx_t *ctx, lv_obj_t *obj) {
    const lv_area_t *clip_ori = ctx->clip_area;
    lv_area_t obj_ext = obj->coords;
    lv_area_increase(&obj_ext, obj->ext_draw_size, obj->ext_draw_size);
    lv_area_t clip_obj;
    bool visible = _lv_area_intersect(&clip_obj, clip_ori, &obj_ext);
    // With overflow visible the object is drawn anyway: its masks may matter for the children.
    bool should_draw = visible || lv_obj_has_flag(obj, LV_OBJ_FLAG_OVERFLOW_VISIBLE);
    if (should_draw) {
        ctx->clip_area = &clip_obj;
        lv_event_send(obj, LV_EVENT_DRAW_MAIN_BEGIN, ctx);
        lv_event_send(obj, LV_EVENT_DRAW_MAIN, ctx);
        lv_event_send(obj, LV_EVENT_DRAW_MAIN_END, ctx);
    }
    lv_area_t clip_children;
    bool refr_children = true;
    if (lv_obj_has_flag(obj, LV_OBJ_FLAG_OVERFLOW_VISIBLE))
        clip_children = *clip_ori;
    else
        refr_children = _lv_area_intersect(&clip_children, clip_ori, &obj->coords);
    if (refr_children) {
        ctx->clip_area = &clip_children;
        for (uint32_t i = 0; i < obj->child_cnt; i++) refr_obj(ctx, obj->children[i]);
    }
    if (should_draw) {
        ctx->clip_area = &clip_obj;
        lv_event_send(obj, LV_EVENT_DRAW_POST_BEGIN, ctx);
        lv_event_send(obj, LV_EVENT_DRAW_POST, ctx);
        lv_event_send(obj, LV_EVENT_DRAW_POST_END, ctx);
    }
    ctx->clip_area = clip_ori;
}
