// Image button widget: per-state left, middle and right image sources (kept as pointers), the
// state picked from the object's pressed/checked/disabled state with fall-backs, the height taken
// from the middle image, and drawing with the middle image tiled between the ends.
#include "lv_imgbtn.h"

namespace {
void lv_imgbtn_constructor(const lv_obj_class_t *, lv_obj_t *obj);
void lv_imgbtn_event(const lv_obj_class_t *, lv_event_t *e);
}  // namespace

// There is no destructor because the sources are borrowed pointers and nothing is allocated. The
// default height of 0 lasts until refr_img finds a middle image it can decode.
extern "C" const lv_obj_class_t lv_imgbtn_class = {
    &lv_obj_class,
    lv_imgbtn_constructor,
    nullptr,
    nullptr,
    lv_imgbtn_event,
    LV_SIZE_CONTENT,
    0,
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    sizeof(lv_imgbtn_t),
};

namespace {
// Valid only for objects created from lv_imgbtn_class, whose instance size covers the extra
// fields.
lv_imgbtn_t *as_imgbtn(const lv_obj_t *obj) {
    return reinterpret_cast<lv_imgbtn_t *>(const_cast<lv_obj_t *>(obj));
}

// Disabled wins over pressed, and checked is combined with either. An object that is checked,
// pressed and disabled at once gives LV_IMGBTN_STATE_CHECKED_DISABLED. Other state bits, such as
// focus, play no part.
lv_imgbtn_state_t state_of(const lv_obj_t *obj) {
    lv_state_t s = lv_obj_get_state(obj);
    bool checked = s & LV_STATE_CHECKED;
    if (s & LV_STATE_DISABLED)
        return checked ? LV_IMGBTN_STATE_CHECKED_DISABLED : LV_IMGBTN_STATE_DISABLED;
    if (s & LV_STATE_PRESSED)
        return checked ? LV_IMGBTN_STATE_CHECKED_PRESSED : LV_IMGBTN_STATE_PRESSED;
    return checked ? LV_IMGBTN_STATE_CHECKED_RELEASED : LV_IMGBTN_STATE_RELEASED;
}

// A state without a middle image borrows the nearest related state's images.
lv_imgbtn_state_t suggest_state(const lv_obj_t *obj, lv_imgbtn_state_t state) {
    const lv_imgbtn_t *b = as_imgbtn(obj);
    // Only the middle image decides. A state that has just left or right images still borrows, and
    // then the ends are taken from the borrowed state as well.
    if (b->img_src_mid[state]) return state;
    auto has = [b](lv_imgbtn_state_t s) { return b->img_src_mid[s] != nullptr; };
    switch (state) {
        case LV_IMGBTN_STATE_PRESSED:
        case LV_IMGBTN_STATE_CHECKED_RELEASED:
        case LV_IMGBTN_STATE_DISABLED:
            if (has(LV_IMGBTN_STATE_RELEASED)) return LV_IMGBTN_STATE_RELEASED;
            break;
        // The order is the preference: keeping the checked look comes before keeping the pressed
        // look. With only pressed and released images set, the pressed one is used.
        case LV_IMGBTN_STATE_CHECKED_PRESSED:
            if (has(LV_IMGBTN_STATE_CHECKED_RELEASED)) return LV_IMGBTN_STATE_CHECKED_RELEASED;
            if (has(LV_IMGBTN_STATE_PRESSED)) return LV_IMGBTN_STATE_PRESSED;
            if (has(LV_IMGBTN_STATE_RELEASED)) return LV_IMGBTN_STATE_RELEASED;
            break;
        case LV_IMGBTN_STATE_CHECKED_DISABLED:
            if (has(LV_IMGBTN_STATE_CHECKED_RELEASED)) return LV_IMGBTN_STATE_CHECKED_RELEASED;
            if (has(LV_IMGBTN_STATE_RELEASED)) return LV_IMGBTN_STATE_RELEASED;
            break;
        default:
            break;
    }
    // Nothing suitable was found, so the caller gets its own state back and must expect a null
    // middle image.
    return state;
}

// The current state's middle image decides the height (the width stays the user's).
void refr_img(lv_obj_t *obj) {
    lv_imgbtn_t *b = as_imgbtn(obj);
    const void *src = b->img_src_mid[suggest_state(obj, state_of(obj))];
    // Without a middle image the height and colour format stay as they were, and no redraw is
    // requested from here.
    if (!src) return;
    lv_img_header_t header;
    if (lv_img_decoder_get_info(src, &header) == LV_RES_OK) {
        b->act_cf = header.cf;
        lv_obj_refresh_self_size(obj);
        // This replaces any height the user has set, each time the state or a source changes. When
        // the image can't be decoded, the last height remains.
        lv_obj_set_height(obj, (lv_coord_t)header.h);
    } else {
        b->act_cf = LV_IMG_CF_UNKNOWN;
    }
    lv_obj_invalidate(obj);
}

void draw_part(lv_draw_ctx_t *ctx, const lv_draw_img_dsc_t *dsc, lv_coord_t x1, lv_coord_t y1,
               const lv_img_header_t &h, const void *src) {
    // Area edges are inclusive, hence the minus one: 20 pixels from x1 = 10 end at 29. The part is
    // drawn at its own size and not stretched to the button.
    lv_area_t a = {x1, y1, (lv_coord_t)(x1 + h.w - 1), (lv_coord_t)(y1 + h.h - 1)};
    lv_draw_img(ctx, dsc, &a, src);
}

void draw_main(lv_event_t *e) {
    lv_obj_t *obj = lv_event_get_target(e);
    lv_imgbtn_t *b = as_imgbtn(obj);
    lv_draw_ctx_t *ctx = lv_event_get_draw_ctx(e);
    lv_imgbtn_state_t state = suggest_state(obj, state_of(obj));
    lv_area_t coords = obj->coords;
    // The transform style enlarges the area the three parts are laid out in, without changing the
    // object's real box.
    lv_area_increase(&coords, lv_obj_get_style_transform_width(obj, LV_PART_MAIN),
                     lv_obj_get_style_transform_height(obj, LV_PART_MAIN));
    lv_draw_img_dsc_t dsc;
    lv_draw_img_dsc_init(&dsc);
    lv_obj_init_draw_img_dsc(obj, LV_PART_MAIN, &dsc);
    if (dsc.opa <= LV_OPA_MIN) return;

    lv_img_header_t h;
    // A missing or undecodable end keeps a width of 0, so the middle part then reaches to that
    // edge of the button.
    lv_coord_t left_w = 0, right_w = 0;
    if (const void *src = b->img_src_left[state];
        src && lv_img_decoder_get_info(src, &h) == LV_RES_OK) {
        left_w = (lv_coord_t)h.w;
        draw_part(ctx, &dsc, coords.x1, coords.y1, h, src);
    }
    if (const void *src = b->img_src_right[state];
        src && lv_img_decoder_get_info(src, &h) == LV_RES_OK) {
        right_w = (lv_coord_t)h.w;
        // The right image is aligned by its last pixel: with x2 = 99 and a width of 20 it starts
        // at 80.
        draw_part(ctx, &dsc, (lv_coord_t)(coords.x2 - h.w + 1), coords.y1, h, src);
    }
    const void *mid = b->img_src_mid[state];
    // The header is reused here and now describes the middle image. A width of 0 has to be
    // refused, because the loop below moves on by it.
    if (!mid || lv_img_decoder_get_info(mid, &h) != LV_RES_OK || h.w == 0) return;
    lv_area_t center = {(lv_coord_t)(coords.x1 + left_w), coords.y1,
                        (lv_coord_t)(coords.x2 - right_w), coords.y2};
    // Tiles are cut to the space between the ends, so the last one can't paint over the right
    // image.
    if (!_lv_area_intersect(&center, &center, ctx->clip_area)) return;
    const lv_area_t *clip_ori = ctx->clip_area;
    ctx->clip_area = &center;
    // Tiles are counted from the unclipped start, so a partial redraw meets the same pattern as a
    // full one. With a start of 10, tiles 30 wide and a clip from 45, the tile at 10 ends before
    // the clip and is skipped, and the one at 40 is drawn.
    for (int32_t x = coords.x1 + left_w; x <= coords.x2 - right_w; x += (int32_t)h.w) {
        if (x + (int32_t)h.w <= center.x1) continue;  // tiles left of the clip
        if (x > center.x2) break;
        draw_part(ctx, &dsc, (lv_coord_t)x, coords.y1, h, mid);
    }
    // The context must not keep pointing at the local area after the return.
    ctx->clip_area = clip_ori;
}

void lv_imgbtn_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_imgbtn_t *b = as_imgbtn(obj);
    // Null in every slot is what the fall-back search and the drawing code take as "no image".
    for (int i = 0; i < _LV_IMGBTN_STATE_NUM; i++) {
        b->img_src_left[i] = nullptr;
        b->img_src_mid[i] = nullptr;
        b->img_src_right[i] = nullptr;
    }
    b->act_cf = LV_IMG_CF_UNKNOWN;
}

void lv_imgbtn_event(const lv_obj_class_t *, lv_event_t *e) {
    // The base class runs first, so the state bits are already updated when refr_img picks the
    // image, and the background lies under the parts.
    if (lv_obj_event_base(&lv_imgbtn_class, e) != LV_RES_OK) return;
    lv_obj_t *obj = lv_event_get_target(e);
    switch (lv_event_get_code(e)) {
        case LV_EVENT_PRESSED:
        case LV_EVENT_RELEASED:
        case LV_EVENT_PRESS_LOST:
        case LV_EVENT_VALUE_CHANGED:
            refr_img(obj);
            break;
        case LV_EVENT_DRAW_MAIN:
            draw_main(e);
            break;
        case LV_EVENT_COVER_CHECK: {
            // Images have transparent parts as often as not.
            auto *info = static_cast<lv_cover_check_info_t *>(lv_event_get_param(e));
            // A masked result is kept; in every other case whatever is behind the button gets
            // drawn.
            if (info->res != LV_COVER_RES_MASKED) info->res = LV_COVER_RES_NOT_COVER;
            break;
        }
        case LV_EVENT_GET_SELF_SIZE: {
            lv_imgbtn_t *b = as_imgbtn(obj);
            lv_imgbtn_state_t state = suggest_state(obj, state_of(obj));
            lv_img_header_t h;
            // Only a button made of a middle image alone takes its width from that image. With an
            // end image present the middle is meant to be tiled, so the width is left as it is.
            // The value is only ever raised, and the height is not handled here.
            if (!b->img_src_left[state] && b->img_src_mid[state] && !b->img_src_right[state] &&
                lv_img_decoder_get_info(b->img_src_mid[state], &h) == LV_RES_OK) {
                lv_point_t *p = lv_event_get_self_size_info(e);
                p->x = LV_MAX(p->x, (lv_coord_t)h.w);
            }
            break;
        }
        default:
            break;
    }
}
}  // namespace

extern "C" lv_obj_t *lv_imgbtn_create(lv_obj_t *parent) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_imgbtn_class, parent);
    if (obj) lv_obj_class_init_obj(obj);
    return obj;
}

// The pointers are stored without a copy, so the sources must outlive their use by the button.
// Null is allowed for each part, and a null middle image makes this state borrow from another. A
// state out of range is ignored.
extern "C" void lv_imgbtn_set_src(lv_obj_t *obj, lv_imgbtn_state_t state, const void *src_left,
                                  const void *src_mid, const void *src_right) {
    if (state >= _LV_IMGBTN_STATE_NUM) return;
    lv_imgbtn_t *b = as_imgbtn(obj);
    b->img_src_left[state] = src_left;
    b->img_src_mid[state] = src_mid;
    b->img_src_right[state] = src_right;
    // Needed even when another state is current, because that state may be borrowing the images
    // just set.
    refr_img(obj);
}

// Translates the button state into the object's own state bits, the reverse of state_of.
// LV_IMGBTN_STATE_CHECKED_PRESSED sets pressed and checked, while LV_IMGBTN_STATE_RELEASED sets
// neither.
extern "C" void lv_imgbtn_set_state(lv_obj_t *obj, lv_imgbtn_state_t state) {
    lv_state_t s = LV_STATE_DEFAULT;
    if (state == LV_IMGBTN_STATE_PRESSED || state == LV_IMGBTN_STATE_CHECKED_PRESSED)
        s |= LV_STATE_PRESSED;
    if (state == LV_IMGBTN_STATE_DISABLED || state == LV_IMGBTN_STATE_CHECKED_DISABLED)
        s |= LV_STATE_DISABLED;
    if (state == LV_IMGBTN_STATE_CHECKED_DISABLED || state == LV_IMGBTN_STATE_CHECKED_PRESSED ||
        state == LV_IMGBTN_STATE_CHECKED_RELEASED)
        s |= LV_STATE_CHECKED;
    // The three bits are cleared first, otherwise a former pressed or disabled bit would survive
    // and win in state_of. Other bits, such as focus, are left alone.
    lv_obj_clear_state(obj, LV_STATE_CHECKED | LV_STATE_PRESSED | LV_STATE_DISABLED);
    lv_obj_add_state(obj, s);
    refr_img(obj);
}

// Returns what was set for exactly this state, without the fall-back used for drawing, so null can
// mean an unset slot as well as a state out of range.
extern "C" const void *lv_imgbtn_get_src_left(lv_obj_t *obj, lv_imgbtn_state_t state) {
    return state < _LV_IMGBTN_STATE_NUM ? as_imgbtn(obj)->img_src_left[state] : nullptr;
}
extern "C" const void *lv_imgbtn_get_src_middle(lv_obj_t *obj, lv_imgbtn_state_t state) {
    return state < _LV_IMGBTN_STATE_NUM ? as_imgbtn(obj)->img_src_mid[state] : nullptr;
}
extern "C" const void *lv_imgbtn_get_src_right(lv_obj_t *obj, lv_imgbtn_state_t state) {
    return state < _LV_IMGBTN_STATE_NUM ? as_imgbtn(obj)->img_src_right[state] : nullptr;
}
