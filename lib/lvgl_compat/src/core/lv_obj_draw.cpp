// Drawing of objects: draw descriptors filled from an object's styles (opacity multiplied down
// from the parents), the extra area shadows and outlines need, and the base class drawing
// (background, clip-corner mask for the children, scrollbars, border drawn after the children).
#include <cstring>

#include "lv_core_internal.h"

namespace {
// Builds the key the clip-corner mask is registered under. The pointer is used as an id only;
// DRAW_MAIN and DRAW_POST must compute the same value for the same object, or the mask added in
// one is not found in the other. The offset keeps it distinct from the object's own address.
uint8_t *clip_corner_id(lv_obj_t *obj) {
    return reinterpret_cast<uint8_t *>(obj) + 8;
}

// Multiplies two opacities and divides by 256, rounding down: 128 and 255 give 32640 >> 8 = 127.
// Even 255 with 255 gives 254, so callers skip the multiplication when the inherited opacity is at
// least LV_OPA_MAX.
lv_opa_t mul_opa(lv_opa_t a, lv_opa_t b) {
    return (lv_opa_t)((uint32_t)a * b >> 8);
}

// Writes the object's coordinates grown by the transform size on both sides of each axis. A width
// of 5 makes the area 10 wider, and a negative value shrinks it. The object's stored coords stay
// unchanged.
void draw_area_with_transform(lv_obj_t *obj, lv_area_t *coords) {
    *coords = obj->coords;
    lv_coord_t w = lv_obj_get_style_transform_width(obj, LV_PART_MAIN);
    lv_coord_t h = lv_obj_get_style_transform_height(obj, LV_PART_MAIN);
    lv_area_increase(coords, w, h);
}

// Wraps one rectangle in the BEGIN and END part events. Handlers get pointers to the same
// descriptor and area that lv_draw_rect then reads, so a change made in BEGIN affects the drawing.
// It also stays in dsc for a caller that draws again with it.
void draw_rect_part(lv_obj_t *obj, lv_draw_ctx_t *draw_ctx, lv_draw_rect_dsc_t *dsc,
                    lv_area_t *coords, uint32_t type, uint32_t part, uint32_t id) {
    lv_obj_draw_part_dsc_t part_dsc;
    lv_obj_draw_dsc_init(&part_dsc, draw_ctx);
    part_dsc.class_p = &lv_obj_class;
    part_dsc.type = type;
    part_dsc.rect_dsc = dsc;
    part_dsc.draw_area = coords;
    part_dsc.part = part;
    part_dsc.id = id;
    lv_event_send(obj, LV_EVENT_DRAW_PART_BEGIN, &part_dsc);
    lv_draw_rect(draw_ctx, dsc, coords);
    lv_event_send(obj, LV_EVENT_DRAW_PART_END, &part_dsc);
}

void draw_scrollbar(lv_obj_t *obj, lv_draw_ctx_t *draw_ctx) {
    lv_area_t hor, ver;
    lv_obj_get_scrollbar_area(obj, &hor, &ver);
    // A bar that is not shown comes back as an inverted area, with x2 < x1 or y2 < y1. Coordinates
    // are inclusive, so equal ends still mean one pixel.
    bool has_hor = hor.x2 >= hor.x1 && hor.y2 >= hor.y1;
    bool has_ver = ver.x2 >= ver.x1 && ver.y2 >= ver.y1;
    if (!has_hor && !has_ver) return;
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    lv_obj_init_draw_rect_dsc(obj, LV_PART_SCROLLBAR, &dsc);
    if (dsc.bg_opa <= LV_OPA_MIN && dsc.border_opa <= LV_OPA_MIN && dsc.shadow_opa <= LV_OPA_MIN &&
        dsc.outline_opa <= LV_OPA_MIN)
        return;
    // Both bars share one descriptor, so what a part handler changes for the horizontal bar
    // carries over to the vertical one. Handlers tell them apart by id: 0 is horizontal, 1 is
    // vertical.
    if (has_hor)
        draw_rect_part(obj, draw_ctx, &dsc, &hor, LV_OBJ_DRAW_PART_SCROLLBAR, LV_PART_SCROLLBAR, 0);
    if (has_ver)
        draw_rect_part(obj, draw_ctx, &dsc, &ver, LV_OBJ_DRAW_PART_SCROLLBAR, LV_PART_SCROLLBAR, 1);
}

// Answers whether this object alone fills info->area, so that what lies behind need not be drawn.
// A MASKED answer already present is final and is left untouched.
void cover_check(lv_obj_t *obj, lv_cover_check_info_t *info) {
    if (info->res == LV_COVER_RES_MASKED) return;
    // With clipped corners the children are drawn through a mask, so the object reports MASKED
    // whatever its background looks like.
    if (lv_obj_get_style_clip_corner(obj, LV_PART_MAIN)) {
        info->res = LV_COVER_RES_MASKED;
        return;
    }
    lv_area_t coords;
    draw_area_with_transform(obj, &coords);
    lv_coord_t radius = lv_obj_get_style_radius(obj, LV_PART_MAIN);
    lv_blend_mode_t mode = lv_obj_get_style_blend_mode(obj, LV_PART_MAIN);
    // Either a background colour of at least LV_OPA_MAX or a background image that hides
    // everything behind it counts as opaque.
    bool opaque_bg = lv_obj_get_style_bg_opa(obj, LV_PART_MAIN) >= LV_OPA_MAX ||
                     _lv_draw_bg_img_hides(lv_obj_get_style_bg_img_src(obj, LV_PART_MAIN),
                                           lv_obj_get_style_bg_img_opa(obj, LV_PART_MAIN),
                                           lv_obj_get_style_bg_img_tiled(obj, LV_PART_MAIN), radius,
                                           mode, coords);
    // The area must lie inside the rounded shape, not just its bounding box, because the corners
    // leave the background visible. A blend mode other than normal, or any reduced opacity
    // inherited from a parent, also mixes in what is behind.
    if (!_lv_area_is_in(info->area, &coords, radius) || !opaque_bg ||
        mode != LV_BLEND_MODE_NORMAL ||
        lv_obj_get_style_opa_recursive(obj, LV_PART_MAIN) < LV_OPA_MAX) {
        info->res = LV_COVER_RES_NOT_COVER;
        return;
    }
    info->res = LV_COVER_RES_COVER;
}
}  // namespace

void _lv_obj_draw_event(lv_event_t *e) {
    lv_obj_t *obj = lv_event_get_current_target(e);
    lv_event_code_t code = lv_event_get_code(e);
    if (code == LV_EVENT_COVER_CHECK) {
        cover_check(obj, static_cast<lv_cover_check_info_t *>(lv_event_get_param(e)));
        return;
    }
    lv_draw_ctx_t *draw_ctx = lv_event_get_draw_ctx(e);
    if (code == LV_EVENT_DRAW_MAIN) {
        lv_draw_rect_dsc_t dsc;
        lv_draw_rect_dsc_init(&dsc);
        // A TRANSP value set before lv_obj_init_draw_rect_dsc tells it to skip that component, so
        // this has to come first. The border is then left for DRAW_POST, where it lands on top of
        // the children.
        if (lv_obj_get_style_border_post(obj, LV_PART_MAIN)) dsc.border_opa = LV_OPA_TRANSP;
        lv_obj_init_draw_rect_dsc(obj, LV_PART_MAIN, &dsc);
        lv_area_t coords;
        draw_area_with_transform(obj, &coords);
        draw_rect_part(obj, draw_ctx, &dsc, &coords, LV_OBJ_DRAW_PART_RECTANGLE, LV_PART_MAIN, 0);
        if (lv_obj_get_style_clip_corner(obj, LV_PART_MAIN)) {
            // The children are drawn through a rounded mask; removed in DRAW_POST.
            auto *mp = new lv_draw_mask_radius_param_t;
            // The mask follows the plain object coordinates, not the transformed area used for the
            // background. After a successful add the mask list refers to mp until DRAW_POST takes
            // it out, so mp must stay allocated; on a negative result nothing refers to it and it
            // is freed here.
            lv_draw_mask_radius_init(mp, &obj->coords, lv_obj_get_style_radius(obj, LV_PART_MAIN),
                                     false);
            if (lv_draw_mask_add(mp, clip_corner_id(obj)) < 0) delete mp;
        }
    } else if (code == LV_EVENT_DRAW_POST) {
        // Scrollbars are drawn while the corner mask is still active, so they are clipped to the
        // rounded shape too. The late border below comes after the removal and is not clipped by
        // it.
        draw_scrollbar(obj, draw_ctx);
        if (lv_obj_get_style_clip_corner(obj, LV_PART_MAIN)) {
            // Removal hands back the parameter pointer allocated in DRAW_MAIN. If the add had
            // failed there is none to return, and deleting a null pointer does nothing.
            delete static_cast<lv_draw_mask_radius_param_t *>(
                lv_draw_mask_remove_custom(clip_corner_id(obj)));
        }
        if (lv_obj_get_style_border_post(obj, LV_PART_MAIN)) {
            lv_draw_rect_dsc_t dsc;
            lv_draw_rect_dsc_init(&dsc);
            // Everything but the border was painted in DRAW_MAIN. Presetting these to TRANSP keeps
            // the second pass from painting the background over the children.
            dsc.bg_opa = LV_OPA_TRANSP;
            dsc.bg_img_opa = LV_OPA_TRANSP;
            dsc.outline_opa = LV_OPA_TRANSP;
            dsc.shadow_opa = LV_OPA_TRANSP;
            lv_obj_init_draw_rect_dsc(obj, LV_PART_MAIN, &dsc);
            lv_area_t coords;
            draw_area_with_transform(obj, &coords);
            draw_rect_part(obj, draw_ctx, &dsc, &coords, LV_OBJ_DRAW_PART_BORDER_POST, LV_PART_MAIN,
                           0);
        }
    }
}

// Zeroing first means that fields the sender does not fill, such as descriptors for other shapes,
// read as null or 0 in the event handlers.
extern "C" void lv_obj_draw_dsc_init(lv_obj_draw_part_dsc_t *dsc, lv_draw_ctx_t *draw_ctx) {
    std::memset(dsc, 0, sizeof *dsc);
    dsc->draw_ctx = draw_ctx;
}

// Both fields must match, because type numbers are defined per class and the same number can mean
// another part elsewhere.
extern "C" bool lv_obj_draw_part_check_type(lv_obj_draw_part_dsc_t *dsc,
                                            const lv_obj_class_t *class_p, uint32_t type) {
    return dsc->class_p == class_p && dsc->type == type;
}

// Fills a descriptor the caller has already initialised. The opacity fields are input as well as
// output: one that arrives as TRANSP stays so and the styles behind it are not looked up. Colours
// and similar details are read only when the opacity is above LV_OPA_MIN, so the others keep their
// incoming values.
extern "C" void lv_obj_init_draw_rect_dsc(lv_obj_t *obj, uint32_t part, lv_draw_rect_dsc_t *d) {
    lv_opa_t opa = lv_obj_get_style_opa_recursive(obj, part);
    // An invisible part other than MAIN ends here with all five opacities cleared. MAIN goes on,
    // and the multiplication at the end brings its opacities down.
    if (part != LV_PART_MAIN && opa <= LV_OPA_MIN) {
        d->bg_opa = d->bg_img_opa = d->border_opa = d->outline_opa = d->shadow_opa = LV_OPA_TRANSP;
        return;
    }
    d->radius = lv_obj_get_style_radius(obj, part);
    if (d->bg_opa != LV_OPA_TRANSP) {
        d->bg_opa = lv_obj_get_style_bg_opa(obj, part);
        if (d->bg_opa > LV_OPA_MIN) {
            d->bg_color = lv_obj_get_style_bg_color_filtered(obj, part);
            const lv_grad_dsc_t *grad = lv_obj_get_style_bg_grad(obj, part);
            // A complete gradient descriptor takes precedence over the single gradient styles.
            // Without one, a two-stop gradient is built from the background colour and the
            // gradient colour.
            if (grad && grad->dir != LV_GRAD_DIR_NONE) {
                d->bg_grad = *grad;
            } else {
                d->bg_grad.dir = lv_obj_get_style_bg_grad_dir(obj, part);
                if (d->bg_grad.dir != LV_GRAD_DIR_NONE) {
                    d->bg_grad.stops_count = 2;
                    d->bg_grad.stops[0].color = d->bg_color;
                    d->bg_grad.stops[1].color = lv_obj_get_style_bg_grad_color_filtered(obj, part);
                    // The clamp comes before the narrowing cast: a stop of 300 becomes 255, where
                    // the cast alone would wrap it to 44.
                    d->bg_grad.stops[0].frac =
                        (uint8_t)LV_CLAMP(0, lv_obj_get_style_bg_main_stop(obj, part), 255);
                    d->bg_grad.stops[1].frac =
                        (uint8_t)LV_CLAMP(0, lv_obj_get_style_bg_grad_stop(obj, part), 255);
                }
                d->bg_grad.dither = lv_obj_get_style_bg_dither_mode(obj, part);
            }
        }
    }
    d->border_width = lv_obj_get_style_border_width(obj, part);
    // With a zero width the opacity keeps the value it came in with, so border_width has to be
    // looked at as well as border_opa. The outline below works the same way.
    if (d->border_width && d->border_opa != LV_OPA_TRANSP) {
        d->border_opa = lv_obj_get_style_border_opa(obj, part);
        if (d->border_opa > LV_OPA_MIN) {
            d->border_side = lv_obj_get_style_border_side(obj, part);
            d->border_color = lv_obj_get_style_border_color_filtered(obj, part);
        }
    }
    d->outline_width = lv_obj_get_style_outline_width(obj, part);
    if (d->outline_width && d->outline_opa != LV_OPA_TRANSP) {
        d->outline_opa = lv_obj_get_style_outline_opa(obj, part);
        if (d->outline_opa > LV_OPA_MIN) {
            d->outline_pad = lv_obj_get_style_outline_pad(obj, part);
            d->outline_color = lv_obj_get_style_outline_color_filtered(obj, part);
        }
    }
    if (d->bg_img_opa != LV_OPA_TRANSP) {
        d->bg_img_src = lv_obj_get_style_bg_img_src(obj, part);
        if (d->bg_img_src) {
            d->bg_img_opa = lv_obj_get_style_bg_img_opa(obj, part);
            if (d->bg_img_opa > LV_OPA_MIN) {
                // A symbol is drawn as text, so it takes the part's text font and text colour.
                // Recolour opacity and tiling are read for real images only.
                if (lv_img_src_get_type(d->bg_img_src) == LV_IMG_SRC_SYMBOL) {
                    d->bg_img_symbol_font = lv_obj_get_style_text_font(obj, part);
                    d->bg_img_recolor = lv_obj_get_style_text_color_filtered(obj, part);
                } else {
                    d->bg_img_recolor = lv_obj_get_style_bg_img_recolor_filtered(obj, part);
                    d->bg_img_recolor_opa = lv_obj_get_style_bg_img_recolor_opa(obj, part);
                    d->bg_img_tiled = lv_obj_get_style_bg_img_tiled(obj, part);
                }
            }
        }
    }
    if (d->shadow_opa) {
        d->shadow_width = lv_obj_get_style_shadow_width(obj, part);
        if (d->shadow_width) {
            d->shadow_opa = lv_obj_get_style_shadow_opa(obj, part);
            if (d->shadow_opa > LV_OPA_MIN) {
                d->shadow_ofs_x = lv_obj_get_style_shadow_ofs_x(obj, part);
                d->shadow_ofs_y = lv_obj_get_style_shadow_ofs_y(obj, part);
                d->shadow_spread = lv_obj_get_style_shadow_spread(obj, part);
                d->shadow_color = lv_obj_get_style_shadow_color_filtered(obj, part);
            }
        }
    }
    // The inherited opacity is applied last, on top of each component's own value. At 128, a
    // background of 200 becomes 25600 >> 8 = 100. A component preset to TRANSP stays 0, since 0
    // times anything is 0.
    if (opa < LV_OPA_MAX) {
        d->bg_opa = mul_opa(opa, d->bg_opa);
        d->bg_img_opa = mul_opa(opa, d->bg_img_opa);
        d->border_opa = mul_opa(opa, d->border_opa);
        d->shadow_opa = mul_opa(opa, d->shadow_opa);
        d->outline_opa = mul_opa(opa, d->outline_opa);
    }
    d->blend_mode = lv_obj_get_style_blend_mode(obj, part);
}

// Leaves early as soon as the text turns out invisible, with only opa written. Callers must
// initialise the descriptor beforehand and check opa before relying on the rest.
extern "C" void lv_obj_init_draw_label_dsc(lv_obj_t *obj, uint32_t part, lv_draw_label_dsc_t *d) {
    d->opa = lv_obj_get_style_text_opa(obj, part);
    if (d->opa <= LV_OPA_MIN) return;
    lv_opa_t opa = lv_obj_get_style_opa_recursive(obj, part);
    if (opa < LV_OPA_MAX) d->opa = mul_opa(opa, d->opa);
    // Checked a second time because two visible opacities can multiply to nothing: 15 and 15 give
    // 225 >> 8 = 0.
    if (d->opa <= LV_OPA_MIN) return;
    d->color = lv_obj_get_style_text_color_filtered(obj, part);
    d->letter_space = lv_obj_get_style_text_letter_space(obj, part);
    d->line_space = lv_obj_get_style_text_line_space(obj, part);
    d->decor = lv_obj_get_style_text_decor(obj, part);
    d->blend_mode = lv_obj_get_style_blend_mode(obj, part);
    d->font = lv_obj_get_style_text_font(obj, part);
    // Text direction is taken from MAIN whatever part is drawn, so the whole object keeps one base
    // direction.
    d->bidi_dir = lv_obj_get_style_base_dir(obj, LV_PART_MAIN);
    d->align = lv_obj_get_style_text_align(obj, part);
}

extern "C" void lv_obj_init_draw_img_dsc(lv_obj_t *obj, uint32_t part, lv_draw_img_dsc_t *d) {
    d->opa = lv_obj_get_style_img_opa(obj, part);
    if (d->opa <= LV_OPA_MIN) return;
    lv_opa_t opa = lv_obj_get_style_opa_recursive(obj, part);
    if (opa < LV_OPA_MAX) d->opa = mul_opa(opa, d->opa);
    if (d->opa <= LV_OPA_MIN) return;
    // Rotation and zoom are reset to neutral, and the pivot is the centre of the object relative
    // to its top left corner. A width of 101 gives a pivot x of 50.
    d->angle = 0;
    d->zoom = LV_IMG_ZOOM_NONE;
    d->pivot.x = (lv_coord_t)(lv_area_get_width(&obj->coords) / 2);
    d->pivot.y = (lv_coord_t)(lv_area_get_height(&obj->coords) / 2);
    d->recolor_opa = lv_obj_get_style_img_recolor_opa(obj, part);
    if (d->recolor_opa > 0) d->recolor = lv_obj_get_style_img_recolor_filtered(obj, part);
    // For MAIN the descriptor keeps the blend mode the caller put there.
    if (part != LV_PART_MAIN) d->blend_mode = lv_obj_get_style_blend_mode(obj, part);
}

extern "C" void lv_obj_init_draw_line_dsc(lv_obj_t *obj, uint32_t part, lv_draw_line_dsc_t *d) {
    d->width = lv_obj_get_style_line_width(obj, part);
    // A zero width returns before opa is written, so callers must test width too and not opa
    // alone. The arc version below behaves alike.
    if (d->width == 0) return;
    d->opa = lv_obj_get_style_line_opa(obj, part);
    if (d->opa <= LV_OPA_MIN) return;
    lv_opa_t opa = lv_obj_get_style_opa_recursive(obj, part);
    if (opa < LV_OPA_MAX) d->opa = mul_opa(opa, d->opa);
    if (d->opa <= LV_OPA_MIN) return;
    d->color = lv_obj_get_style_line_color_filtered(obj, part);
    d->dash_width = lv_obj_get_style_line_dash_width(obj, part);
    // The gap has no meaning without a dash, so a solid line leaves dash_gap as it was.
    if (d->dash_width) d->dash_gap = lv_obj_get_style_line_dash_gap(obj, part);
    d->round_start = lv_obj_get_style_line_rounded(obj, part);
    d->round_end = d->round_start;
    d->blend_mode = lv_obj_get_style_blend_mode(obj, part);
}

extern "C" void lv_obj_init_draw_arc_dsc(lv_obj_t *obj, uint32_t part, lv_draw_arc_dsc_t *d) {
    d->width = lv_obj_get_style_arc_width(obj, part);
    if (d->width == 0) return;
    d->opa = lv_obj_get_style_arc_opa(obj, part);
    if (d->opa <= LV_OPA_MIN) return;
    lv_opa_t opa = lv_obj_get_style_opa_recursive(obj, part);
    if (opa < LV_OPA_MAX) d->opa = mul_opa(opa, d->opa);
    if (d->opa <= LV_OPA_MIN) return;
    d->color = lv_obj_get_style_arc_color_filtered(obj, part);
    d->img_src = lv_obj_get_style_arc_img_src(obj, part);
    d->rounded = lv_obj_get_style_arc_rounded(obj, part);
    d->blend_mode = lv_obj_get_style_blend_mode(obj, part);
}

// Computes how far drawing reaches beyond the object, as one margin for all four sides. Shadow and
// outline start from the same edge, so the larger one counts; the transform moves that edge and is
// added. Shadow width 20, spread 2 and offsets -5 and 3 give 11 + 2 + 5 = 18; an outline of 3 with
// pad 4 needs 7; a transform of 4 makes the result 22.
extern "C" lv_coord_t lv_obj_calculate_ext_draw_size(lv_obj_t *obj, uint32_t part) {
    int32_t s = 0;
    int32_t sh_width = lv_obj_get_style_shadow_width(obj, part);
    if (sh_width && lv_obj_get_style_shadow_opa(obj, part) > LV_OPA_MIN) {
        sh_width = sh_width / 2 + 1;  // the blur reaches half its width out
        sh_width += lv_obj_get_style_shadow_spread(obj, part);
        int32_t ox = lv_obj_get_style_shadow_ofs_x(obj, part),
                oy = lv_obj_get_style_shadow_ofs_y(obj, part);
        // The shadow moves towards one side only, but a single margin serves every side, so the
        // larger offset counts regardless of sign.
        sh_width += LV_MAX(LV_ABS(ox), LV_ABS(oy));
        s = LV_MAX(s, sh_width);
    }
    int32_t outline = lv_obj_get_style_outline_width(obj, part);
    if (outline && lv_obj_get_style_outline_opa(obj, part) > LV_OPA_MIN)
        s = LV_MAX(s, lv_obj_get_style_outline_pad(obj, part) + outline);
    int32_t wh = LV_MAX(lv_obj_get_style_transform_width(obj, part),
                        lv_obj_get_style_transform_height(obj, part));
    // A negative transform shrinks the drawn rectangle but is not subtracted, so the margin may be
    // larger than needed.
    if (wh > 0) s += wh;
    return (lv_coord_t)s;
}

// Collects the margin by event: s starts at 0 and handlers raise it through
// lv_event_set_ext_draw_size, so the largest request wins.
extern "C" void lv_obj_refresh_ext_draw_size(lv_obj_t *obj) {
    lv_coord_t s = 0;
    lv_event_send(obj, LV_EVENT_REFR_EXT_DRAW_SIZE, &s);
    if (s == obj->ext_draw_size) return;
    // Invalidated once with the old margin and once with the new. The first call covers pixels a
    // shrinking shadow leaves behind, the second those a growing one will need.
    lv_obj_invalidate(obj);
    obj->ext_draw_size = s;
    lv_obj_invalidate(obj);
}

extern "C" lv_coord_t _lv_obj_get_ext_draw_size(const lv_obj_t *obj) {
    return obj->ext_draw_size;
}
