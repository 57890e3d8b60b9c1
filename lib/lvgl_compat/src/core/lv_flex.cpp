// Layouts: the registry (id 1 is flex) and the flex layout, which places children in tracks
// (rows or columns), wraps them, shares free space among growing children and aligns the items
// and tracks. Reversed flows take the children from the last but still pack from the start.
#include <vector>

#include "lv_core_internal.h"

namespace {
// Runs the layout callback registered for an object's id and, for flex, turns the container's
// styles and child sizes into absolute child coordinates. _lv_flex_update reads the styles into a
// Flex, then alternates find_track_end, which measures one track into a Track, and children_repos,
// which sizes and moves the items of that track. If the tracks are not packed at the start, a
// measuring pass over the tracks comes first, because their total cross size decides where the
// first one begins. place_content does the alignment for both the items in a track and the tracks
// in the container. Moving an item sends no event, but resizing a growing one does, so handlers
// can run in the middle of a layout.
struct Layout {
    lv_layout_update_cb_t cb;
    void *user_data;
};
// The list is built on first use, so the flex entry is in slot 0 before lv_layout_register can add
// another. The first layout registered there therefore gets id 2.
std::vector<Layout> &layouts() {
    static std::vector<Layout> list{{_lv_flex_update, nullptr}};
    return list;
}

// The container's flow, read once for each update. With row set the main axis is x and the cross
// axis y, otherwise the two are swapped.
struct Flex {
    bool row, wrap, rev;
    lv_flex_align_t main_place, cross_place, track_place;
};

// One growing child of a track. final_size means something only after distribute_grow has run;
// clamped marks a size held at min_size or max_size and so taken out of the sharing.
struct Grow {
    lv_obj_t *item;
    int32_t min_size, max_size, final_size;
    uint8_t grow_value;
    bool clamped;
};

// Measurements of one track. track_fix_main_size holds the sizes of the items that do not grow
// plus the gaps of all items, so track_main_size less this is the space to share. The grow list
// stays empty unless find_track_end is asked to collect it.
struct Track {
    int32_t track_main_size = 0;
    int32_t track_fix_main_size = 0;
    int32_t track_cross_size = 0;
    uint32_t item_cnt = 0;
    uint32_t grow_item_cnt = 0;
    std::vector<Grow> grow;
};

bool ignored(const lv_obj_t *item) {
    return lv_obj_has_flag_any(
        item, LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING);
}
int32_t main_size(const Flex &f, const lv_area_t &a) {
    return f.row ? lv_area_get_width(&a) : lv_area_get_height(&a);
}
int32_t cross_size(const Flex &f, const lv_area_t &a) {
    return f.row ? lv_area_get_height(&a) : lv_area_get_width(&a);
}
int32_t next_id(const Flex &f, int32_t id) {
    return f.rev ? id - 1 : id + 1;
}
// Both ends are tested because a reversed walk runs out at -1 and a forward one at child_cnt.
bool in_range(const lv_obj_t *cont, int32_t id) {
    return id >= 0 && id < (int32_t)cont->child_cnt;
}

// Collects the items of one track from item_start; returns the first item of the next track.
int32_t find_track_end(lv_obj_t *cont, const Flex &f, int32_t item_start, int32_t max_main_size,
                       int32_t item_gap, Track *t, bool collect_grow) {
    // A set w_layout or h_layout means that a parent's layout has fixed this size, so the
    // content-size style does not count and the track may wrap.
    bool content_main =
        f.row ? (lv_obj_get_style_width(cont, 0) == LV_SIZE_CONTENT && !cont->w_layout)
              : (lv_obj_get_style_height(cont, 0) == LV_SIZE_CONTENT && !cont->h_layout);
    if (content_main) max_main_size = LV_COORD_MAX;  // a content-sized track never wraps
    int32_t id = item_start;
    while (in_range(cont, id)) {
        lv_obj_t *item = cont->children[id];
        // The first item already opens this track, so its flag is not looked at; testing it would
        // end the track before anything was collected. The flag works on an ignored item too, as
        // this test comes before ignored().
        if (id != item_start && lv_obj_has_flag(item, LV_OBJ_FLAG_FLEX_IN_NEW_TRACK)) break;
        if (!ignored(item)) {
            uint8_t grow = lv_obj_get_style_flex_grow(item, LV_PART_MAIN);
            if (grow) {
                // A growing item adds only its gap here and never causes a wrap, since its size is
                // not known until the fixed items are summed.
                t->grow_item_cnt++;
                t->track_fix_main_size += item_gap;
                if (collect_grow) {
                    lv_coord_t pw =
                        f.row ? lv_obj_get_content_width(cont) : lv_obj_get_content_height(cont);
                    Grow g{};
                    g.item = item;
                    g.grow_value = grow;
                    // Raising 0 to the minimum style gives the lower limit in pixels, and cutting
                    // LV_COORD_MAX to the maximum style gives the upper one. Percent values are
                    // taken from the container's content size in pw.
                    g.min_size = f.row ? lv_clamp_width(0, lv_obj_get_style_min_width(item, 0),
                                                        LV_COORD_MAX, pw)
                                       : lv_clamp_height(0, lv_obj_get_style_min_height(item, 0),
                                                         LV_COORD_MAX, pw);
                    g.max_size = f.row ? lv_clamp_width(LV_COORD_MAX, 0,
                                                        lv_obj_get_style_max_width(item, 0), pw)
                                       : lv_clamp_height(LV_COORD_MAX, 0,
                                                         lv_obj_get_style_max_height(item, 0), pw);
                    t->grow.push_back(g);
                }
            } else {
                int32_t s = main_size(f, item->coords);
                // The sum already holds a gap after each earlier item, but none is added for this
                // one. With a limit of 100, a gap of 10 and items of 40, the second fits as 50 +
                // 40 = 90, and the third wraps as 100 + 40 is over 100.
                if (f.wrap && t->track_fix_main_size + s > max_main_size) break;
                t->track_fix_main_size += s + item_gap;
            }
            t->track_cross_size = LV_MAX(cross_size(f, item->coords), t->track_cross_size);
            t->item_cnt++;
        }
        id = next_id(f, id);
    }
    // The test keeps a track that holds nothing but ignored items at 0 instead of a negative size.
    if (t->track_fix_main_size > 0)
        t->track_fix_main_size -= item_gap;  // no gap after the last item
    // Growing items fill the track, so it counts as full size even before the shares are worked
    // out.
    t->track_main_size = t->grow_item_cnt ? max_main_size : t->track_fix_main_size;
    // At least one item a track, even when it is wider than the container.
    if (id == item_start && in_range(cont, id)) {
        // The walk stops on its first item only when that item alone is over the limit. Stepping
        // past it here is what lets the caller's loop move on. The track then reports the real
        // size, so a centred item of 150 in a container of 100 starts at -25 and sticks out
        // equally on both sides.
        lv_obj_t *item = cont->children[id];
        id = next_id(f, id);
        t->track_cross_size = cross_size(f, item->coords);
        t->track_main_size = main_size(f, item->coords);
        t->item_cnt = 1;
    }
    return id;
}

// Adds the offset of the first element to *start_pos and writes the extra space between elements
// to *gap. content_size already includes the style gaps, so *gap comes on top of them. As the
// offset is added, the caller may pass an absolute coordinate.
void place_content(lv_flex_align_t place, int32_t max_size, int32_t content_size, int32_t item_cnt,
                   int32_t *start_pos, int32_t *gap) {
    // Spacing needs at least two elements: with one, SPACE_BETWEEN would divide by zero, and with
    // none SPACE_AROUND would.
    if (item_cnt <= 1 &&
        (place == LV_FLEX_ALIGN_SPACE_BETWEEN || place == LV_FLEX_ALIGN_SPACE_AROUND ||
         place == LV_FLEX_ALIGN_SPACE_EVENLY))
        place = LV_FLEX_ALIGN_CENTER;
    switch (place) {
        case LV_FLEX_ALIGN_CENTER:
            *gap = 0;
            *start_pos += (max_size - content_size) / 2;
            break;
        case LV_FLEX_ALIGN_END:
            *gap = 0;
            *start_pos += max_size - content_size;
            break;
        // With 80 free and 3 items, the gap is 80 / 2 = 40 and the first item stays at the start.
        case LV_FLEX_ALIGN_SPACE_BETWEEN:
            *gap = (max_size - content_size) / (item_cnt - 1);
            break;
        // Each item gets half a gap on both sides: 80 free and 3 items give a gap of 26 and a
        // start of 13. The value is added to *gap, so callers have to pass it in as 0.
        case LV_FLEX_ALIGN_SPACE_AROUND:
            *gap += (max_size - content_size) / item_cnt;
            *start_pos += *gap / 2;
            break;
        // The outer spaces count as gaps too: 80 free and 3 items give 80 / 4 = 20 before, between
        // and after.
        case LV_FLEX_ALIGN_SPACE_EVENLY:
            *gap = (max_size - content_size) / (item_cnt + 1);
            *start_pos += *gap;
            break;
        default:
            *gap = 0;
    }
}

// Shares the free space by weight and starts again whenever an item hits a limit, as that changes
// what is left for the others. With 300 free and two items of weight 1, the second limited to 100,
// the first round gives 150 and 100, and the second round raises the first item to 200. Each
// repeat clamps at least one more item, so the loop ends.
void distribute_grow(Track *t) {
    bool again = true;
    while (again) {
        again = false;
        // Each round starts from the whole track and keeps only the clamped sizes; the other
        // shares are worked out again.
        int32_t grow_sum = 0;
        int32_t space = t->track_main_size - t->track_fix_main_size;
        for (const Grow &g : t->grow) {
            if (g.clamped)
                space -= g.final_size;
            else
                grow_sum += g.grow_value;
        }
        for (Grow &g : t->grow) {
            if (g.clamped || grow_sum == 0) continue;
            int32_t size = space * g.grow_value / grow_sum;
            int32_t clamped = LV_CLAMP(g.min_size, size, g.max_size);
            if (clamped != size) {
                g.clamped = true;
                again = true;
            }
            g.final_size = clamped;
            // Taking each share off the remaining weight and space hands the rounding rest to
            // later items: 100 over three equal weights gives 33, 33 and 34.
            grow_sum -= g.grow_value;
            space -= clamped;
        }
    }
}

// Areas include their last pixel, hence the - 1. Only the far edge moves, and the position is
// corrected later in children_repos.
void set_main_size(const Flex &f, lv_area_t *a, int32_t s) {
    if (f.row)
        a->x2 = (lv_coord_t)(a->x1 + s - 1);
    else
        a->y2 = (lv_coord_t)(a->y1 + s - 1);
}

void children_repos(lv_obj_t *cont, const Flex &f, int32_t first, int32_t last, int32_t abs_x,
                    int32_t abs_y, int32_t max_main_size, int32_t item_gap, Track *t) {
    // The track must have been measured with collect_grow set, or the growing items would find no
    // entry in t->grow and end up with size 0.
    if (t->grow_item_cnt) distribute_grow(t);
    int32_t main_pos = 0, place_gap = 0;
    place_content(f.main_place, max_main_size, t->track_main_size, (int32_t)t->item_cnt, &main_pos,
                  &place_gap);
    // last is the first item of the next track and is not part of this one. The range test matters
    // as well, because event handlers run in this loop and may change the number of children.
    for (int32_t id = first; id != last && in_range(cont, id); id = next_id(f, id)) {
        lv_obj_t *item = cont->children[id];
        if (ignored(item)) continue;
        if (lv_obj_get_style_flex_grow(item, LV_PART_MAIN)) {
            int32_t s = 0;
            for (const Grow &g : t->grow)
                if (g.item == item) s = g.final_size;
            // Marks the main size as set by the layout. If the item is itself a flex container,
            // its own update reads these marks and no longer treats that side as content-sized.
            item->w_layout = f.row;
            item->h_layout = !f.row;
            if (s != main_size(f, item->coords)) {
                // Invalidated both before and after the change, so that the area the item leaves
                // is redrawn as well as the one it takes.
                lv_obj_invalidate(item);
                lv_area_t old = item->coords;
                set_main_size(f, &item->coords, s);
                lv_event_send(item, LV_EVENT_SIZE_CHANGED, &old);
                lv_event_send(cont, LV_EVENT_CHILD_CHANGED, item);
                lv_obj_invalidate(item);
            }
        } else {
            // An item that has stopped growing must lose the marks, or its own size style would
            // stay overruled.
            item->w_layout = 0;
            item->h_layout = 0;
        }
        int32_t cross_pos = 0;
        int32_t item_cross = cross_size(f, item->coords);
        // With a track of 35 and an item of 20, the rounding gives (36 - 20) / 2 = 8 rather than
        // 7. Other placements than CENTER and END leave the item at the start.
        if (f.cross_place == LV_FLEX_ALIGN_CENTER)
            cross_pos = (((t->track_cross_size + 1) & ~1) - item_cross) /
                        2;  // rounded up against odd sizes
        else if (f.cross_place == LV_FLEX_ALIGN_END)
            cross_pos = t->track_cross_size - item_cross;
        // The translation is added to this item's position but not to main_pos, so its neighbours
        // stay where they are. A percentage refers to the item's own size after growing: 50
        // percent of a width of 80 moves it by 40.
        int32_t tr_x = lv_obj_get_style_translate_x(item, LV_PART_MAIN);
        int32_t tr_y = lv_obj_get_style_translate_y(item, LV_PART_MAIN);
        if (LV_COORD_IS_PCT(tr_x))
            tr_x = lv_area_get_width(&item->coords) * LV_COORD_GET_PCT(tr_x) / 100;
        if (LV_COORD_IS_PCT(tr_y))
            tr_y = lv_area_get_height(&item->coords) * LV_COORD_GET_PCT(tr_y) / 100;
        // The move is the target less the present position, so a repeated layout with nothing
        // changed gives 0 and causes no redraw.
        int32_t dx = abs_x - item->coords.x1 + tr_x + (f.row ? main_pos : cross_pos);
        int32_t dy = abs_y - item->coords.y1 + tr_y + (f.row ? cross_pos : main_pos);
        if (dx || dy) {
            lv_obj_invalidate(item);
            lv_area_move(&item->coords, (lv_coord_t)dx, (lv_coord_t)dy);
            lv_obj_invalidate(item);
            // Child coordinates are absolute, so the whole subtree has to move along with the
            // item.
            lv_obj_move_children_by(item, (lv_coord_t)dx, (lv_coord_t)dy, false);
        }
        main_pos += main_size(f, item->coords) + item_gap + place_gap;
    }
}
}  // namespace

void _lv_layout_apply(lv_obj_t *obj, uint16_t layout_id) {
    auto &list = layouts();
    // Ids start at 1; id 0 and ids that were never registered leave the object as it is.
    if (layout_id == 0 || layout_id > list.size()) return;
    list[layout_id - 1].cb(obj, list[layout_id - 1].user_data);
}

// The returned id is the new list size, which is the entry's index plus 1. Entries are never
// removed, so the callback and user_data must stay usable for as long as layouts are applied.
extern "C" uint16_t lv_layout_register(lv_layout_update_cb_t cb, void *user_data) {
    layouts().push_back({cb, user_data});
    return (uint16_t)layouts().size();
}

void _lv_flex_update(lv_obj_t *cont, void *) {
    lv_flex_flow_t flow = lv_obj_get_style_flex_flow(cont, LV_PART_MAIN);
    Flex f;
    f.row = !(flow & _LV_FLEX_COLUMN);
    f.wrap = (flow & _LV_FLEX_WRAP) != 0;
    f.rev = (flow & _LV_FLEX_REVERSE) != 0;
    f.main_place = lv_obj_get_style_flex_main_place(cont, LV_PART_MAIN);
    f.cross_place = lv_obj_get_style_flex_cross_place(cont, LV_PART_MAIN);
    f.track_place = lv_obj_get_style_flex_track_place(cont, LV_PART_MAIN);

    // In a row flow the row padding separates the tracks and the column padding the items; in a
    // column flow it is the other way round.
    int32_t track_gap =
        f.row ? lv_obj_get_style_pad_row(cont, 0) : lv_obj_get_style_pad_column(cont, 0);
    int32_t item_gap =
        f.row ? lv_obj_get_style_pad_column(cont, 0) : lv_obj_get_style_pad_row(cont, 0);
    int32_t max_main_size =
        f.row ? lv_obj_get_content_width(cont) : lv_obj_get_content_height(cont);
    int32_t bw = lv_obj_get_style_border_width(cont, 0);
    // The origin is the inner corner after border and padding, moved back by the scroll offset:
    // scrolled down by 30, the items are placed 30 higher.
    int32_t abs_y =
        cont->coords.y1 + lv_obj_get_style_pad_top(cont, 0) + bw - lv_obj_get_scroll_y(cont);
    int32_t abs_x =
        cont->coords.x1 + lv_obj_get_style_pad_left(cont, 0) + bw - lv_obj_get_scroll_x(cont);
    // Points at the coordinate that steps from track to track, so advancing it also moves the
    // origin given to children_repos.
    int32_t *cross_pos = f.row ? &abs_y : &abs_x;
    lv_coord_t w_set = lv_obj_get_style_width(cont, 0), h_set = lv_obj_get_style_height(cont, 0);

    lv_flex_align_t track_place = f.track_place;
    // With a content-sized cross side there is no free space to place the tracks in.
    if ((f.row && h_set == LV_SIZE_CONTENT && !cont->h_layout) ||
        (!f.row && w_set == LV_SIZE_CONTENT && !cont->w_layout))
        track_place = LV_FLEX_ALIGN_START;

    // An empty container gives -1 when reversed and 0 otherwise; in_range refuses both, so no
    // track is built.
    const int32_t first_item = f.rev ? (int32_t)cont->child_cnt - 1 : 0;
    int32_t gap = 0;
    if (track_place != LV_FLEX_ALIGN_START) {
        int32_t total = 0, track_cnt = 0;
        for (int32_t id = first_item; in_range(cont, id);) {
            Track t;
            // Only the cross size is needed in this pass, so the growing items are not collected.
            id = find_track_end(cont, f, id, max_main_size, item_gap, &t, false);
            total += t.track_cross_size + track_gap;
            track_cnt++;
        }
        // Removes the gap counted after the last track, and leaves the total at 0 if there was no
        // track.
        if (track_cnt) total -= track_gap;
        int32_t max_cross =
            f.row ? lv_obj_get_content_height(cont) : lv_obj_get_content_width(cont);
        place_content(track_place, max_cross, total, track_cnt, cross_pos, &gap);
    }
    for (int32_t id = first_item; in_range(cont, id);) {
        Track t;
        int32_t next = find_track_end(cont, f, id, max_main_size, item_gap, &t, true);
        children_repos(cont, f, id, next, abs_x, abs_y, max_main_size, item_gap, &t);
        id = next;
        *cross_pos += t.track_cross_size + gap + track_gap;
    }
    // The content size follows from where the children are, so it can be refreshed only after they
    // have been placed.
    if (w_set == LV_SIZE_CONTENT || h_set == LV_SIZE_CONTENT) lv_obj_refr_size(cont);
    lv_event_send(cont, LV_EVENT_LAYOUT_CHANGED, nullptr);
}

// Also selects the flex layout, so no separate call is needed to switch it on. The same goes for
// lv_obj_set_flex_align.
extern "C" void lv_obj_set_flex_flow(lv_obj_t *obj, lv_flex_flow_t flow) {
    lv_obj_set_style_flex_flow(obj, flow, 0);
    lv_obj_set_style_layout(obj, LV_LAYOUT_FLEX, 0);
}

extern "C" void lv_obj_set_flex_align(lv_obj_t *obj, lv_flex_align_t main_place,
                                      lv_flex_align_t cross_place, lv_flex_align_t track_place) {
    lv_obj_set_style_flex_main_place(obj, main_place, 0);
    lv_obj_set_style_flex_cross_place(obj, cross_place, 0);
    lv_obj_set_style_flex_track_place(obj, track_place, 0);
    lv_obj_set_style_layout(obj, LV_LAYOUT_FLEX, 0);
}

// The value is stored on the child, but the parent's layout reads it, so the parent is the one to
// mark. A grow of 0 gives the child its own size back at the next layout.
extern "C" void lv_obj_set_flex_grow(lv_obj_t *obj, uint8_t grow) {
    lv_obj_set_style_flex_grow(obj, grow, 0);
    if (obj->parent) lv_obj_mark_layout_as_dirty(obj->parent);
}
