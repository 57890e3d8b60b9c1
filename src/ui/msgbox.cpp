// Message boxes (see the header). Slots live in `guider_ui.msgbox`; a slot is taken from the
// creation of its shade until the shade's delete event clears it.
#include "ui/msgbox.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/log.h"
#include "core/config.h"
#include "core/ui_thread.h"                // ui_dispatch
#include "machine/board/board_commands.h"  // PresetLights, status_light_set, motor_Movement_NonBlocking
#include "machine/board/board_update.h"
#include "machine/print/print_start_hold.h"
#include "machine/print/standby.h"
#include "ui/beeper.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/ui_async.h"
#include "ui/ui_pictures.h"
#include "ui/ui_record.h"

namespace {
const char *or_null(const char *s) {
    return s ? s : "NULL";
}

void *slot_data(int slot) {
    return reinterpret_cast<void *>(intptr_t(slot));
}
int data_slot_of(void *data) {
    return int(reinterpret_cast<intptr_t>(data));
}
int data_slot(lv_event_t *e) {
    return data_slot_of(lv_event_get_user_data(e));
}

// The owner of each open box, known by its shade: a record whose shade is not the slot's is
// another box's, left from before.
struct BoxOwner {
    lv_obj_t *shade;
    msgbox_owner_t owner;
};
BoxOwner s_box_owner[UI_MSGBOX_SLOTS];
// The holders that own an open box (a bit each), so that a let-go of any other takes no lock.
std::atomic<uint32_t> s_holders_with_boxes{0};

bool slot_free(const ui_msgbox_t &m) {
    return !m.box_shade || !lv_obj_is_valid(m.box_shade);
}

bool in_range(int slot) {
    return slot >= 0 && slot < UI_MSGBOX_SLOTS;
}

// The slot's box has an owner recorded (else it is known to nobody: closed only when a print
// takes the printer, or by its answer).
const msgbox_owner_t *owner_of(int slot) {
    const ui_msgbox_t &m = guider_ui.msgbox[slot];
    if (slot_free(m) || s_box_owner[slot].shade != m.box_shade) return nullptr;
    return &s_box_owner[slot].owner;
}

const char *title_of(const ui_msgbox_t &m) {
    return m.title && lv_obj_is_valid(m.title) ? lv_label_get_text(m.title) : "";
}

// The holders with boxes, and the box about the hardware that holds the starts (the first one
// open), told again after every change of owners.
void owners_changed() {
    uint32_t holders = 0;
    std::string fault;
    for (int i = 0; i < UI_MSGBOX_SLOTS; i++) {
        const msgbox_owner_t *o = owner_of(i);
        if (!o) continue;
        if (o->kind == MSGBOX_OWNER_HOLDER && o->id > HW_NONE && o->id < HW_HOLDER_COUNT)
            holders |= 1u << o->id;
        if (o->kind == MSGBOX_OWNER_HARDWARE && fault.empty()) {
            fault = title_of(guider_ui.msgbox[i]);
            if (fault.empty()) fault = "?";
        }
    }
    s_holders_with_boxes = holders;
    print_start_hold_set(fault);
}

const char *owner_text(const msgbox_owner_t &o, char *buf, size_t cap) {
    switch (o.kind) {
        case MSGBOX_OWNER_SCREEN:
            snprintf(buf, cap, "screen %d", o.id);
            break;
        case MSGBOX_OWNER_HOLDER:
            snprintf(buf, cap, "holder %s", hw_holder_name(hw_holder_t(o.id)));
            break;
        case MSGBOX_OWNER_HARDWARE:
            snprintf(buf, cap, "the hardware");
            break;
    }
    return buf;
}

// The owner a box opened now gets. The boot screen stands only until the first screen: what
// opens under it is the home page's, where the boot leads.
msgbox_owner_t default_owner() {
    const screen_id_t now = ui_screen_owner_now();
    return msgbox_owner_screen(now == SCREEN_START_ANIM ? SCREEN_MAINPAGE : now);
}

void record_owner(int slot, msgbox_owner_t owner) {
    const ui_msgbox_t &m = guider_ui.msgbox[slot];
    s_box_owner[slot] = BoxOwner{m.box_shade, owner};
    char buf[48];
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ MESSAGE_BOX ] slot %d belongs to %s\n", slot,
                   owner_text(owner, buf, sizeof buf));
    owners_changed();
}

// Closes the open boxes `which` picks, each logged with `why`. The shades are taken first: a box's
// delete may run code that opens or closes others.
template <class Which>
void close_boxes(Which which, const char *why) {
    lv_obj_t *shades[UI_MSGBOX_SLOTS] = {};
    for (int i = 0; i < UI_MSGBOX_SLOTS; i++) {
        const msgbox_owner_t *o = owner_of(i);
        const ui_msgbox_t &m = guider_ui.msgbox[i];
        if (!slot_free(m) && which(o)) shades[i] = m.box_shade;
    }
    for (int i = 0; i < UI_MSGBOX_SLOTS; i++) {
        lv_obj_t *shade = shades[i];
        if (!shade || !lv_obj_is_valid(shade) || guider_ui.msgbox[i].box_shade != shade) continue;
        log_printf_lvl(LOG_LEVEL_INFO, "[ MESSAGE_BOX ] slot %d closes: %s\n", i, why);
        lv_obj_del(shade);
    }
}

int first_free_slot() {
    for (int i = 0; i < UI_MSGBOX_SLOTS; i++)
        if (slot_free(guider_ui.msgbox[i])) return i;
    return -1;
}

// The slot of an open box whose info text begins with the whole of `info`, or -1.
int duplicate_slot(const char *info) {
    size_t n = strlen(info);
    for (int i = 0; i < UI_MSGBOX_SLOTS; i++) {
        const ui_msgbox_t &m = guider_ui.msgbox[i];
        if (slot_free(m) || !m.info || !lv_obj_is_valid(m.info)) continue;
        const char *text = lv_label_get_text(m.info);
        if (text && strncmp(text, info, n) == 0) return i;
    }
    return -1;
}

lv_obj_t *text_label(lv_obj_t *box, lv_style_t *style, const char *text, lv_coord_t y) {
    lv_obj_t *l = lv_label_create(box);
    lv_obj_add_style(l, style, LV_PART_MAIN);
    lv_label_set_long_mode(l, LV_LABEL_LONG_WRAP);
    lv_label_set_text(l, text);
    lv_obj_align(l, LV_ALIGN_TOP_MID, 0, y);
    return l;
}

void primary_look(lv_obj_t *btn) {
    lv_obj_set_style_bg_color(btn, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(btn, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_border_width(btn, 0, LV_PART_MAIN);
}

void secondary_look(lv_obj_t *btn) {
    ui_secondary_btn_look(btn);
}

// Room for a button's text: the button's width less a margin on each side.
constexpr lv_coord_t kButtonTextWidth = 386 - 2 * 20;

lv_obj_t *button(lv_obj_t *box, const char *text, lv_coord_t line_space, lv_obj_t **label) {
    lv_obj_t *b = lv_btn_create(box);
    lv_obj_add_style(b, &guider_ui.first_use_btn_style, LV_PART_MAIN);
    *label = lv_label_create(b);
    lv_obj_set_width(*label, kButtonTextWidth);
    lv_obj_set_style_text_align(*label, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_set_style_text_line_space(*label, line_space, LV_PART_MAIN);
    lv_label_set_text(*label, text);
    lv_obj_center(*label);
    return b;
}

// A box's buttons are a row: one size for both, a text too long for one line on two of the
// largest size that holds them, never a word cut.
void fit_buttons(ui_msgbox_t &m) {
    lv_obj_t *labels[2];
    int n = 0;
    for (lv_obj_t *l : {m.label_left, m.label_right})
        if (l) labels[n++] = l;
    ui_button_row_fit(labels, n, Roboto_Bold_48);
}

// A box's height follows what it holds: the band above its buttons stays this high whatever
// the length of the texts, between a box of one title and one line and the screen's height
// less a margin of shade.
constexpr lv_coord_t kBandAboveButtons = 44;
constexpr lv_coord_t kButtonsFromBottom = 54;
// The tallest box still leaves the top bar (66 px) clear: it then starts at kBoxLowestTop.
constexpr lv_coord_t kBoxMinH = 360, kBoxMaxH = 634, kBoxLowestTop = 76;

bool is_button_of(const ui_msgbox_t &m, lv_obj_t *o) {
    return o == m.btn_left || o == m.btn_right;
}

// Where the box's content ends, from its top: the lowest bottom of what is not a button.
lv_coord_t content_bottom(const ui_msgbox_t &m) {
    lv_coord_t bottom = 0;
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(m.box); i++) {
        lv_obj_t *c = lv_obj_get_child(m.box, int32_t(i));
        if (is_button_of(m, c) || lv_obj_has_flag(c, LV_OBJ_FLAG_HIDDEN)) continue;
        bottom = std::max<lv_coord_t>(bottom, lv_coord_t(c->coords.y2 + 1 - m.box->coords.y1));
    }
    return bottom;
}

// Sets the box's height to its content, the band and its buttons (or a margin without any).
void fit_height(ui_msgbox_t &m, lv_coord_t band) {
    lv_obj_update_layout(m.box);
    lv_coord_t below = m.btn_left ? lv_obj_get_height(m.btn_left) + kButtonsFromBottom : 0;
    lv_coord_t h = lv_coord_t(content_bottom(m) + band + below);
    h = std::clamp<lv_coord_t>(h, kBoxMinH, kBoxMaxH);
    lv_obj_set_height(m.box, h);
    // Centred, unless that would put it over the top bar's printer name and temperature.
    lv_coord_t centred_top = lv_coord_t((lv_obj_get_height(lv_obj_get_parent(m.box)) - h) / 2);
    if (centred_top < kBoxLowestTop)
        lv_obj_align(m.box, LV_ALIGN_TOP_MID, 0, kBoxLowestTop);
    else
        lv_obj_center(m.box);
    lv_obj_update_layout(m.box);
    // The buttons move with the texts: whoever drives the screen from outside finds them here.
    if (m.btn_left)
        log_printf_lvl(LOG_LEVEL_INFO, "[ MESSAGE_BOX ] buttons at y %d\n",
                       int(m.btn_left->coords.y1 + m.btn_left->coords.y2) / 2);
}

// Whether the box holds only what its builder made, at the size of its style: an opener that
// added or resized something places it for that size, and fits the box itself when it wants.
bool holds_only_its_texts(const ui_msgbox_t &m) {
    uint32_t own = 0;
    for (lv_obj_t *o : {m.title, m.info, m.tips, m.btn_left, m.btn_right})
        if (o) own++;
    lv_style_value_t w{}, h{};
    lv_style_get_prop(&guider_ui.mes_box_bg_style, LV_STYLE_WIDTH, &w);
    lv_style_get_prop(&guider_ui.mes_box_bg_style, LV_STYLE_HEIGHT, &h);
    return lv_obj_get_child_cnt(m.box) == own &&
           lv_obj_get_style_width(m.box, LV_PART_MAIN) == w.num &&
           lv_obj_get_style_height(m.box, LV_PART_MAIN) == h.num;
}

// Runs once the opener is done with the box, before it is drawn.
void fit_when_opened(void *data) {
    int slot = data_slot_of(data);
    if (slot < 0 || slot >= UI_MSGBOX_SLOTS) return;
    ui_msgbox_t &m = guider_ui.msgbox[slot];
    if (slot_free(m) || !m.box || !lv_obj_is_valid(m.box)) return;
    if (holds_only_its_texts(m)) {
        fit_height(m, kBandAboveButtons);
    } else if (m.btn_left) {
        // Where the opener placed them, for whoever drives the screen from outside.
        lv_obj_update_layout(m.box);
        log_printf_lvl(LOG_LEVEL_INFO, "[ MESSAGE_BOX ] buttons at y %d\n",
                       int(m.btn_left->coords.y1 + m.btn_left->coords.y2) / 2);
    }
}

// The error box stacks title, icon, info and buttons with equal space between the title (or the
// box's top), the icon, the info and the buttons, the box as high as that takes.
void spread_error_box(ui_msgbox_t &m, lv_obj_t *icon) {
    constexpr lv_coord_t kMinGap = 8;  // a text too long for the box still clears the icon
    lv_obj_update_layout(m.box);
    lv_coord_t top = m.title ? lv_obj_get_y(m.title) + lv_obj_get_height(m.title) : 0;
    lv_coord_t icon_h = lv_obj_get_height(icon);
    lv_coord_t info_h = m.info ? lv_obj_get_height(m.info) : 0;
    lv_coord_t gaps = m.info ? 3 : 2;
    lv_coord_t below = m.btn_left ? lv_obj_get_height(m.btn_left) + kButtonsFromBottom : 0;
    lv_coord_t room = lv_coord_t(kBoxMaxH - below - top - icon_h - info_h);
    lv_coord_t gap =
        std::max<lv_coord_t>(kMinGap, std::min<lv_coord_t>(kBandAboveButtons, room / gaps));
    lv_obj_align(icon, LV_ALIGN_TOP_MID, 0, top + gap);
    if (m.info) lv_obj_align(m.info, LV_ALIGN_TOP_MID, 0, top + gap + icon_h + gap);
    fit_height(m, gap);
}

void bind(lv_obj_t *btn, lv_event_cb_t cb, void *data, int slot) {
    if (cb)
        lv_obj_add_event_cb(btn, cb, LV_EVENT_ALL,
                            data);  // before the close: runs while the box exists
    lv_obj_add_event_cb(btn, message_box_destroy, LV_EVENT_ALL, slot_data(slot));
}
}  // namespace

int message_box_create(const char *title, const char *info, const char *tips, const char *left,
                       const char *right, lv_event_cb_t left_cb, lv_event_cb_t right_cb,
                       void *left_data, void *right_data) {
    log_printf_lvl(LOG_LEVEL_DEBUG,
                   "[ MESSAGE_BOX ] request: title=[%s] info=[%s] tips=[%s] left=[%s] right=[%s]\n",
                   or_null(title), or_null(info), or_null(tips), or_null(left), or_null(right));
    int slot = first_free_slot();
    if (slot < 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ MESSAGE_BOX ] 5 个槽全满, 拒绝弹窗: %s\n",
                       or_null(title));
        return -1;
    }
    standby_showing_hidden();  // a box always wakes the screen
    uint32_t flags = update_flags.load();
    if (flags) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ MESSAGE_BOX ] 固件更新进行中 (flags=0x%x), 拒绝弹窗: %s\n", flags,
                       or_null(title));
        return -1;
    }
    if (info) {
        int dup = duplicate_slot(info);
        if (dup >= 0) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ MESSAGE_BOX ] 相同内容弹窗已在 slot %d, 不重复弹: %s\n", dup,
                           or_null(title));
            return -1;
        }
    }

    lv_obj_t *top = lv_disp_get_default() ? lv_layer_top() : nullptr;
    if (!top) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ MESSAGE_BOX ] no display, box dropped: title=[%s] info=[%s]\n",
                       or_null(title), or_null(info));
        return -1;
    }
    ui_msgbox_t &m = guider_ui.msgbox[slot];
    m = ui_msgbox_t{};
    m.box_shade = lv_obj_create(top);
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ MESSAGE_BOX ] 建立 slot %d (%p): title=[%s] info=[%s] left=[%s] right=[%s]\n",
                   slot, static_cast<void *>(m.box_shade), or_null(title), or_null(info),
                   or_null(left), or_null(right));
    lv_obj_add_style(m.box_shade, &guider_ui.shade_style, LV_PART_MAIN);
    lv_obj_add_event_cb(m.box_shade, message_box_del_event, LV_EVENT_DELETE, slot_data(slot));
    lv_obj_clear_flag(m.box_shade, LV_OBJ_FLAG_SCROLLABLE);

    m.box = lv_obj_create(m.box_shade);
    message_box_fill(m.box, title, info, tips, left, right, &m);
    if (m.btn_left) bind(m.btn_left, left_cb, left_data, slot);
    if (m.btn_right) bind(m.btn_right, right_cb, right_data, slot);
    record_owner(slot, default_owner());
    lv_async_call(fit_when_opened, slot_data(slot));
    return slot;
}

void message_box_fit(int slot) {
    if (slot < 0 || slot >= UI_MSGBOX_SLOTS) return;
    ui_msgbox_t &m = guider_ui.msgbox[slot];
    if (slot_free(m)) return;
    message_box_fit_parts(&m);
}

void message_box_fit_parts(ui_msgbox_t *parts) {
    if (!parts || !parts->box || !lv_obj_is_valid(parts->box)) return;
    fit_height(*parts, kBandAboveButtons);
}

void message_box_fill(lv_obj_t *box, const char *title, const char *info, const char *tips,
                      const char *left, const char *right, ui_msgbox_t *parts) {
    ui_msgbox_t &m = *parts;
    m.box = box;
    lv_obj_add_style(m.box, &guider_ui.mes_box_bg_style, LV_PART_MAIN);
    lv_obj_clear_flag(m.box, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_center(m.box);
    if (title) m.title = text_label(m.box, &guider_ui.mes_box_title_style, title, 48);
    if (info) m.info = text_label(m.box, &guider_ui.mes_box_info_style, info, 137);
    if (tips) {
        // Under the info however many lines it takes, so the box's height follows the texts.
        lv_obj_t *above = m.info ? m.info : m.title;
        lv_coord_t y = 48;
        if (above) {
            lv_obj_update_layout(m.box);
            y = lv_coord_t(lv_obj_get_y(above) + lv_obj_get_height(above) + 32);
        }
        m.tips = text_label(m.box, &guider_ui.mes_box_tips_style, tips, y);
    }

    if (!left) return;
    // A label of two lines is set tight, so it stays inside its button.
    m.btn_left = button(m.box, left, -15, &m.label_left);
    if (!right) {
        primary_look(m.btn_left);
        lv_obj_align(m.btn_left, LV_ALIGN_BOTTOM_MID, 0, -54);
        fit_buttons(m);
        return;
    }
    // With two buttons the right one is the box's action and the only orange one, in every box:
    // the hand finds the action on one side.
    secondary_look(m.btn_left);
    lv_obj_align(m.btn_left, LV_ALIGN_BOTTOM_LEFT, 100, -54);
    m.btn_right = button(m.box, right, -15, &m.label_right);
    primary_look(m.btn_right);
    lv_obj_align(m.btn_right, LV_ALIGN_BOTTOM_RIGHT, -100, -54);
    fit_buttons(m);
}

namespace {
// The part of a picture that shows: the box around its pixels that are not transparent (the
// whole picture when it has no alpha or no pixels of its own).
lv_area_t visible_part(const lv_img_dsc_t *d) {
    lv_area_t a{0, 0, lv_coord_t(d->header.w - 1), lv_coord_t(d->header.h - 1)};
    if (d->header.cf != LV_IMG_CF_TRUE_COLOR_ALPHA || !d->data) return a;
    lv_area_t seen{lv_coord_t(d->header.w), lv_coord_t(d->header.h), -1, -1};
    for (uint32_t y = 0; y < d->header.h; y++)
        for (uint32_t x = 0; x < d->header.w; x++) {
            if (d->data[(size_t(y) * d->header.w + x) * 4 + 3] < 16) continue;
            seen.x1 = std::min<lv_coord_t>(seen.x1, lv_coord_t(x));
            seen.y1 = std::min<lv_coord_t>(seen.y1, lv_coord_t(y));
            seen.x2 = std::max<lv_coord_t>(seen.x2, lv_coord_t(x));
            seen.y2 = std::max<lv_coord_t>(seen.y2, lv_coord_t(y));
        }
    return seen.x2 < 0 ? a : seen;
}
}  // namespace

lv_obj_t *message_box_add_picture(int slot, const lv_img_dsc_t *src) {
    if (slot < 0 || slot >= UI_MSGBOX_SLOTS || !src) return nullptr;
    ui_msgbox_t &m = guider_ui.msgbox[slot];
    if (slot_free(m) || !m.box || !lv_obj_is_valid(m.box)) return nullptr;
    constexpr lv_coord_t kGap = 32, kMargin = 60;
    lv_obj_t *pic = lv_img_create(m.box);
    lv_img_set_src(pic, src);
    lv_obj_update_layout(m.box);
    const lv_area_t vis = visible_part(src);
    const lv_coord_t vis_w = lv_area_get_width(&vis), vis_h = lv_area_get_height(&vis);
    lv_coord_t box_w = lv_obj_get_content_width(m.box);
    lv_coord_t top = m.title ? lv_obj_get_y(m.title) + lv_obj_get_height(m.title) : 0;
    lv_coord_t middle = 0;  // set once the height of the text is known
    // The widget is what shows of the picture, so its transparent edges make no gap and its
    // box reaches over nothing they would have covered.
    lv_obj_set_size(pic, vis_w, vis_h);
    lv_img_set_offset_x(pic, lv_coord_t(-vis.x1));
    lv_img_set_offset_y(pic, lv_coord_t(-vis.y1));
    auto place_picture = [&](lv_coord_t left) {
        lv_obj_align(pic, LV_ALIGN_TOP_LEFT, left, lv_coord_t(middle - vis_h / 2));
    };
    if (!m.info) {
        middle = lv_coord_t(top + kBandAboveButtons + vis_h / 2);
        place_picture(lv_coord_t((box_w - vis_w) / 2));
        fit_height(m, kBandAboveButtons);
        return pic;
    }
    // The text reads from the picture's side; the pair stands centred between title and
    // buttons, and across the box.
    const char *text = lv_label_get_text(m.info);
    const lv_font_t *font = lv_obj_get_style_text_font(m.info, LV_PART_MAIN);
    lv_coord_t max_w = lv_coord_t(box_w - 2 * kMargin - vis_w - kGap);
    // As wide as its widest line, so a wrapped text is centred by what it fills too.
    lv_point_t natural;
    lv_txt_get_size(&natural, text, font, lv_obj_get_style_text_letter_space(m.info, LV_PART_MAIN),
                    lv_obj_get_style_text_line_space(m.info, LV_PART_MAIN), max_w,
                    LV_TEXT_FLAG_NONE);
    lv_coord_t info_w = std::min<lv_coord_t>(max_w, lv_coord_t(natural.x + 2));
    lv_obj_set_width(m.info, info_w);
    lv_obj_set_style_text_align(m.info, LV_TEXT_ALIGN_LEFT, LV_PART_MAIN);
    lv_obj_update_layout(m.info);
    lv_coord_t info_h = lv_obj_get_height(m.info);
    middle = lv_coord_t(top + kBandAboveButtons + std::max(vis_h, info_h) / 2);
    lv_coord_t left = lv_coord_t((box_w - (vis_w + kGap + info_w)) / 2);
    place_picture(left);
    lv_obj_align(m.info, LV_ALIGN_TOP_LEFT, lv_coord_t(left + vis_w + kGap),
                 lv_coord_t(middle - info_h / 2));
    fit_height(m, kBandAboveButtons);
    return pic;
}

int error_msgbox_create(const char *title, const char *info, const char *btn_label_left,
                        const char *btn_label_rigt, lv_event_cb_t left_cb, lv_event_cb_t right_cb,
                        int alarm) {
    int slot = message_box_create(title, info, nullptr, btn_label_left, btn_label_rigt, left_cb,
                                  right_cb, nullptr, nullptr);
    if (slot < 0) return -1;
    ui_msgbox_t &m = guider_ui.msgbox[slot];
    lv_obj_t *icon = lv_img_create(m.box);
    lv_img_set_src(icon, &icon_error);
    spread_error_box(m, icon);
    if (alarm) {
        PresetLights(0);
        beep_event(3, 0, 0);
    }
    return slot;
}

void message_box_destroy(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    int slot = data_slot(e);
    if (slot < 0 || slot >= UI_MSGBOX_SLOTS) return;
    lv_obj_t *shade = guider_ui.msgbox[slot].box_shade;
    if (!shade || !lv_obj_is_valid(shade)) return;
    // Only the box the button sits in: a callback may have closed it and reused the slot.
    for (lv_obj_t *o = lv_event_get_current_target(e); o; o = lv_obj_get_parent(o))
        if (o == shade) {
            lv_obj_del(shade);
            return;
        }
}

void message_box_del_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_DELETE) return;
    int slot = data_slot(e);
    if (slot < 0 || slot >= UI_MSGBOX_SLOTS) return;
    // Only the slot's own shade frees it (a newer box may hold the slot by now).
    if (guider_ui.msgbox[slot].box_shade == lv_event_get_target(e)) {
        // Whoever closed it: the log tells the box's whole life, as its opening is told.
        log_printf_lvl(LOG_LEVEL_INFO, "[ MESSAGE_BOX ] slot %d (%p) closed\n", slot,
                       static_cast<void *>(lv_event_get_target(e)));
        guider_ui.msgbox[slot] = ui_msgbox_t{};
        const bool owned = s_box_owner[slot].shade == lv_event_get_target(e);
        s_box_owner[slot] = BoxOwner{};
        lv_async_call_cancel(fit_when_opened, slot_data(slot));  // closed before it was drawn
        if (owned) owners_changed();
    }
}

int message_box_find_by_info(const char *info) {
    if (!info) return -1;
    for (int i = 0; i < UI_MSGBOX_SLOTS; i++) {
        const ui_msgbox_t &m = guider_ui.msgbox[i];
        if (slot_free(m) || !m.info || !lv_obj_is_valid(m.info)) continue;
        if (strcmp(lv_label_get_text(m.info), info) == 0) return i;
    }
    return -1;
}

void message_box_close_by_info(const char *info) {
    for (int slot; (slot = message_box_find_by_info(info)) >= 0;)
        lv_obj_del(guider_ui.msgbox[slot].box_shade);
}

msgbox_ref_t message_box_ref(int slot) {
    if (slot < 0 || slot >= UI_MSGBOX_SLOTS) return {};
    lv_obj_t *shade = guider_ui.msgbox[slot].box_shade;
    if (!shade || !lv_obj_is_valid(shade)) return {};
    return {slot, shade};
}

bool message_box_close_ref(msgbox_ref_t &ref) {
    msgbox_ref_t r = ref;
    ref = msgbox_ref_t{};
    // A freed shade stays invalid (the toolkit does not reuse object memory at once), so a
    // box answered meanwhile is not mistaken for a later one in its slot.
    if (r.slot < 0 || r.slot >= UI_MSGBOX_SLOTS || !r.shade || !lv_obj_is_valid(r.shade) ||
        guider_ui.msgbox[r.slot].box_shade != r.shade)
        return false;
    lv_obj_del(r.shade);
    return true;
}

msgbox_owner_t msgbox_owner_screen(screen_id_t id) {
    return {MSGBOX_OWNER_SCREEN, int(id)};
}

msgbox_owner_t msgbox_owner_holder(hw_holder_t who) {
    return {MSGBOX_OWNER_HOLDER, int(who)};
}

bool message_box_owner(int slot, msgbox_owner_t *owner) {
    if (!in_range(slot)) return false;
    const msgbox_owner_t *o = owner_of(slot);
    if (!o) return false;
    if (owner) *owner = *o;
    return true;
}

void message_box_set_owner(int slot, msgbox_owner_t owner) {
    if (!in_range(slot) || slot_free(guider_ui.msgbox[slot])) return;
    record_owner(slot, owner);
}

void message_box_set_holder(int slot, hw_holder_t holder) {
    message_box_set_owner(slot, msgbox_owner_holder(holder));
}

void message_box_set_hardware_fault(int slot) {
    message_box_set_owner(slot, {MSGBOX_OWNER_HARDWARE, 0});
}

void message_box_hand_over(screen_id_t from, screen_id_t to) {
    for (int i = 0; i < UI_MSGBOX_SLOTS; i++) {
        const msgbox_owner_t *o = owner_of(i);
        if (o && *o == msgbox_owner_screen(from)) record_owner(i, msgbox_owner_screen(to));
    }
}

void message_box_opened(int slot) {
    if (!in_range(slot) || slot_free(guider_ui.msgbox[slot])) return;
    record_owner(slot, default_owner());
}

void message_box_screen_left(screen_id_t left) {
    char why[48];
    snprintf(why, sizeof why, "its screen %d was left", int(left));
    const msgbox_owner_t screen = msgbox_owner_screen(left);
    close_boxes([&](const msgbox_owner_t *o) { return o && *o == screen; }, why);
}

void message_box_close_holder(hw_holder_t who) {
    char why[64];
    snprintf(why, sizeof why, "its holder (%s) let go", hw_holder_name(who));
    const msgbox_owner_t holder = msgbox_owner_holder(who);
    close_boxes([&](const msgbox_owner_t *o) { return o && *o == holder; }, why);
}

void message_box_holder_let_go(hw_holder_t who) {
    if (who <= HW_NONE || who >= HW_HOLDER_COUNT) return;
    if (!(s_holders_with_boxes.load() & (1u << who))) return;
    ui_dispatch([who] { message_box_close_holder(who); });
}

void message_box_close_for_print() {
    close_boxes(
        [](const msgbox_owner_t *o) {
            if (!o) return true;
            if (o->kind == MSGBOX_OWNER_HARDWARE) return false;
            if (o->kind == MSGBOX_OWNER_HOLDER) return o->id != HW_PRINT;
            return o->id != SCREEN_PRINTING;
        },
        "a print takes the printer");
}

void ui_upload_failed_msgbox_show() {
    ui_async_message_box_single_btn(lv_i18n_get_text("Video_upload_failed"),
                                    lv_i18n_get_text("Video_failed_by_connection"),
                                    lv_i18n_get_text("OK"), nullptr);
}
