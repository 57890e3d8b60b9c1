// Inside the renderer: the one place pixels are written. Every primitive produces coverage
// (0..255 a pixel) or colours for an area and hands them here, where the clip area, the active
// masks, the opacity and the blend mode are applied to the draw context's buffer.
#pragma once
#include "lv_draw.h"

// Fills `area` (absolute coordinates) with one colour; `cov` (optional) gives per-pixel coverage
// with `cov_stride` bytes a row, starting at area->x1, area->y1.
void lv_draw_blend_fill(lv_draw_ctx_t *ctx, const lv_area_t *area, lv_color_t color, lv_opa_t opa,
                        const uint8_t *cov, lv_coord_t cov_stride, lv_blend_mode_t mode);

// Fills `area` with one colour a row: colors[0] for row area->y1 (vertical gradients).
void lv_draw_blend_fill_rows(lv_draw_ctx_t *ctx, const lv_area_t *area, const lv_color_t *colors,
                             lv_opa_t opa, lv_blend_mode_t mode);

// Blends a block of colours (`src_stride` pixels a row, starting at area->x1, area->y1) with an
// optional per-pixel alpha/coverage map.
void lv_draw_blend_map(lv_draw_ctx_t *ctx, const lv_area_t *area, const lv_color_t *src,
                       lv_coord_t src_stride, const uint8_t *cov, lv_coord_t cov_stride,
                       lv_opa_t opa, lv_blend_mode_t mode);

// Like lv_draw_blend_map, but each source pixel's own alpha channel is its opacity too (images
// with alpha, transformed images with anti-aliased edges).
void lv_draw_blend_map_argb(lv_draw_ctx_t *ctx, const lv_area_t *area, const lv_color_t *src,
                            lv_coord_t src_stride, const uint8_t *cov, lv_coord_t cov_stride,
                            lv_opa_t opa, lv_blend_mode_t mode);
