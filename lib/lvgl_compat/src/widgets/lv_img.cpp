// Image widget: keeps the source (copies of file paths and symbol texts), its size and the
// transform; sizes itself from the source, widens its draw area for rotation and zoom, and draws
// the image tiled over its content box (or the symbol as text).
#include "lv_img.h"

#include <cstring>

#include "lv_disp.h"
#include "lv_mem.h"

namespace {
void lv_img_constructor(const lv_obj_class_t *, lv_obj_t *obj);
void lv_img_destructor(const lv_obj_class_t *, lv_obj_t *obj);
void lv_img_event(const lv_obj_class_t *, lv_event_t *e);
}  // namespace

// Both default sizes are LV_SIZE_CONTENT, so the answer to LV_EVENT_GET_SELF_SIZE decides how big
// a fresh image is. The instance size has to stay sizeof(lv_img_t), because every function here
// casts the object to that type and writes its extra fields.
extern "C" const lv_obj_class_t lv_img_class = {
    &lv_obj_class,
    lv_img_constructor,
    lv_img_destructor,
    nullptr,
    lv_img_event,
    LV_SIZE_CONTENT,
    LV_SIZE_CONTENT,
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    sizeof(lv_img_t),
};

namespace {
// The cast holds only for objects created from lv_img_class. It also drops const, so a caller with
// a const object gets a writable view and must keep to reading.
lv_img_t *as_img(const lv_obj_t *obj) {
    return reinterpret_cast<lv_img_t *>(const_cast<lv_obj_t *>(obj));
}

// The pivot is left out on purpose of the result: with no rotation and neutral zoom it moves
// nothing. Callers use this to skip the area calculation.
bool transformed(const lv_img_t *img) {
    return img->angle != 0 || img->zoom != LV_IMG_ZOOM_NONE;
}

// Only file paths and symbol texts are freed, since those are the copies made by copy_text; a
// variable source still belongs to the caller. The decision rests on src_type, so this must run
// before a new type is stored. Afterwards src is null, and a second call does nothing.
void free_src(lv_img_t *img) {
    if (img->src_type == LV_IMG_SRC_FILE || img->src_type == LV_IMG_SRC_SYMBOL)
        lv_mem_free(const_cast<void *>(img->src));
    img->src = nullptr;
    img->src_type = LV_IMG_SRC_UNKNOWN;
}

// The length includes the terminating zero. Returns null when the allocation fails, which the
// caller has to check; otherwise the result is owned by the widget and released by free_src.
char *copy_text(const char *s) {
    size_t len = std::strlen(s) + 1;
    auto *c = static_cast<char *>(lv_mem_alloc(len));
    if (c) std::memcpy(c, s, len);
    return c;
}

// The area the transformed object covers, in absolute coordinates.
lv_area_t transformed_area(const lv_obj_t *obj, uint16_t angle, uint16_t zoom) {
    // Angle and zoom come from the arguments but the pivot is read from the object. A caller that
    // wants the area of an old transform must therefore ask before it stores a new pivot.
    const lv_img_t *img = as_img(obj);
    lv_area_t a;
    _lv_img_buf_get_transformed_area(&a, lv_obj_get_width(obj), lv_obj_get_height(obj),
                                     (int16_t)angle, zoom, &img->pivot);
    // The calculation works relative to the object's own top left corner, so the result is shifted
    // to the object's place on the screen. With x1 = 30 and a relative left edge of -20, the area
    // starts at 10.
    lv_area_move(&a, obj->coords.x1, obj->coords.y1);
    return a;
}

// Changes the transform: the old and the new covered areas are redrawn, the draw size follows.
void set_transform(lv_obj_t *obj, uint16_t angle, uint16_t zoom, lv_point_t pivot) {
    lv_img_t *img = as_img(obj);
    // Width, height and position are read just below, and a pending layout would make them stale.
    lv_obj_update_layout(obj);
    // This must come before the three fields are overwritten, or the pixels of the old pose would
    // be left on the screen.
    lv_area_t old = transformed_area(obj, img->angle, img->zoom);
    lv_obj_invalidate_area(obj, &old);
    img->angle = angle;
    img->zoom = zoom;
    img->pivot = pivot;
    // The areas are invalidated here; refreshing the draw size must not mark the whole of it.
    lv_disp_t *disp = lv_obj_get_disp(obj);
    // Every path from here has to reach the matching call that turns invalidation back on, because
    // the switch belongs to the display and not to this object.
    lv_disp_enable_invalidation(disp, false);
    lv_obj_refresh_ext_draw_size(obj);
    lv_disp_enable_invalidation(disp, true);
    lv_area_t now = transformed_area(obj, img->angle, img->zoom);
    lv_obj_invalidate_area(obj, &now);
    // Only in this mode does the self size depend on the transform; in the other mode it is the
    // plain image size and needs no update.
    if (img->obj_size_mode == LV_IMG_SIZE_MODE_REAL) lv_obj_refresh_self_size(obj);
}

// obj->coords must be the object's real box again by now; bg_coords is the possibly larger area
// the background was drawn on and serves only for clipping. The caller has also ruled out a zero
// image size, which would leave the tiling loops with a step of 0.
void draw_image(lv_obj_t *obj, lv_draw_ctx_t *draw_ctx, const lv_area_t &bg_coords) {
    lv_img_t *img = as_img(obj);
    lv_coord_t bw = lv_obj_get_style_border_width(obj, LV_PART_MAIN);
    lv_coord_t pl = (lv_coord_t)(lv_obj_get_style_pad_left(obj, LV_PART_MAIN) + bw);
    lv_coord_t pr = (lv_coord_t)(lv_obj_get_style_pad_right(obj, LV_PART_MAIN) + bw);
    lv_coord_t pt = (lv_coord_t)(lv_obj_get_style_pad_top(obj, LV_PART_MAIN) + bw);
    lv_coord_t pb = (lv_coord_t)(lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN) + bw);

    lv_area_t max_area = obj->coords;
    lv_coord_t step_x = img->w, step_y = img->h;
    if (img->obj_size_mode == LV_IMG_SIZE_MODE_REAL) {
        // The object is the transformed size: the image sits centred in it.
        lv_area_t t;
        _lv_img_buf_get_transformed_area(&t, img->w, img->h, (int16_t)img->angle, img->zoom,
                                         &img->pivot);
        step_x = lv_area_get_width(&t);
        step_y = lv_area_get_height(&t);
        // The object is as large as the transformed image, while the drawing call wants the
        // untransformed rectangle, so the box is pulled in by half the difference. For an image
        // 100 wide that covers 141, (100 - 141 + 1) / 2 is -20, so the left edge moves 20 to the
        // right and the right edge 20 to the left. The next tile would start 141 further on,
        // beyond that edge, so one is drawn.
        max_area.x1 = (lv_coord_t)(max_area.x1 - ((img->w - step_x) + 1) / 2);
        max_area.x2 = (lv_coord_t)(max_area.x2 + ((img->w - step_x) + 1) / 2);
        max_area.y1 = (lv_coord_t)(max_area.y1 - ((img->h - step_y) + 1) / 2);
        max_area.y2 = (lv_coord_t)(max_area.y2 + ((img->h - step_y) + 1) / 2);
    } else {
        max_area.x1 = (lv_coord_t)(max_area.x1 + pl);
        max_area.y1 = (lv_coord_t)(max_area.y1 + pt);
        max_area.x2 = (lv_coord_t)(max_area.x2 - pr);
        max_area.y2 = (lv_coord_t)(max_area.y2 - pb);
        if (transformed(img)) {
            lv_area_t t;
            _lv_img_buf_get_transformed_area(&t, img->w, img->h, (int16_t)img->angle, img->zoom,
                                             &img->pivot);
            // Enlarged or turned images are spaced by the area they cover. The maximum keeps a
            // shrunken image at its original spacing, so zooming out leaves gaps and does not add
            // more copies.
            step_x = LV_MAX(lv_area_get_width(&t), img->w);
            step_y = LV_MAX(lv_area_get_height(&t), img->h);
        }
    }

    // Text takes its own path and returns before the clip area is replaced. Angle, zoom, pivot and
    // offset have no effect on how a symbol is drawn.
    if (img->src_type == LV_IMG_SRC_SYMBOL) {
        lv_draw_label_dsc_t dsc;
        lv_draw_label_dsc_init(&dsc);
        lv_obj_init_draw_label_dsc(obj, LV_PART_MAIN, &dsc);
        lv_draw_label(draw_ctx, &dsc, &obj->coords, static_cast<const char *>(img->src), nullptr);
        return;
    }

    lv_draw_img_dsc_t dsc;
    lv_draw_img_dsc_init(&dsc);
    lv_obj_init_draw_img_dsc(obj, LV_PART_MAIN, &dsc);
    if (dsc.opa <= LV_OPA_MIN) return;
    // The transform is set after the style has filled the descriptor, so the widget's own angle,
    // zoom and pivot are the ones used.
    dsc.zoom = img->zoom;
    dsc.angle = (int16_t)img->angle;
    dsc.pivot = img->pivot;
    dsc.antialias = img->antialias;

    // Tiles may start before the content box or run past its end, and this clip cuts them off. It
    // is taken from the background area so that a rotated image is not cut at the unrotated box.
    lv_area_t clip = {(lv_coord_t)(bg_coords.x1 + pl), (lv_coord_t)(bg_coords.y1 + pt),
                      (lv_coord_t)(bg_coords.x2 - pr), (lv_coord_t)(bg_coords.y2 - pb)};
    if (!_lv_area_intersect(&clip, draw_ctx->clip_area, &clip)) return;
    const lv_area_t *clip_ori = draw_ctx->clip_area;
    // The context now points at a local variable, so the original pointer must be put back before
    // this function returns.
    draw_ctx->clip_area = &clip;
    // The image repeats when the object is bigger than it; the offset shifts the pattern.
    lv_area_t tile;
    tile.y1 = (lv_coord_t)(max_area.y1 + img->offset.y);
    // A positive offset would leave a gap at the start, so the pattern begins one image earlier.
    // With an image 50 high and an offset of 10, untransformed tiles start at -40, 10 and 60
    // relative to the box. A negative offset already starts before the edge and is left alone.
    if (tile.y1 > max_area.y1) tile.y1 = (lv_coord_t)(tile.y1 - img->h);
    for (; tile.y1 <= max_area.y2; tile.y1 = (lv_coord_t)(tile.y1 + step_y)) {
        tile.y2 = (lv_coord_t)(tile.y1 + img->h - 1);
        // The horizontal start is worked out again for each row, because the inner loop has moved
        // x1 past the right edge.
        tile.x1 = (lv_coord_t)(max_area.x1 + img->offset.x);
        if (tile.x1 > max_area.x1) tile.x1 = (lv_coord_t)(tile.x1 - img->w);
        for (; tile.x1 <= max_area.x2; tile.x1 = (lv_coord_t)(tile.x1 + step_x)) {
            tile.x2 = (lv_coord_t)(tile.x1 + img->w - 1);
            lv_draw_img(draw_ctx, &dsc, &tile, img->src);
        }
    }
    draw_ctx->clip_area = clip_ori;
}

void draw_main(lv_event_t *e) {
    lv_obj_t *obj = lv_event_get_target(e);
    lv_img_t *img = as_img(obj);
    // The background follows the transform: drawn by the base class on the covered area.
    lv_area_t bg_coords = obj->coords;
    if (img->obj_size_mode == LV_IMG_SIZE_MODE_VIRTUAL && transformed(img)) {
        // The stored pivot counts from the image's corner, but the background box starts outside
        // the padding. Adding the left and top padding makes both turn around the same point.
        lv_point_t bg_pivot = {
            (lv_coord_t)(img->pivot.x + lv_obj_get_style_pad_left(obj, LV_PART_MAIN)),
            (lv_coord_t)(img->pivot.y + lv_obj_get_style_pad_top(obj, LV_PART_MAIN))};
        _lv_img_buf_get_transformed_area(&bg_coords, lv_obj_get_width(obj), lv_obj_get_height(obj),
                                         (int16_t)img->angle, img->zoom, &bg_pivot);
        lv_area_move(&bg_coords, obj->coords.x1, obj->coords.y1);
    }
    // The base class draws its background at obj->coords, so the covered area is put there for the
    // length of that call. The real box is restored before the image is drawn, because draw_image
    // places its tiles from it.
    lv_area_t ori = obj->coords;
    obj->coords = bg_coords;
    lv_res_t res = lv_obj_event_base(&lv_img_class, e);
    if (res != LV_RES_OK) return;
    obj->coords = ori;
    // Nothing to draw without a source, and a zero width or height would keep the tiling loops
    // from ever advancing.
    if (img->w == 0 || img->h == 0 || img->zoom == 0 || !img->src) return;
    draw_image(obj, lv_event_get_draw_ctx(e), bg_coords);
}

void lv_img_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_img_t *img = as_img(obj);
    img->src = nullptr;
    img->src_type = LV_IMG_SRC_UNKNOWN;
    img->cf = LV_IMG_CF_UNKNOWN;
    img->w = lv_obj_get_width(obj);
    img->h = lv_obj_get_height(obj);
    img->angle = 0;
    img->zoom = LV_IMG_ZOOM_NONE;
    img->antialias = 1;
    img->offset.x = 0;
    img->offset.y = 0;
    img->pivot.x = 0;
    img->pivot.y = 0;
    img->obj_size_mode = LV_IMG_SIZE_MODE_VIRTUAL;
    // Images ignore clicks unless the user sets the flag again. The advanced hit test flag makes
    // the library send LV_EVENT_HIT_TEST, so that a transformed image is hit where it is seen.
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(obj, LV_OBJ_FLAG_ADV_HITTEST);
}

void lv_img_destructor(const lv_obj_class_t *, lv_obj_t *obj) {
    free_src(as_img(obj));
}

void lv_img_event(const lv_obj_class_t *, lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    // The background is drawn on the transformed area: the base class is called from draw_main.
    if (code != LV_EVENT_DRAW_MAIN && code != LV_EVENT_DRAW_POST && code != LV_EVENT_COVER_CHECK) {
        if (lv_obj_event_base(&lv_img_class, e) != LV_RES_OK) return;
    }
    lv_obj_t *obj = lv_event_get_target(e);
    lv_img_t *img = as_img(obj);
    switch (code) {
        // Passing the stored pointer back makes lv_img_set_src keep its copy and only measure the
        // text again. It also puts the pivot back to the centre of the text.
        case LV_EVENT_STYLE_CHANGED:
            // A symbol's size depends on the font.
            if (img->src_type == LV_IMG_SRC_SYMBOL)
                lv_img_set_src(obj, img->src);
            else
                lv_obj_refresh_ext_draw_size(obj);
            break;
        case LV_EVENT_REFR_EXT_DRAW_SIZE: {
            if (!transformed(img)) break;
            lv_coord_t *s = static_cast<lv_coord_t *>(lv_event_get_param(e));
            lv_coord_t w = lv_obj_get_width(obj), h = lv_obj_get_height(obj);
            lv_area_t a;
            _lv_img_buf_get_transformed_area(&a, w, h, (int16_t)img->angle, img->zoom, &img->pivot);
            // The incoming size is read once, so that each side is compared with the same base and
            // the overhangs do not add up. With 5 incoming, a width of 100 and a covered range of
            // -20 to 119, the left side gives 25 and the right side 5 + 119 - 100 + 1 = 25, so the
            // result is 25.
            lv_coord_t pad = *s;
            *s = LV_MAX(*s, (lv_coord_t)(pad - a.x1));
            *s = LV_MAX(*s, (lv_coord_t)(pad - a.y1));
            *s = LV_MAX(*s, (lv_coord_t)(pad + a.x2 - w + 1));
            *s = LV_MAX(*s, (lv_coord_t)(pad + a.y2 - h + 1));
            break;
        }
        case LV_EVENT_HIT_TEST: {
            lv_hit_test_info_t *info = lv_event_get_hit_test_info(e);
            lv_area_t a;
            // The test uses the rectangle around the transformed object, so a point in an empty
            // corner beside a rotated image still counts as a hit.
            if (transformed(img))
                a = transformed_area(obj, img->angle, img->zoom);
            else
                lv_obj_get_click_area(obj, &a);
            info->res = _lv_area_is_point_on(&a, info->point, 0);
            break;
        }
        case LV_EVENT_GET_SELF_SIZE: {
            lv_point_t *p = lv_event_get_self_size_info(e);
            // In the real size mode the layout sees the room the turned or zoomed image takes.
            // Otherwise it sees the plain image, and the overhang is handled by the extra draw
            // size alone.
            if (img->obj_size_mode == LV_IMG_SIZE_MODE_REAL && transformed(img)) {
                lv_area_t t;
                _lv_img_buf_get_transformed_area(&t, img->w, img->h, (int16_t)img->angle, img->zoom,
                                                 &img->pivot);
                p->x = lv_area_get_width(&t);
                p->y = lv_area_get_height(&t);
            } else {
                p->x = img->w;
                p->y = img->h;
            }
            break;
        }
        case LV_EVENT_COVER_CHECK: {
            lv_cover_check_info_t *info =
                static_cast<lv_cover_check_info_t *>(lv_event_get_param(e));
            // A masked result is final and must not be replaced by a weaker answer further down.
            if (info->res == LV_COVER_RES_MASKED) break;
            // A rotated or zoomed image can leave parts of its box open, so whatever lies behind
            // has to be drawn.
            if (transformed(img)) {
                info->res = LV_COVER_RES_NOT_COVER;
                break;
            }
            // The background may cover; else an opaque true-colour image over its whole box does.
            lv_obj_event_base(&lv_img_class, e);
            if (info->res == LV_COVER_RES_COVER) break;
            info->res = LV_COVER_RES_NOT_COVER;
            if (img->src_type != LV_IMG_SRC_VARIABLE && img->src_type != LV_IMG_SRC_FILE) break;
            // Each of these conditions would let the background show through: a format other than
            // plain true colour, an image opacity below full, or a lower opacity inherited from a
            // parent.
            if (img->cf != LV_IMG_CF_TRUE_COLOR ||
                lv_obj_get_style_img_opa(obj, LV_PART_MAIN) != LV_OPA_COVER)
                break;
            if (lv_obj_get_style_opa_recursive(obj, LV_PART_MAIN) < LV_OPA_MAX) break;
            lv_area_t a;
            lv_obj_get_content_coords(obj, &a);
            // The content box is used because the image is not drawn over the padding or border;
            // an area reaching into those is reported as not covered.
            if (_lv_area_is_in(info->area, &a, 0)) info->res = LV_COVER_RES_COVER;
            break;
        }
        case LV_EVENT_DRAW_MAIN:
            draw_main(e);
            break;
        case LV_EVENT_DRAW_POST:
            lv_obj_event_base(&lv_img_class, e);
            break;
        default:
            break;
    }
}
}  // namespace

// Returns null when the object can't be created. The constructor runs in the init step, so the
// fields aren't usable before it.
extern "C" lv_obj_t *lv_img_create(lv_obj_t *parent) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_img_class, parent);
    if (obj) lv_obj_class_init_obj(obj);
    return obj;
}

// File paths and symbol texts are copied, so the caller may release them afterwards. A variable
// source is kept as a pointer and must live as long as the widget shows it.
extern "C" void lv_img_set_src(lv_obj_t *obj, const void *src) {
    lv_img_t *img = as_img(obj);
    // The old area is marked first, since the object may become smaller and would no longer reach
    // all of it.
    lv_obj_invalidate(obj);
    lv_img_src_t type = lv_img_src_get_type(src);
    if (src == nullptr || type == LV_IMG_SRC_UNKNOWN) {
        free_src(img);
        img->w = 0;
        img->h = 0;
        img->cf = LV_IMG_CF_UNKNOWN;
        img->pivot.x = 0;
        img->pivot.y = 0;
        lv_obj_refresh_self_size(obj);
        return;
    }
    lv_img_header_t header;
    // A source that can't be decoded clears the widget through the null branch above, so the
    // previous image does not stay.
    if (lv_img_decoder_get_info(src, &header) != LV_RES_OK) {
        lv_img_set_src(obj, nullptr);
        return;
    }
    if (type == LV_IMG_SRC_VARIABLE) {
        free_src(img);
        img->src = src;
    } else if (src != img->src) {
        // A copy first: src may be the current copy's text.
        char *copy = copy_text(static_cast<const char *>(src));
        // When memory runs out nothing has been changed yet, so the old source, type and size
        // still fit together.
        if (!copy) return;
        free_src(img);
        img->src = copy;
    }
    // The type is stored only after free_src has used the old one to decide whether the old source
    // was a copy.
    img->src_type = type;
    img->cf = header.cf;
    if (type == LV_IMG_SRC_SYMBOL) {
        // A symbol is as big as its text.
        lv_point_t size;
        lv_txt_get_size(&size, static_cast<const char *>(img->src),
                        lv_obj_get_style_text_font(obj, LV_PART_MAIN),
                        lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN),
                        lv_obj_get_style_text_line_space(obj, LV_PART_MAIN), LV_COORD_MAX,
                        LV_TEXT_FLAG_NONE);
        header.w = (uint32_t)size.x;
        header.h = (uint32_t)size.y;
    }
    img->w = (lv_coord_t)header.w;
    img->h = (lv_coord_t)header.h;
    // Each successful call centres the pivot again, so a pivot of the user's own has to be set
    // after the source. A width of 101 gives 50.
    img->pivot.x = (lv_coord_t)(header.w / 2);
    img->pivot.y = (lv_coord_t)(header.h / 2);
    lv_obj_refresh_self_size(obj);
    if (transformed(img)) lv_obj_refresh_ext_draw_size(obj);
    lv_obj_invalidate(obj);
}

extern "C" void lv_img_set_offset_x(lv_obj_t *obj, lv_coord_t x) {
    lv_img_t *img = as_img(obj);
    // The remainder keeps its sign: -70 on an image 50 wide becomes -20, and that is what the
    // getter returns. Without a width the value is stored as given, which avoids dividing by zero.
    if (img->w > 0) x = (lv_coord_t)(x % img->w);
    img->offset.x = x;
    lv_obj_invalidate(obj);
}

extern "C" void lv_img_set_offset_y(lv_obj_t *obj, lv_coord_t y) {
    lv_img_t *img = as_img(obj);
    if (img->h > 0) y = (lv_coord_t)(y % img->h);
    img->offset.y = y;
    lv_obj_invalidate(obj);
}

extern "C" void lv_img_set_angle(lv_obj_t *obj, int16_t angle) {
    // A full turn is 3600, and the stored angle ends up between 0 and 3599: -450 becomes 3150 and
    // 3600 becomes 0. Equal angles written differently are thus recognised just below and cause no
    // redraw.
    angle = (int16_t)(angle % 3600);
    if (angle < 0) angle = (int16_t)(angle + 3600);
    lv_img_t *img = as_img(obj);
    if ((uint16_t)angle == img->angle) return;
    set_transform(obj, (uint16_t)angle, img->zoom, img->pivot);
}

// The pivot counts from the top left corner of the image and may lie outside it, as no limit is
// applied.
extern "C" void lv_img_set_pivot(lv_obj_t *obj, lv_coord_t x, lv_coord_t y) {
    lv_img_t *img = as_img(obj);
    if (img->pivot.x == x && img->pivot.y == y) return;
    set_transform(obj, img->angle, img->zoom, lv_point_t{x, y});
}

extern "C" void lv_img_set_zoom(lv_obj_t *obj, uint16_t zoom) {
    lv_img_t *img = as_img(obj);
    if (zoom == img->zoom) return;
    // The getter reports 1 after a request for 0.
    if (zoom == 0) zoom = 1;  // zero would make the image vanish for good
    set_transform(obj, img->angle, zoom, img->pivot);
}

extern "C" void lv_img_set_antialias(lv_obj_t *obj, bool antialias) {
    lv_img_t *img = as_img(obj);
    if (img->antialias == antialias) return;
    img->antialias = antialias;
    lv_obj_invalidate(obj);
}

extern "C" void lv_img_set_size_mode(lv_obj_t *obj, lv_img_size_mode_t mode) {
    lv_img_t *img = as_img(obj);
    if (img->obj_size_mode == mode) return;
    img->obj_size_mode = mode;
    // The two modes answer LV_EVENT_GET_SELF_SIZE differently for a transformed image, so the
    // layout has to ask again.
    lv_obj_refresh_self_size(obj);
    lv_obj_invalidate(obj);
}

// For files and symbols this is the widget's own copy, not the pointer that was passed in. It must
// not be freed, and it is gone once another source is set or the object is deleted.
extern "C" const void *lv_img_get_src(lv_obj_t *obj) {
    return as_img(obj)->src;
}
extern "C" lv_coord_t lv_img_get_offset_x(lv_obj_t *obj) {
    return as_img(obj)->offset.x;
}
extern "C" lv_coord_t lv_img_get_offset_y(lv_obj_t *obj) {
    return as_img(obj)->offset.y;
}
extern "C" uint16_t lv_img_get_angle(lv_obj_t *obj) {
    return as_img(obj)->angle;
}
extern "C" void lv_img_get_pivot(lv_obj_t *obj, lv_point_t *pivot) {
    *pivot = as_img(obj)->pivot;
}
extern "C" uint16_t lv_img_get_zoom(lv_obj_t *obj) {
    return as_img(obj)->zoom;
}
extern "C" bool lv_img_get_antialias(lv_obj_t *obj) {
    return as_img(obj)->antialias;
}
extern "C" lv_img_size_mode_t lv_img_get_size_mode(lv_obj_t *obj) {
    return as_img(obj)->obj_size_mode;
}
