// Displays: registration (a draw context, the first screen and the two layers, the refresh
// timer), screen loading with its events and animations, themes, and the display settings.
#include <cstring>
#include <initializer_list>

#include "lv_core_internal.h"
#include "../misc/lv_log_internal.h"
#include "lv_mem.h"
#include "lv_assert.h"

namespace {
// Keeps a small table of displays and moves screens in and out of view on them. Registration ties
// a caller-owned driver to a new display, its draw context, refresh timer and three screens. A
// load either swaps the active screen at once or hands the job to an animation whose start
// callback makes the swap and whose ready callback cleans up; act_scr, prev_scr and scr_to_load
// record how far it has got. Most display functions take a null display to mean the default one,
// so a display has to be registered before they have anything to act on.
struct DrawCtxStore {
    lv_draw_ctx_t ctx;
    lv_area_t buf_area;
};

// Packed in registration order: entries below g_disp_cnt are in use, and lv_disp_remove closes the
// gap it makes.
lv_disp_t *g_disps[8];
uint32_t g_disp_cnt = 0;
lv_disp_t *g_default = nullptr;

void set_x_anim(void *obj, int32_t v) {
    lv_obj_set_x(static_cast<lv_obj_t *>(obj), (lv_coord_t)v);
}
void set_y_anim(void *obj, int32_t v) {
    lv_obj_set_y(static_cast<lv_obj_t *>(obj), (lv_coord_t)v);
}
// Writes the local style with selector 0, the same slot that reset_screen clears afterwards.
void opa_anim(void *obj, int32_t v) {
    lv_obj_set_style_opa(static_cast<lv_obj_t *>(obj), (lv_opa_t)v, 0);
}

// True for the animations where the old screen leaves while the new one lies still. The old one
// must then be drawn on top, so the result goes into draw_prev_over_act. The MOVE types are not
// included, as there both screens travel side by side.
bool is_out_anim(lv_scr_load_anim_t t) {
    return t == LV_SCR_LOAD_ANIM_FADE_OUT || t == LV_SCR_LOAD_ANIM_OUT_LEFT ||
           t == LV_SCR_LOAD_ANIM_OUT_RIGHT || t == LV_SCR_LOAD_ANIM_OUT_TOP ||
           t == LV_SCR_LOAD_ANIM_OUT_BOTTOM;
}

// Puts a screen back to its resting place and opacity after an animation.
void reset_screen(lv_obj_t *scr) {
    if (!scr) return;
    // A null callback matches every animation of this object in LVGL, so animations the
    // application runs on the screen itself stop too. They go first, or they could overwrite the
    // position set next.
    lv_anim_del(scr, nullptr);
    lv_obj_set_pos(scr, 0, 0);
    lv_obj_remove_local_style_prop(scr, LV_STYLE_OPA, 0);
}

// Swaps screens without animation. The old screen hears UNLOAD_START before the swap and UNLOADED
// after it; the new one hears LOAD_START and LOADED in between. With no old screen, no events are
// sent at all.
void scr_load_internal(lv_obj_t *scr) {
    lv_disp_t *d = lv_obj_get_disp(scr);
    if (!d) return;
    lv_obj_t *old = d->act_scr;
    if (old) lv_event_send(old, LV_EVENT_SCREEN_UNLOAD_START, nullptr);
    if (old) lv_event_send(scr, LV_EVENT_SCREEN_LOAD_START, nullptr);
    d->act_scr = scr;
    // Cleared before the LOADED event, so a handler that loads another screen does not find this
    // load still pending.
    d->scr_to_load = nullptr;
    if (old) lv_event_send(scr, LV_EVENT_SCREEN_LOADED, nullptr);
    if (old) lv_event_send(old, LV_EVENT_SCREEN_UNLOADED, nullptr);
    lv_obj_invalidate(scr);
}

// Runs once the delay is over. Until then act_scr is still the old screen, and lv_scr_load_anim
// relies on that to tell a waiting load from a running one.
void scr_anim_start(lv_anim_t *a) {
    auto *scr = static_cast<lv_obj_t *>(a->var);
    lv_disp_t *d = lv_obj_get_disp(scr);
    d->prev_scr = d->act_scr;
    d->act_scr = scr;
    lv_event_send(d->act_scr, LV_EVENT_SCREEN_LOAD_START, nullptr);
}

// The end of a load animation (or a second load cutting it short).
void scr_anim_finish(lv_disp_t *d, lv_obj_t *keep) {
    lv_obj_t *prev = d->prev_scr;
    lv_event_send(d->act_scr, LV_EVENT_SCREEN_LOADED, nullptr);
    if (prev) lv_event_send(prev, LV_EVENT_SCREEN_UNLOADED, nullptr);
    d->prev_scr = nullptr;
    d->draw_prev_over_act = 0;
    d->scr_to_load = nullptr;
    reset_screen(d->act_scr);
    // Also stops what is left of the old screen's own animation, which has no ready callback.
    if (prev) reset_screen(prev);
    // Deletion comes after the UNLOADED event and the reset, since both still use the old screen.
    if (prev && d->del_prev && prev != keep) lv_obj_del(prev);
    lv_obj_invalidate(d->act_scr);
}

void scr_anim_ready(lv_anim_t *a) {
    lv_disp_t *d = lv_obj_get_disp(static_cast<lv_obj_t *>(a->var));
    if (d) scr_anim_finish(d, nullptr);
}

// Works from the outermost parent down to the theme itself, so a derived theme adds its styles
// after those of its base and can override them. The parent chain must end in null, or the
// recursion would not stop.
void apply_theme(lv_theme_t *th, lv_obj_t *obj) {
    if (th->parent) apply_theme(th->parent, obj);
    if (th->apply_cb) th->apply_cb(th, obj);
}
}  // namespace

// Wipes the whole struct, so call it before filling in any field. It leaves draw_buf null, and
// lv_disp_drv_register refuses the driver until one is set.
extern "C" void lv_disp_drv_init(lv_disp_drv_t *driver) {
    std::memset(driver, 0, sizeof *driver);
    driver->hor_res = 320;
    driver->ver_res = 240;
    driver->antialiasing = 1;
    driver->dpi = LV_DPI_DEF;
}

// The size counts pixels, not bytes. The struct keeps the buffer pointers as given, so the memory
// must outlive its use. Drawing starts in buf1.
extern "C" void lv_disp_draw_buf_init(lv_disp_draw_buf_t *b, void *buf1, void *buf2,
                                      uint32_t size_in_px_cnt) {
    std::memset(b, 0, sizeof *b);
    b->buf1 = buf1;
    b->buf2 = buf2;
    b->buf_act = buf1;
    b->size = size_in_px_cnt;
}

// Returns null when the table is full, the draw buffer is missing or memory runs out. The display
// keeps the driver pointer rather than a copy, so the driver must stay alive until the display is
// removed.
extern "C" lv_disp_t *lv_disp_drv_register(lv_disp_drv_t *driver) {
    if (g_disp_cnt == sizeof g_disps / sizeof g_disps[0]) {
        lvc::log_warn("disp: too many displays (%u)\n", (unsigned)g_disp_cnt);
        return nullptr;
    }
    if (!driver->draw_buf || !driver->draw_buf->buf1) {
        lvc::log_warn("disp: a display needs a draw buffer\n");
        return nullptr;
    }
    auto *disp = static_cast<lv_disp_t *>(lv_mem_alloc(sizeof(lv_disp_t)));
    auto *store = static_cast<DrawCtxStore *>(lv_mem_alloc(sizeof(DrawCtxStore)));
    LV_ASSERT_MALLOC(disp);
    LV_ASSERT_MALLOC(store);
    // Both allocations are checked together, so that whichever one succeeded is given back.
    if (!disp || !store) {
        lv_mem_free(disp);
        lv_mem_free(store);
        return nullptr;
    }
    std::memset(disp, 0, sizeof *disp);
    std::memset(store, 0, sizeof *store);
    // The context and the area it points to share one allocation. ctx is the first member, which
    // lets lv_disp_remove cast driver->draw_ctx back to the store and free both at once.
    store->ctx.buf_area = &store->buf_area;
    driver->draw_ctx = &store->ctx;
    disp->driver = driver;
    disp->bg_color = lv_color_white();
    disp->bg_opa = LV_OPA_COVER;
    // A counter, not a flag: 1 means redraw requests are accepted, and a single disable brings it
    // to 0.
    disp->inv_en_cnt = 1;
    g_disps[g_disp_cnt++] = disp;
    if (!g_default) g_default = disp;
    disp->refr_timer = lv_timer_create(_lv_disp_refr_timer, LV_DISP_DEF_REFR_PERIOD, disp);

    // The default is switched just while the screens are created and then restored, so registering
    // a second display leaves the first as default.
    lv_disp_t *old_default = g_default;
    g_default = disp;  // the screens are created on this display
    disp->act_scr = lv_obj_create(nullptr);
    disp->top_layer = lv_obj_create(nullptr);
    disp->sys_layer = lv_obj_create(nullptr);
    g_default = old_default;
    // The layers cover the whole display. Without styles they hide nothing beneath them, and
    // without the clickable flag an empty layer does not catch presses meant for the screen.
    for (lv_obj_t *layer : {disp->top_layer, disp->sys_layer}) {
        lv_obj_remove_style_all(layer);
        lv_obj_clear_flag(layer, LV_OBJ_FLAG_CLICKABLE);
        lv_obj_set_scrollbar_mode(layer, LV_SCROLLBAR_MODE_OFF);
    }
    lv_obj_invalidate(disp->act_scr);
    return disp;
}

// Used when resolution or driver settings change at run time. The draw context moves to the new
// driver, because it belongs to the display and lv_disp_remove later frees it through whichever
// driver is current.
extern "C" void lv_disp_drv_update(lv_disp_t *disp, lv_disp_drv_t *new_drv) {
    lv_draw_ctx_t *ctx = disp->driver->draw_ctx;
    disp->driver = new_drv;
    new_drv->draw_ctx = ctx;
    lv_area_t scr;
    // Corners are inclusive, so a 320 by 240 display spans 0..319 and 0..239.
    lv_area_set(&scr, 0, 0, (lv_coord_t)(new_drv->hor_res - 1), (lv_coord_t)(new_drv->ver_res - 1));
    for (uint32_t i = 0; i < disp->screen_cnt; i++) {
        // Handlers receive the previous coordinates to compare with. The pointer refers to a local
        // variable and is valid only during the event.
        lv_area_t old = disp->screens[i]->coords;
        disp->screens[i]->coords = scr;
        lv_event_send(disp->screens[i], LV_EVENT_SIZE_CHANGED, &old);
    }
    lv_obj_invalidate(disp->act_scr);
}

extern "C" void lv_disp_remove(lv_disp_t *disp) {
    uint32_t idx = 0;
    while (idx < g_disp_cnt && g_disps[idx] != disp) idx++;
    // A display that is not in the table is left alone.
    if (idx == g_disp_cnt) return;
    // Input devices may outlive the display, so their drivers must not keep a pointer to it.
    for (lv_indev_t *i = lv_indev_get_next(nullptr); i; i = lv_indev_get_next(i))
        if (i->driver->disp == disp) i->driver->disp = nullptr;
    disp->prev_scr = nullptr;
    disp->scr_to_load = nullptr;
    while (disp->screen_cnt) lv_obj_del(disp->screens[disp->screen_cnt - 1]);
    // The entry leaves the table only after the screens are gone, because _lv_disp_screen_deleted
    // finds the display through g_disps. Removing index 1 of 4 shifts two pointers down.
    std::memmove(&g_disps[idx], &g_disps[idx + 1], (g_disp_cnt - idx - 1) * sizeof(lv_disp_t *));
    g_disp_cnt--;
    // The oldest remaining display takes over as default, or null when none is left.
    if (g_default == disp) g_default = g_disp_cnt ? g_disps[0] : nullptr;
    // The timer holds the display as its user data, so it has to go before the display is freed.
    if (disp->refr_timer) lv_timer_del(disp->refr_timer);
    lv_mem_free(disp->screens);
    lv_mem_free(reinterpret_cast<DrawCtxStore *>(disp->driver->draw_ctx));
    disp->driver->draw_ctx = nullptr;
    lv_mem_free(disp);
}

// Clears each pointer a display may hold to the dying screen, which is why getters such as
// lv_disp_get_scr_act can return null. Once the screen count is down to zero it also frees the
// list and nulls the pointer, so lv_disp_remove does not free the same block again.
void _lv_disp_screen_deleted(lv_obj_t *scr) {
    for (uint32_t i = 0; i < g_disp_cnt; i++) {
        lv_disp_t *d = g_disps[i];
        if (d->act_scr == scr) d->act_scr = nullptr;
        if (d->prev_scr == scr) d->prev_scr = nullptr;
        if (d->scr_to_load == scr) d->scr_to_load = nullptr;
        if (d->top_layer == scr) d->top_layer = nullptr;
        if (d->sys_layer == scr) d->sys_layer = nullptr;
        if (d->screen_cnt == 0 && d->screens) {
            lv_mem_free(d->screens);
            d->screens = nullptr;
        }
    }
}

extern "C" void lv_disp_set_default(lv_disp_t *disp) {
    g_default = disp;
}
extern "C" lv_disp_t *lv_disp_get_default(void) {
    return g_default;
}

// Null starts the walk. The last display, or one not in the table, ends it with null.
extern "C" lv_disp_t *lv_disp_get_next(lv_disp_t *disp) {
    if (!disp) return g_disp_cnt ? g_disps[0] : nullptr;
    // Written as i + 1 < count because count - 1 would wrap around for an empty table.
    for (uint32_t i = 0; i + 1 < g_disp_cnt; i++)
        if (g_disps[i] == disp) return g_disps[i + 1];
    return nullptr;
}

extern "C" lv_coord_t lv_disp_get_hor_res(lv_disp_t *disp) {
    if (!disp) disp = g_default;
    return disp ? disp->driver->hor_res : 0;
}
extern "C" lv_coord_t lv_disp_get_ver_res(lv_disp_t *disp) {
    if (!disp) disp = g_default;
    return disp ? disp->driver->ver_res : 0;
}
extern "C" lv_coord_t lv_disp_get_dpi(const lv_disp_t *disp) {
    if (!disp) disp = g_default;
    return disp ? (lv_coord_t)disp->driver->dpi : LV_DPI_DEF;
}
// Scales a length designed for 160 dpi, rounding to the nearest pixel: at 130 dpi, 10 gives (1300
// + 80) / 160 = 8. A result of 0 is raised to 1 so that thin lines do not vanish, while an input
// of 0 stays 0.
extern "C" lv_coord_t lv_disp_dpx(const lv_disp_t *disp, lv_coord_t n) {
    if (n == 0) return 0;
    lv_coord_t x = (lv_coord_t)((lv_disp_get_dpi(disp) * n + 80) / 160);
    return x == 0 ? 1 : x;
}
extern "C" lv_disp_draw_buf_t *lv_disp_get_draw_buf(lv_disp_t *disp) {
    if (!disp) disp = g_default;
    return disp ? disp->driver->draw_buf : nullptr;
}

// The driver calls this once its buffer has been sent. It clears flushing_last as well, so
// lv_disp_flush_is_last must be asked beforehand.
extern "C" void lv_disp_flush_ready(lv_disp_drv_t *drv) {
    drv->draw_buf->flushing = 0;
    drv->draw_buf->flushing_last = 0;
}
extern "C" bool lv_disp_flush_is_last(lv_disp_drv_t *drv) {
    return drv->draw_buf->flushing_last;
}

extern "C" lv_obj_t *lv_disp_get_scr_act(lv_disp_t *disp) {
    if (!disp) disp = g_default;
    return disp ? disp->act_scr : nullptr;
}
extern "C" lv_obj_t *lv_disp_get_scr_prev(lv_disp_t *disp) {
    if (!disp) disp = g_default;
    return disp ? disp->prev_scr : nullptr;
}
extern "C" lv_obj_t *lv_disp_get_layer_top(lv_disp_t *disp) {
    if (!disp) disp = g_default;
    return disp ? disp->top_layer : nullptr;
}
extern "C" lv_obj_t *lv_disp_get_layer_sys(lv_disp_t *disp) {
    if (!disp) disp = g_default;
    return disp ? disp->sys_layer : nullptr;
}

// Zero time and delay take the immediate path, so the new screen is active when this returns. The
// old screen is kept.
extern "C" void lv_disp_load_scr(lv_obj_t *scr) {
    lv_scr_load_anim(scr, LV_SCR_LOAD_ANIM_NONE, 0, 0, false);
}

// Does nothing for an object that has a parent, since only a top-level object is a screen, nor for
// one already active or pending. With auto_del the old screen is deleted at the end of the load,
// so the caller must not use it afterwards.
extern "C" void lv_scr_load_anim(lv_obj_t *new_scr, lv_scr_load_anim_t anim_type, uint32_t time,
                                 uint32_t delay, bool auto_del) {
    lv_disp_t *d = lv_obj_get_disp(new_scr);
    if (!d || new_scr->parent) return;
    if (d->act_scr == new_scr || d->scr_to_load == new_scr) return;
    // A load still animating is finished at once (LVGL 8.3.11 can crash here).
    if (d->scr_to_load) {
        lv_obj_t *pending = d->scr_to_load;
        lv_anim_del(pending, nullptr);
        if (d->act_scr) lv_anim_del(d->act_scr, nullptr);
        if (d->prev_scr) lv_anim_del(d->prev_scr, nullptr);
        // The start callback makes the pending screen active, so equality means the animation was
        // running. Otherwise it was still waiting out its delay, and the swap has to be made here.
        if (d->act_scr == pending) {
            scr_anim_finish(d, new_scr);  // the animation had started
        } else {
            lv_obj_t *old = d->act_scr;
            scr_load_internal(pending);
            reset_screen(pending);
            if (old) reset_screen(old);
            // The old screen may be the one now asked for; deleting it would leave new_scr
            // dangling.
            if (d->del_prev && old && old != new_scr) lv_obj_del(old);
        }
    }
    // Finishing the earlier load sends events, and their handlers may have changed the active
    // screen.
    if (d->act_scr == new_scr) return;
    lv_obj_t *act = d->act_scr;
    // Marks a load as in progress until the swap or the ready callback clears it. A later call
    // uses this to notice that it has to finish this one first.
    d->scr_to_load = new_scr;
    d->draw_prev_over_act = is_out_anim(anim_type);
    d->del_prev = auto_del;
    reset_screen(new_scr);
    reset_screen(act);

    if (time == 0 && delay == 0) {
        scr_load_internal(new_scr);
        // May have been set above for an OUT or FADE_OUT type, but nothing is left to draw over
        // the new screen.
        d->draw_prev_over_act = 0;
        if (auto_del && act) lv_obj_del(act);
        return;
    }

    lv_coord_t hor = lv_disp_get_hor_res(d), ver = lv_disp_get_ver_res(d);
    // This animation carries the start and ready callbacks, so it runs for every type. Where the
    // new screen stands still, it animates x from 0 to 0 just to keep the time and delay.
    lv_anim_t a_new;
    lv_anim_init(&a_new);
    lv_anim_set_var(&a_new, new_scr);
    lv_anim_set_start_cb(&a_new, scr_anim_start);
    lv_anim_set_ready_cb(&a_new, scr_anim_ready);
    lv_anim_set_time(&a_new, time);
    lv_anim_set_delay(&a_new, delay);
    // Holds back the first value until the delay has passed, so the new screen is not shifted or
    // faded early.
    lv_anim_set_early_apply(&a_new, false);
    lv_anim_t a_old;
    lv_anim_init(&a_old);
    lv_anim_set_var(&a_old, act);
    lv_anim_set_time(&a_old, time);
    lv_anim_set_delay(&a_old, delay);
    lv_anim_set_early_apply(&a_old, false);
    bool old_anim = false;

    switch (anim_type) {
        case LV_SCR_LOAD_ANIM_NONE: /* a still animation carries the delay */
            lv_anim_set_exec_cb(&a_new, set_x_anim);
            lv_anim_set_values(&a_new, 0, 0);
            break;
        case LV_SCR_LOAD_ANIM_OVER_LEFT:
            // OVER types slide the new screen across a still one. On a 320 pixel wide display,
            // OVER_LEFT starts at x = 320 and ends at 0.
            lv_anim_set_exec_cb(&a_new, set_x_anim);
            lv_anim_set_values(&a_new, hor, 0);
            break;
        case LV_SCR_LOAD_ANIM_OVER_RIGHT:
            lv_anim_set_exec_cb(&a_new, set_x_anim);
            lv_anim_set_values(&a_new, -hor, 0);
            break;
        case LV_SCR_LOAD_ANIM_OVER_TOP:
            lv_anim_set_exec_cb(&a_new, set_y_anim);
            lv_anim_set_values(&a_new, ver, 0);
            break;
        case LV_SCR_LOAD_ANIM_OVER_BOTTOM:
            lv_anim_set_exec_cb(&a_new, set_y_anim);
            lv_anim_set_values(&a_new, -ver, 0);
            break;
        case LV_SCR_LOAD_ANIM_MOVE_LEFT:
            // Both screens move by the same distance in the same time and stay edge to edge: the
            // new one goes from 320 to 0 while the old one goes from 0 to -320.
            lv_anim_set_exec_cb(&a_new, set_x_anim);
            lv_anim_set_values(&a_new, hor, 0);
            lv_anim_set_exec_cb(&a_old, set_x_anim);
            lv_anim_set_values(&a_old, 0, -hor);
            old_anim = true;
            break;
        case LV_SCR_LOAD_ANIM_MOVE_RIGHT:
            lv_anim_set_exec_cb(&a_new, set_x_anim);
            lv_anim_set_values(&a_new, -hor, 0);
            lv_anim_set_exec_cb(&a_old, set_x_anim);
            lv_anim_set_values(&a_old, 0, hor);
            old_anim = true;
            break;
        case LV_SCR_LOAD_ANIM_MOVE_TOP:
            lv_anim_set_exec_cb(&a_new, set_y_anim);
            lv_anim_set_values(&a_new, ver, 0);
            lv_anim_set_exec_cb(&a_old, set_y_anim);
            lv_anim_set_values(&a_old, 0, -ver);
            old_anim = true;
            break;
        case LV_SCR_LOAD_ANIM_MOVE_BOTTOM:
            lv_anim_set_exec_cb(&a_new, set_y_anim);
            lv_anim_set_values(&a_new, -ver, 0);
            lv_anim_set_exec_cb(&a_old, set_y_anim);
            lv_anim_set_values(&a_old, 0, ver);
            old_anim = true;
            break;
        case LV_SCR_LOAD_ANIM_FADE_IN:
            lv_anim_set_exec_cb(&a_new, opa_anim);
            lv_anim_set_values(&a_new, LV_OPA_TRANSP, LV_OPA_COVER);
            break;
        case LV_SCR_LOAD_ANIM_FADE_OUT:
            // The old screen is drawn on top here, so fading it from 255 to 0 uncovers the new one
            // beneath.
            lv_anim_set_exec_cb(&a_old, opa_anim);
            lv_anim_set_values(&a_old, LV_OPA_COVER, LV_OPA_TRANSP);
            old_anim = true;
            lv_anim_set_exec_cb(&a_new, set_x_anim);
            lv_anim_set_values(&a_new, 0, 0);
            break;
        case LV_SCR_LOAD_ANIM_OUT_LEFT:
            lv_anim_set_exec_cb(&a_old, set_x_anim);
            lv_anim_set_values(&a_old, 0, -hor);
            old_anim = true;
            lv_anim_set_exec_cb(&a_new, set_x_anim);
            lv_anim_set_values(&a_new, 0, 0);
            break;
        case LV_SCR_LOAD_ANIM_OUT_RIGHT:
            lv_anim_set_exec_cb(&a_old, set_x_anim);
            lv_anim_set_values(&a_old, 0, hor);
            old_anim = true;
            lv_anim_set_exec_cb(&a_new, set_x_anim);
            lv_anim_set_values(&a_new, 0, 0);
            break;
        case LV_SCR_LOAD_ANIM_OUT_TOP:
            lv_anim_set_exec_cb(&a_old, set_y_anim);
            lv_anim_set_values(&a_old, 0, -ver);
            old_anim = true;
            lv_anim_set_exec_cb(&a_new, set_x_anim);
            lv_anim_set_values(&a_new, 0, 0);
            break;
        case LV_SCR_LOAD_ANIM_OUT_BOTTOM:
            lv_anim_set_exec_cb(&a_old, set_y_anim);
            lv_anim_set_values(&a_old, 0, ver);
            old_anim = true;
            lv_anim_set_exec_cb(&a_new, set_x_anim);
            lv_anim_set_values(&a_new, 0, 0);
            break;
    }
    // Sent right away, before any delay, whereas LOAD_START waits for the animation to start.
    if (act) lv_event_send(act, LV_EVENT_SCREEN_UNLOAD_START, nullptr);
    lv_anim_start(&a_new);
    if (old_anim && act) lv_anim_start(&a_old);
}

// Objects that already exist keep their styles. The exception is a display with just its three
// initial screens, none having children: there the active screen is restyled. The theme is stored
// first because lv_theme_apply reads it back from the display.
extern "C" void lv_disp_set_theme(lv_disp_t *disp, lv_theme_t *th) {
    if (!disp) disp = g_default;
    if (!disp) return;
    disp->theme = th;
    // A fresh display: restyle the empty first screen with the new theme.
    if (disp->screen_cnt == 3 && disp->act_scr && disp->act_scr->child_cnt == 0 &&
        disp->top_layer && disp->top_layer->child_cnt == 0 && disp->sys_layer &&
        disp->sys_layer->child_cnt == 0)
        lv_theme_apply(disp->act_scr);
}
extern "C" lv_theme_t *lv_disp_get_theme(lv_disp_t *disp) {
    if (!disp) disp = g_default;
    return disp ? disp->theme : nullptr;
}

extern "C" lv_theme_t *lv_theme_get_from_obj(lv_obj_t *obj) {
    lv_disp_t *d = obj ? lv_obj_get_disp(obj) : g_default;
    return d ? d->theme : nullptr;
}

extern "C" void lv_theme_apply(lv_obj_t *obj) {
    lv_theme_t *th = lv_theme_get_from_obj(obj);
    if (!th) return;
    // Styles the object had before are lost, so apply the theme before adding your own. With no
    // theme the object is left untouched.
    lv_obj_remove_style_all(obj);
    apply_theme(th, obj);
}

extern "C" void lv_theme_set_parent(lv_theme_t *new_theme, lv_theme_t *parent) {
    new_theme->parent = parent;
}
extern "C" void lv_theme_set_apply_cb(lv_theme_t *theme, lv_theme_apply_cb_t cb) {
    theme->apply_cb = cb;
}
// The theme comes from the display obj is on, or from the default display when obj is null. The
// fallback covers a missing theme, not a theme whose font field is null.
extern "C" const lv_font_t *lv_theme_get_font_small(lv_obj_t *obj) {
    lv_theme_t *th = lv_theme_get_from_obj(obj);
    return th ? th->font_small : lv_font_default();
}
extern "C" const lv_font_t *lv_theme_get_font_normal(lv_obj_t *obj) {
    lv_theme_t *th = lv_theme_get_from_obj(obj);
    return th ? th->font_normal : lv_font_default();
}
extern "C" const lv_font_t *lv_theme_get_font_large(lv_obj_t *obj) {
    lv_theme_t *th = lv_theme_get_from_obj(obj);
    return th ? th->font_large : lv_font_default();
}
// Same lookup as for the fonts, with a fixed colour when there is no theme.
extern "C" lv_color_t lv_theme_get_color_primary(lv_obj_t *obj) {
    lv_theme_t *th = lv_theme_get_from_obj(obj);
    return th ? th->color_primary : lv_color_hex(0x607D8B);
}
extern "C" lv_color_t lv_theme_get_color_secondary(lv_obj_t *obj) {
    lv_theme_t *th = lv_theme_get_from_obj(obj);
    return th ? th->color_secondary : lv_color_hex(0x2196F3);
}

extern "C" void lv_disp_set_bg_color(lv_disp_t *disp, lv_color_t color) {
    if (!disp) disp = g_default;
    if (!disp) return;
    disp->bg_color = color;
    // In LVGL a null area empties the list of pending redraws; the full-display area added below
    // covers them anyway.
    _lv_inv_area(disp, nullptr);
    lv_area_t a;
    lv_area_set(&a, 0, 0, (lv_coord_t)(disp->driver->hor_res - 1),
                (lv_coord_t)(disp->driver->ver_res - 1));
    _lv_inv_area(disp, &a);
}
// Stores just the pointer, so the image source must outlive its use. Setting the unchanged colour
// again is what requests the full redraw.
extern "C" void lv_disp_set_bg_image(lv_disp_t *disp, const void *img_src) {
    if (!disp) disp = g_default;
    if (!disp) return;
    disp->bg_img = img_src;
    lv_disp_set_bg_color(disp, disp->bg_color);
}
extern "C" void lv_disp_set_bg_opa(lv_disp_t *disp, lv_opa_t opa) {
    if (!disp) disp = g_default;
    if (!disp) return;
    disp->bg_opa = opa;
    lv_disp_set_bg_color(disp, disp->bg_color);
}

// With null it returns the shortest idle time of all displays, so one in use counts for the rest:
// 500 and 2000 give 500. Without displays the result is UINT32_MAX.
extern "C" uint32_t lv_disp_get_inactive_time(const lv_disp_t *disp) {
    if (disp) return lv_tick_elaps(disp->last_activity_time);
    uint32_t t = UINT32_MAX;
    for (uint32_t i = 0; i < g_disp_cnt; i++)
        t = LV_MIN(t, lv_tick_elaps(g_disps[i]->last_activity_time));
    return t;
}
extern "C" void lv_disp_trig_activity(lv_disp_t *disp) {
    if (!disp) disp = g_default;
    if (disp) disp->last_activity_time = lv_tick_get();
}

// Calls are counted, so two enables need two disables to undo. The count stops at 0 and 255: from
// 1, two disables leave 0, and one enable is then enough to turn redraw requests on again.
extern "C" void lv_disp_enable_invalidation(lv_disp_t *disp, bool en) {
    if (!disp) disp = g_default;
    if (!disp) return;
    if (en) {
        if (disp->inv_en_cnt < 255) disp->inv_en_cnt++;
    } else if (disp->inv_en_cnt > 0) {
        disp->inv_en_cnt--;
    }
}
extern "C" bool lv_disp_is_invalidation_enabled(lv_disp_t *disp) {
    if (!disp) disp = g_default;
    return disp && disp->inv_en_cnt > 0;
}
extern "C" lv_timer_t *_lv_disp_get_refr_timer(lv_disp_t *disp) {
    if (!disp) disp = g_default;
    return disp ? disp->refr_timer : nullptr;
}
