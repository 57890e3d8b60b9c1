// Span group: owns its spans (text copies and styles), lays them out word by word into lines
// with a shared baseline, reports the size the text needs, and draws each piece with its
// span's style over the group's.
#include "lv_span.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "font/lv_txt_break.h"
#include "lv_mem.h"

namespace {
// Joins the texts of the spans, breaks them into lines and draws the lines piece by piece. Each
// draw, and each size request that needs the text measured, runs flow_of and layout afresh, so
// there is no cached layout to drop when a span changes. Pieces refer to spans by index and byte
// offset and hold good just until the spans change. Functions that change text, mode, indent, line
// limit or the set of spans end in lv_spangroup_refr_mode, which refreshes the size and has the
// widget redrawn.
lv_spangroup_t *as_sg(lv_obj_t *obj) {
    return reinterpret_cast<lv_spangroup_t *>(obj);
}
const lv_spangroup_t *as_sg(const lv_obj_t *obj) {
    return reinterpret_cast<const lv_spangroup_t *>(obj);
}

struct SpanLook {
    const lv_font_t *font;
    lv_color_t color;
    lv_opa_t opa;
    lv_coord_t letter_space;
    lv_text_decor_t decor;
};

// Starts from the group's style and replaces the properties that the span's own style holds. Five
// properties are read; another one set on a span, such as a line space, has no effect. The font
// may come out null, which callers check for.
SpanLook look_of(lv_obj_t *obj, const lv_span_t *span) {
    SpanLook l{lv_obj_get_style_text_font(obj, LV_PART_MAIN),
               lv_obj_get_style_text_color(obj, LV_PART_MAIN),
               lv_obj_get_style_text_opa(obj, LV_PART_MAIN),
               lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN),
               (lv_text_decor_t)lv_obj_get_style_text_decor(obj, LV_PART_MAIN)};
    lv_style_value_t v;
    if (lv_style_get_prop(&span->style, LV_STYLE_TEXT_FONT, &v) == LV_STYLE_RES_FOUND)
        l.font = static_cast<const lv_font_t *>(v.ptr);
    if (lv_style_get_prop(&span->style, LV_STYLE_TEXT_COLOR, &v) == LV_STYLE_RES_FOUND)
        l.color = v.color;
    if (lv_style_get_prop(&span->style, LV_STYLE_TEXT_OPA, &v) == LV_STYLE_RES_FOUND)
        l.opa = (lv_opa_t)v.num;
    if (lv_style_get_prop(&span->style, LV_STYLE_TEXT_LETTER_SPACE, &v) == LV_STYLE_RES_FOUND)
        l.letter_space = (lv_coord_t)v.num;
    if (lv_style_get_prop(&span->style, LV_STYLE_TEXT_DECOR, &v) == LV_STYLE_RES_FOUND)
        l.decor = (lv_text_decor_t)v.num;
    return l;
}

// A stretch of one line that lies within one span. start counts from the beginning of the span's
// text, not of the flow; x counts from the left of the line, with the indent but before alignment.
struct Piece {
    uint32_t span;
    uint32_t start, len;  // bytes of the span's text
    lv_coord_t x, w;
    SpanLook look;
};

struct Line {
    std::vector<Piece> pieces;
    lv_coord_t y = 0, h = 0, ascent = 0, w = 0;
};

lv_coord_t ascent_of(const lv_font_t *f) {
    return (lv_coord_t)(f->line_height - f->base_line);
}

// The group's text as one string, so that a word running across spans (a coloured word and the
// full stop after it) breaks as one word.
struct Flow {
    std::string text;
    std::vector<uint32_t> start;  // where each run (a span's text) begins in `text`
    std::vector<uint32_t> span;   // the run's span
    std::vector<SpanLook> look;
};

Flow flow_of(lv_obj_t *obj) {
    lv_spangroup_t *sg = as_sg(obj);
    Flow f;
    for (uint32_t s = 0; s < sg->span_cnt; s++) {
        const lv_span_t *span = sg->spans[s];
        // Skipped spans add no run, so the starts strictly rise, and run and span numbers can
        // differ: "Hello", an empty span and "." give the text "Hello.", starts 0 and 5, and spans
        // 0 and 2.
        if (!span->txt || !span->txt[0]) continue;
        SpanLook look = look_of(obj, span);
        if (!look.font) continue;
        f.start.push_back((uint32_t)f.text.size());
        f.span.push_back(s);
        f.look.push_back(look);
        f.text += span->txt;
    }
    return f;
}

// Finds the last run that starts at or before the byte. In "Hello." with starts 0 and 5, byte 4 is
// in run 0 and byte 5 in run 1. The flow must not be empty; as its first start is 0, the - 1
// cannot go below zero.
size_t run_at(const Flow &f, uint32_t at) {
    return (size_t)(std::upper_bound(f.start.begin(), f.start.end(), at) - f.start.begin()) - 1;
}

uint32_t run_end(const Flow &f, size_t k) {
    return k + 1 < f.start.size() ? f.start[k + 1] : (uint32_t)f.text.size();
}

struct FlowMeasure {
    const Flow *flow;
    uint32_t base;  // where the text being broken starts in the flow
};

int32_t flow_advance(const lvc::TextMeasure *m, uint32_t at, uint32_t letter, uint32_t next,
                     int32_t *space) {
    const auto *fm = static_cast<const FlowMeasure *>(m->ctx);
    const Flow &f = *fm->flow;
    // The breaker counts from the start of the current line, the runs from the start of the whole
    // flow.
    uint32_t abs = fm->base + at;
    size_t k = run_at(f, abs);
    const SpanLook &l = f.look[k];
    *space = l.letter_space;
    // Kerning only within a span: the next letter may be drawn in another font.
    if (abs + _lv_txt_encoded_size(&f.text[abs]) >= run_end(f, k)) next = 0;
    return lv_font_get_glyph_width(l.font, letter, next);
}

std::vector<Line> layout(lv_obj_t *obj, lv_coord_t max_w) {
    lv_spangroup_t *sg = as_sg(obj);
    lv_coord_t line_space = lv_obj_get_style_text_line_space(obj, LV_PART_MAIN);
    std::vector<Line> lines(1);
    Flow f = flow_of(obj);
    const char *text = f.text.c_str();
    uint32_t size = (uint32_t)f.text.size();
    uint32_t pos = 0;
    while (pos < size) {
        bool first = lines.size() == 1;
        lv_coord_t x = first ? sg->indent : 0;
        FlowMeasure fm{&f, pos};
        lvc::TextMeasure m{flow_advance, &fm};
        uint32_t n = lvc::txt_line_end(&text[pos], m, max_w - x, max_w, LV_TEXT_FLAG_NONE, nullptr);
        if (n == 0) n = _lv_txt_encoded_size(&text[pos]);  // at least one letter per line
        uint32_t shown = n;
        while (shown > 0 && (text[pos + shown - 1] == '\n' || text[pos + shown - 1] == '\r'))
            shown--;
        // The spaces a line ends in take no room: its width, hence its alignment, and its
        // underline end at its last letter.
        uint32_t without_newline = shown;
        while (shown > 0 && text[pos + shown - 1] == ' ') shown--;
        // Cuts the visible part where one span ends and the next begins: a line "Hello." from two
        // spans becomes pieces of 5 and 1 bytes, the second starting where the first one's width
        // ends.
        for (uint32_t at = pos; at < pos + shown;) {
            size_t k = run_at(f, at);
            uint32_t end = std::min(run_end(f, k), pos + shown);
            const SpanLook &look = f.look[k];
            uint32_t start = at - f.start[k];
            const char *piece_txt = &sg->spans[f.span[k]]->txt[start];
            Piece p{f.span[k],
                    start,
                    end - at,
                    x,
                    lv_txt_get_width(piece_txt, end - at, look.font, look.letter_space,
                                     LV_TEXT_FLAG_NONE),
                    look};
            lines.back().pieces.push_back(p);
            x = (lv_coord_t)(x + p.w);
            at = end;
        }
        pos += n;
        // A line is opened after a newline even at the end of the text, and the last one is
        // dropped below if it stayed empty. So one newline after "ab" still makes one line, and
        // two make two. A group without text keeps its single empty line and the height that goes
        // with it.
        if (pos < size || without_newline < n) lines.emplace_back();
    }
    if (lines.size() > 1 && lines.back().pieces.empty()) lines.pop_back();
    // Zero and negative limits mean no limit; lines past a positive one are dropped, which also
    // lowers the reported size.
    if (sg->lines > 0 && (int32_t)lines.size() > sg->lines) lines.resize((size_t)sg->lines);
    lv_coord_t y = 0;
    for (Line &l : lines) {
        lv_coord_t descent = 0;
        for (const Piece &p : l.pieces) {
            l.ascent = LV_MAX(l.ascent, ascent_of(p.look.font));
            descent = LV_MAX(descent, p.look.font->base_line);
            l.w = LV_MAX(l.w, (lv_coord_t)(p.x + p.w));
        }
        if (l.pieces.empty()) {
            const lv_font_t *font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
            l.ascent = font ? ascent_of(font) : 0;
            descent = font ? font->base_line : 0;
        }
        l.h = (lv_coord_t)(l.ascent + descent);
        l.y = y;
        y = (lv_coord_t)(y + l.h + line_space);
    }
    return lines;
}

lv_point_t text_size(lv_obj_t *obj, lv_coord_t max_w) {
    std::vector<Line> lines = layout(obj, max_w);
    lv_point_t size{0, 0};
    for (const Line &l : lines) {
        size.x = LV_MAX(size.x, l.w);
        size.y = (lv_coord_t)(l.y + l.h);
    }
    return size;
}

// In expand mode the width is so large that in practice newlines alone end a line; the other modes
// break at the content width.
lv_coord_t layout_width(lv_obj_t *obj) {
    return as_sg(obj)->mode == LV_SPAN_MODE_EXPAND ? (lv_coord_t)(LV_COORD_MAX / 2)
                                                   : lv_obj_get_content_width(obj);
}

void draw_spans(lv_obj_t *obj, lv_draw_ctx_t *draw_ctx) {
    lv_spangroup_t *sg = as_sg(obj);
    lv_area_t content;
    lv_obj_get_content_coords(obj, &content);
    lv_coord_t max_w = layout_width(obj);
    std::vector<Line> lines = layout(obj, max_w);
    lv_text_align_t align = lv_obj_get_style_text_align(obj, LV_PART_MAIN);
    lv_opa_t obj_opa = lv_obj_get_style_opa_recursive(obj, LV_PART_MAIN);
    lv_area_t clip;
    // Leaves before the clip is replaced. From here on draw_ctx points at a local area, so the old
    // pointer has to be put back before returning.
    if (!_lv_area_intersect(&clip, draw_ctx->clip_area, &content)) return;
    const lv_area_t *old_clip = draw_ctx->clip_area;
    draw_ctx->clip_area = &clip;
    // The spans make one text: a font that picks a face for its texts picks it for all of them.
    const std::string whole = flow_of(obj).text;
    for (const Line &l : lines) {
        lv_coord_t dx = 0;
        // Expand mode has no real width to align in. Otherwise a 120 px line in 200 px moves by 40
        // when centred and by 80 when right aligned.
        if (sg->mode != LV_SPAN_MODE_EXPAND) {
            if (align == LV_TEXT_ALIGN_CENTER)
                dx = (lv_coord_t)((max_w - l.w) / 2);
            else if (align == LV_TEXT_ALIGN_RIGHT)
                dx = (lv_coord_t)(max_w - l.w);
        }
        for (const Piece &p : l.pieces) {
            lv_draw_label_dsc_t dsc;
            lv_draw_label_dsc_init(&dsc);
            dsc.font = lv_font_for_text(p.look.font, whole.c_str());
            dsc.color = p.look.color;
            dsc.opa = (lv_opa_t)((uint32_t)p.look.opa * obj_opa >> 8);
            dsc.letter_space = p.look.letter_space;
            dsc.decor = p.look.decor;
            dsc.flag = LV_TEXT_FLAG_EXPAND;
            lv_area_t a;
            a.x1 = (lv_coord_t)(content.x1 + dx + p.x);
            // Moves a smaller font down to the shared baseline: with a line ascent of 20, a font
            // with ascent 14 starts 6 px lower.
            a.y1 = (lv_coord_t)(content.y1 + l.y + l.ascent - ascent_of(p.look.font));
            a.x2 = (lv_coord_t)(a.x1 + p.w);
            a.y2 = (lv_coord_t)(a.y1 + p.look.font->line_height - 1);
            std::string piece(&sg->spans[p.span]->txt[p.start], p.len);
            lv_draw_label(draw_ctx, &dsc, &a, piece.c_str(), nullptr);
        }
    }
    draw_ctx->clip_area = old_clip;
}

// Static text belongs to the caller and is not freed. The list entry stays, so callers have to
// drop it themselves.
void free_span(lv_span_t *span) {
    if (!span->static_flag) lv_mem_free(span->txt);
    lv_style_reset(&span->style);
    lv_mem_free(span);
}

void spangroup_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_spangroup_t *sg = as_sg(obj);
    sg->lines = -1;
    sg->indent = 0;
    sg->mode = LV_SPAN_MODE_EXPAND;
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
}

void spangroup_destructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_spangroup_t *sg = as_sg(obj);
    for (uint32_t i = 0; i < sg->span_cnt; i++) free_span(sg->spans[i]);
    lv_mem_free(sg->spans);
    sg->spans = nullptr;
    sg->span_cnt = 0;
}

void spangroup_event(const lv_obj_class_t *, lv_event_t *e) {
    if (lv_obj_event_base(&lv_spangroup_class, e) != LV_RES_OK) return;
    lv_obj_t *obj = lv_event_get_current_target(e);
    switch (lv_event_get_code(e)) {
        case LV_EVENT_GET_SELF_SIZE: {
            lv_point_t *p = lv_event_get_self_size_info(e);
            lv_spangroup_t *sg = as_sg(obj);
            // Fixed mode reports nothing and expand mode both sides; the remaining mode reports
            // just the height, as it breaks at a width it is given.
            if (sg->mode == LV_SPAN_MODE_FIXED) break;
            lv_point_t size = text_size(obj, layout_width(obj));
            if (sg->mode == LV_SPAN_MODE_EXPAND) p->x = LV_MAX(p->x, size.x);
            p->y = LV_MAX(p->y, size.y);
            break;
        }
        case LV_EVENT_STYLE_CHANGED:
        case LV_EVENT_SIZE_CHANGED:
            lv_obj_refresh_self_size(obj);
            break;
        case LV_EVENT_DRAW_MAIN:
            draw_spans(obj, lv_event_get_draw_ctx(e));
            break;
        default:
            break;
    }
}
}  // namespace

extern "C" const lv_obj_class_t lv_spangroup_class = {
    &lv_obj_class,
    spangroup_constructor,
    spangroup_destructor,
    nullptr,
    spangroup_event,
    LV_SIZE_CONTENT,
    LV_SIZE_CONTENT,
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    sizeof(lv_spangroup_t),
};

extern "C" lv_obj_t *lv_spangroup_create(lv_obj_t *parent) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_spangroup_class, parent);
    if (obj) lv_obj_class_init_obj(obj);
    return obj;
}

extern "C" lv_span_t *lv_spangroup_new_span(lv_obj_t *obj) {
    lv_spangroup_t *sg = as_sg(obj);
    auto **list = static_cast<lv_span_t **>(
        lv_mem_realloc(sg->spans, (sg->span_cnt + 1) * sizeof(lv_span_t *)));
    if (!list) return nullptr;
    // Stored at once, as the old block may have moved. If the next allocation fails, the count is
    // unchanged and the extra slot is just unused.
    sg->spans = list;
    auto *span = static_cast<lv_span_t *>(lv_mem_alloc(sizeof(lv_span_t)));
    if (!span) return nullptr;
    std::memset(span, 0, sizeof *span);
    lv_style_init(&span->style);
    span->spangroup = obj;
    sg->spans[sg->span_cnt++] = span;
    lv_spangroup_refr_mode(obj);
    return span;
}

extern "C" void lv_spangroup_del_span(lv_obj_t *obj, lv_span_t *span) {
    lv_spangroup_t *sg = as_sg(obj);
    for (uint32_t i = 0; i < sg->span_cnt; i++) {
        if (sg->spans[i] != span) continue;
        free_span(span);
        // Closes the gap: with 4 spans, removing index 1 moves 2 pointers. A span that is not in
        // this group is neither freed nor changed.
        std::memmove(&sg->spans[i], &sg->spans[i + 1],
                     (sg->span_cnt - i - 1) * sizeof(lv_span_t *));
        sg->span_cnt--;
        lv_spangroup_refr_mode(obj);
        return;
    }
}

extern "C" void lv_span_set_text(lv_span_t *span, const char *text) {
    if (!span || !text) return;
    size_t n = std::strlen(text) + 1;
    // The copy is made before the old text is freed, so a failed allocation keeps the old text and
    // the argument may point into it.
    auto *copy = static_cast<char *>(lv_mem_alloc(n));
    if (!copy) return;
    std::memcpy(copy, text, n);
    if (!span->static_flag) lv_mem_free(span->txt);
    span->txt = copy;
    span->static_flag = 0;
    lv_spangroup_refr_mode(span->spangroup);
}

// The text is not copied: it has to stay valid until it is replaced or the span is deleted. A
// later change of its characters needs lv_spangroup_refr_mode for the size to follow.
extern "C" void lv_span_set_text_static(lv_span_t *span, const char *text) {
    if (!span || !text) return;
    if (!span->static_flag) lv_mem_free(span->txt);
    span->txt = const_cast<char *>(text);
    span->static_flag = 1;
    lv_spangroup_refr_mode(span->spangroup);
}

extern "C" void lv_spangroup_set_align(lv_obj_t *obj, lv_text_align_t align) {
    lv_obj_set_style_text_align(obj, align, 0);
}
extern "C" void lv_spangroup_set_indent(lv_obj_t *obj, lv_coord_t indent) {
    as_sg(obj)->indent = indent;
    lv_spangroup_refr_mode(obj);
}
extern "C" void lv_spangroup_set_mode(lv_obj_t *obj, lv_span_mode_t mode) {
    as_sg(obj)->mode = mode & 3;
    lv_spangroup_refr_mode(obj);
}
extern "C" void lv_spangroup_set_lines(lv_obj_t *obj, int32_t lines) {
    as_sg(obj)->lines = lines;
    lv_spangroup_refr_mode(obj);
}

extern "C" lv_span_t *lv_spangroup_get_child(const lv_obj_t *obj, int32_t id) {
    const lv_spangroup_t *sg = as_sg(obj);
    // Negative ids count from the end: with 3 spans, -1 is index 2, while -4 is still negative and
    // gives null.
    if (id < 0) id += (int32_t)sg->span_cnt;
    if (id < 0 || id >= (int32_t)sg->span_cnt) return nullptr;
    return sg->spans[id];
}
extern "C" uint32_t lv_spangroup_get_child_cnt(const lv_obj_t *obj) {
    return as_sg(obj)->span_cnt;
}
extern "C" lv_text_align_t lv_spangroup_get_align(lv_obj_t *obj) {
    return lv_obj_get_style_text_align(obj, LV_PART_MAIN);
}
extern "C" lv_coord_t lv_spangroup_get_indent(lv_obj_t *obj) {
    return as_sg(obj)->indent;
}
extern "C" lv_span_mode_t lv_spangroup_get_mode(lv_obj_t *obj) {
    return as_sg(obj)->mode;
}
extern "C" int32_t lv_spangroup_get_lines(lv_obj_t *obj) {
    return as_sg(obj)->lines;
}

extern "C" lv_coord_t lv_spangroup_get_max_line_h(lv_obj_t *obj) {
    lv_spangroup_t *sg = as_sg(obj);
    lv_coord_t h = 0;
    for (uint32_t i = 0; i < sg->span_cnt; i++) {
        SpanLook l = look_of(obj, sg->spans[i]);
        if (l.font) h = LV_MAX(h, l.font->line_height);
    }
    return h;
}

// A max_width of 0 means no cap: text 250 px wide gives 200 for a cap of 200 and 250 for a cap of
// 0.
extern "C" uint32_t lv_spangroup_get_expand_width(lv_obj_t *obj, uint32_t max_width) {
    lv_coord_t w = text_size(obj, (lv_coord_t)(LV_COORD_MAX / 2)).x;
    return max_width > 0 && (uint32_t)w > max_width ? max_width : (uint32_t)w;
}

extern "C" lv_coord_t lv_spangroup_get_expand_height(lv_obj_t *obj, lv_coord_t width) {
    return text_size(obj, width).y;
}

// Code that changes a span's style directly has to call this, since writing to that style sends
// the group no event.
extern "C" void lv_spangroup_refr_mode(lv_obj_t *obj) {
    if (!obj) return;
    lv_obj_refresh_self_size(obj);
    lv_obj_invalidate(obj);
}
