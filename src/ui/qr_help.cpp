// Help buttons and QR-code boxes (see the header).
#include "ui/qr_help.h"

#include <cstring>

#include "base/log.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/shared_styles.h"
#include "ui/ui_pictures.h"
#include "ui/ui_record.h"

namespace {
// Builds round help buttons and the boxes they open, which show one QR code or two codes to page
// through. A short click looks the button's type up in a table, translates its texts and calls one
// of the two box builders; both take a free message-box slot and share one frame, whose close
// button and delete handler are the message boxes' own. The two-code box keeps its widgets in
// file-level pointers that the arrows use, and they are reset when its container is deleted.
constexpr lv_coord_t kQrSize = 204;
// The border lies around the code on both sides: 204 + 2 * 25 = 254, which is kPage. Change the
// three together.
constexpr lv_coord_t kQrBorder = 25;
constexpr lv_coord_t kPage = 254;  // code plus its white border
constexpr uint32_t kSlideMs = 200;

// State of the two-code box. A null qr_container means there is none, and the switch and the
// slide's end both test it first.
lv_obj_t *qr_container;
lv_obj_t *qr_pages[2];
lv_obj_t *qr_label;
int current_index;
bool qr_carousel_animating;
const char *const qr_labels[2] = {"resin_vat", "Heated_Vat"};

// The strings are text ids, translated only when a box opens; `url2` is read only when `carousel`
// is set.
struct HelpKind {
    int type;
    bool carousel;
    const char *title, *url1, *url2, *info;
    bool mask;
};
const HelpKind kHelp[] = {
    {1, true, "Release_Film_Replacement_Guide", "Release_Film_Replacement_url",
     "Heated_Release_Film_Replacement_url", "Release_Film_Replacement_Info", false},
    {2, false, "ZAxis_Maintenance_Guide", "ZAxis_Maintenance_url", nullptr,
     "ZAxis_Maintenance_Info", false},
    {3, false, "Resin_Vat_Cleaning_Guide", "Resin_Vat_Cleaning_url", nullptr,
     "Resin_Vat_Cleaning_Info", true},
    {4, false, "Z_Offset_Adjustment_Guide", "Z_Offset_Adjustment_url", nullptr,
     "Z_Offset_Adjustment_Info", true},
    {5, false, "LCD_Test_Guide", "LCD_Test_url", nullptr, "LCD_Test_Info", true},
};

// Null stays null, so an id left out of the table reaches the box builders as a missing element.
const char *tr(const char *id) {
    return id ? lv_i18n_get_text(id) : nullptr;
}

// A slot counts as free when its shade is null or no longer a live object, so a stale pointer does
// not block it.
int first_free_slot() {
    for (int i = 0; i < UI_MSGBOX_SLOTS; i++) {
        lv_obj_t *s = guider_ui.msgbox[i].box_shade;
        if (!s || !lv_obj_is_valid(s)) return i;
    }
    return -1;
}

// `data` must not be null, since its length is taken with strlen.
lv_obj_t *qr_code(lv_obj_t *parent, const char *data) {
    lv_obj_t *qr = lv_qrcode_create(parent, kQrSize, lv_color_black(), lv_color_white());
    lv_qrcode_update(qr, data, uint32_t(strlen(data)));
    lv_obj_set_style_border_color(qr, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_border_width(qr, kQrBorder, LV_PART_MAIN);
    lv_obj_set_style_radius(qr, 13, LV_PART_MAIN);
    return qr;
}

// Four corner marks just outside `target`'s corners (the picture is the top-left one).
void corner_marks(lv_obj_t *box, lv_obj_t *target) {
    // LVGL works out positions lazily; without this the getters below could return coordinates
    // from before the target was placed.
    lv_obj_update_layout(box);
    const lv_coord_t m = lv_coord_t(qrcode_angle.header.w);
    const lv_coord_t x = lv_obj_get_x(target), y = lv_obj_get_y(target);
    const lv_coord_t w = lv_obj_get_width(target), h = lv_obj_get_height(target);
    // Angles are in tenths of a degree, so 900 is a quarter turn. For a target at 646,140 sized
    // 254 the right marks start at x = 900 and the lower ones at y = 394. The picture's width `m`
    // serves as its height too, so it has to be square.
    const struct {
        int16_t angle;
        lv_coord_t x, y;
    } corners[] = {{0, lv_coord_t(x - m), lv_coord_t(y - m)},
                   {900, lv_coord_t(x + w), lv_coord_t(y - m)},
                   {2700, lv_coord_t(x - m), lv_coord_t(y + h)},
                   {1800, lv_coord_t(x + w), lv_coord_t(y + h)}};
    for (const auto &c : corners) {
        lv_obj_t *img = lv_img_create(box);
        lv_img_set_src(img, &qrcode_angle);
        // Turning about the middle keeps each mark within its own square, so the positions above
        // hold for every angle.
        lv_img_set_pivot(img, m / 2, m / 2);
        lv_img_set_angle(img, c.angle);
        lv_obj_set_pos(img, c.x, c.y);
    }
}

lv_obj_t *help_box(int slot, const char *title, const char *info, bool show_mask, lv_coord_t info_w,
                   lv_obj_t **info_label) {
    ui_msgbox_t &m = guider_ui.msgbox[slot];
    // Clears pointers left by the slot's previous box, so a title or info not given now reads as
    // null.
    m = ui_msgbox_t{};
    m.box_shade = lv_obj_create(lv_layer_top());
    lv_obj_add_style(m.box_shade, &guider_ui.shade_style, LV_PART_MAIN);
    // Without the mask the shade is only made see-through: it is still the box's parent and
    // carries the handler that frees the slot.
    if (!show_mask) lv_obj_set_style_bg_opa(m.box_shade, LV_OPA_TRANSP, LV_PART_MAIN);
    lv_obj_clear_flag(m.box_shade, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_event_cb(m.box_shade, message_box_del_event, LV_EVENT_DELETE,
                        reinterpret_cast<void *>(intptr_t(slot)));
    message_box_opened(slot);

    m.box = lv_obj_create(m.box_shade);
    lv_obj_add_style(m.box, &guider_ui.mes_box_bg_style, LV_PART_MAIN);
    lv_obj_set_size(m.box, 1026, 530);
    lv_obj_set_style_pad_all(m.box, 0, LV_PART_MAIN);
    lv_obj_clear_flag(m.box, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_center(m.box);

    lv_obj_t *marker = lv_obj_create(m.box);
    lv_obj_remove_style_all(marker);
    lv_obj_set_style_bg_color(marker, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(marker, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_size(marker, 12, 47);
    lv_obj_set_pos(marker, 68, 44);
    if (title) {
        m.title = lv_label_create(m.box);
        lv_obj_add_style(m.title, &guider_ui.mes_box_title_style, LV_PART_MAIN);
        lv_obj_set_style_text_font(m.title, ui_font(Roboto_Bold_48), LV_PART_MAIN);
        lv_label_set_text(m.title, title);
        lv_obj_align_to(m.title, marker, LV_ALIGN_OUT_RIGHT_MID, 10, 0);
    }
    if (info) {
        m.info = lv_label_create(m.box);
        lv_obj_set_style_text_color(m.info, lv_color_white(), LV_PART_MAIN);
        lv_obj_set_style_text_font(m.info, ui_font(Roboto_Medium_36), LV_PART_MAIN);
        lv_label_set_long_mode(m.info, LV_LABEL_LONG_WRAP);
        lv_obj_set_width(m.info, info_w);
        lv_label_set_text(m.info, info);
        lv_obj_set_pos(m.info, 68, 128);
    }
    *info_label = m.info;

    m.btn_left = lv_btn_create(m.box);
    lv_obj_set_size(m.btn_left, 80, 80);
    // Leaves 24 px at the right as at the top: 922 + 80 = 1002 of 1026.
    lv_obj_set_pos(m.btn_left, 922, 24);
    lv_obj_set_style_bg_color(m.btn_left, lv_color_hex(UI_COLOR_ROUND_BTN), LV_PART_MAIN);
    lv_obj_set_style_radius(m.btn_left, 40, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(m.btn_left, 0, LV_PART_MAIN);
    m.label_left = lv_label_create(m.btn_left);
    lv_obj_set_style_text_font(m.label_left, &lv_font_montserrat_48, LV_PART_MAIN);
    lv_obj_set_style_text_color(m.label_left, lv_color_white(), LV_PART_MAIN);
    lv_label_set_text(m.label_left, LV_SYMBOL_CLOSE);
    lv_obj_center(m.label_left);
    // The close button stands in the slot's left-button place, and the slot number travels in the
    // user data, so the ordinary message-box handler can close this box.
    lv_obj_add_event_cb(m.btn_left, message_box_destroy, LV_EVENT_ALL,
                        reinterpret_cast<void *>(intptr_t(slot)));
    return m.box;
}

// Also serves as the key by which the delete handler finds the running slide.
void slide_exec(void *obj, int32_t v) {
    lv_obj_set_x(static_cast<lv_obj_t *>(obj), lv_coord_t(v));
}

// Returns to the resting layout: container at 0, shown page at 0, the other one page to the right.
// After a step of +1 the container stands at -254 and the new page at 254, so moving both to 0
// changes nothing on screen.
void slide_ready(lv_anim_t *) {
    qr_carousel_animating = false;
    if (!qr_container) return;
    lv_obj_set_x(qr_container, 0);
    lv_obj_set_x(qr_pages[current_index], 0);
    lv_obj_set_x(qr_pages[1 - current_index], kPage);
}

void qr_carousel_delete_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_DELETE) return;
    // Must come before the pointer is cleared, as the animation is looked up by its target object.
    lv_anim_del(qr_container, slide_exec);
    qr_container = nullptr;
    qr_pages[0] = qr_pages[1] = nullptr;
    qr_label = nullptr;
    current_index = 0;
    qr_carousel_animating = false;
}

void arrow_cb(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED)
        qr_carousel_switch(int(reinterpret_cast<intptr_t>(lv_event_get_user_data(e))));
}

lv_obj_t *arrow(lv_obj_t *box, lv_coord_t x, int step) {
    lv_obj_t *b = lv_btn_create(box);
    lv_obj_set_size(b, 64, 64);
    lv_obj_set_pos(b, x, 432);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_radius(b, 13, LV_PART_MAIN);
    lv_obj_t *img = lv_img_create(b);
    lv_img_set_src(img, &qr_guider_btn);
    // The picture serves unturned for the step back; the forward arrow is the same picture turned
    // by 180 degrees.
    if (step > 0) {
        lv_img_set_pivot(img, lv_coord_t(qr_guider_btn.header.w / 2),
                         lv_coord_t(qr_guider_btn.header.h / 2));
        lv_img_set_angle(img, 1800);
    }
    lv_obj_center(img);
    lv_obj_add_event_cb(b, arrow_cb, LV_EVENT_CLICKED, reinterpret_cast<void *>(intptr_t(step)));
    return b;
}
}  // namespace

void show_qr_code_btn_cb(lv_event_t *e) {
    // The button sends every event here; a long press does not count as a short click and opens
    // nothing.
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    int type = int(reinterpret_cast<intptr_t>(lv_event_get_user_data(e)));
    for (const HelpKind &h : kHelp) {
        // Matched by the `type` field, not by row position, so rows may be reordered. A type
        // without a row opens nothing.
        if (h.type != type) continue;
        if (h.carousel)
            qr_box_create_2(tr(h.title), tr(h.url1), tr(h.url2), tr(h.info), h.mask);
        else
            qr_box_create(tr(h.title), tr(h.url1), tr(h.info), h.mask);
        return;
    }
}

// Binds no handler; the caller adds its own.
lv_obj_t *ui_help_btn(lv_obj_t *parent, int x, int y) {
    lv_obj_t *b = lv_btn_create(parent);
    lv_obj_set_pos(b, lv_coord_t(x), lv_coord_t(y));
    lv_obj_set_size(b, 80, 80);
    lv_obj_set_style_radius(b, 40, LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_ROUND_BTN), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(b, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_border_width(b, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_img_src(b, &wenhao, LV_PART_MAIN);
    return b;
}

lv_obj_t *create_question_btn(lv_obj_t *parent, int x, int y, int type) {
    // These two types get no button, so callers must be ready for null.
    if (type == 0 || type == 6) return nullptr;
    lv_obj_t *b = ui_help_btn(parent, x, y);
    lv_obj_add_event_cb(b, show_qr_code_btn_cb, LV_EVENT_ALL,
                        reinterpret_cast<void *>(intptr_t(type)));
    return b;
}

int qr_box_create(const char *title, const char *qr_data, const char *info, bool show_mask) {
    int slot = first_free_slot();
    if (slot < 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ QR ] 5 个槽全满, 拒绝: %s\n", title ? title : "NULL");
        return -1;
    }
    lv_obj_t *info_label;
    // The text column ends at 68 + 567 = 635, left of the code.
    lv_obj_t *box = help_box(slot, title, info, show_mask, 567, &info_label);
    if (qr_data) {
        lv_obj_t *qr = qr_code(box, qr_data);
        lv_obj_align(qr, LV_ALIGN_TOP_RIGHT, -81, 149);
        corner_marks(box, qr);
    }
    return slot;
}

int qr_box_create_2(const char *title, const char *qr_data1, const char *qr_data2, const char *info,
                    bool show_mask) {
    int slot = first_free_slot();
    if (slot < 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ QR ] 5 个槽全满, 拒绝: %s\n", title ? title : "NULL");
        return -1;
    }
    lv_obj_t *info_label;
    // Narrower than in the one-code box, because the left arrow starts at x = 569 and the text
    // ends at 68 + 493 = 561.
    lv_obj_t *box = help_box(slot, title, info, show_mask, 493, &info_label);

    // A fixed window one page wide; the container with both pages moves behind it, and its rounded
    // corners cut the pages too.
    lv_obj_t *clip = lv_obj_create(box);
    lv_obj_remove_style_all(clip);
    lv_obj_set_size(clip, kPage, kPage);
    lv_obj_set_pos(clip, 646, 140);
    lv_obj_set_style_bg_color(clip, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(clip, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_radius(clip, 13, LV_PART_MAIN);
    lv_obj_set_style_clip_corner(clip, true, LV_PART_MAIN);
    lv_obj_clear_flag(clip, LV_OBJ_FLAG_SCROLLABLE);

    qr_container = lv_obj_create(clip);
    lv_obj_remove_style_all(qr_container);
    lv_obj_set_size(qr_container, 2 * kPage, kPage);
    lv_obj_clear_flag(qr_container, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_event_cb(qr_container, qr_carousel_delete_cb, LV_EVENT_DELETE, nullptr);
    // qr_code takes the length of its text, so a null is replaced here.
    const char *data[2] = {qr_data1 ? qr_data1 : "", qr_data2 ? qr_data2 : ""};
    for (int i = 0; i < 2; i++) {
        qr_pages[i] = lv_obj_create(qr_container);
        lv_obj_remove_style_all(qr_pages[i]);
        lv_obj_set_size(qr_pages[i], kPage, kPage);
        lv_obj_set_pos(qr_pages[i], lv_coord_t(i * kPage), 0);
        lv_obj_clear_flag(qr_pages[i], LV_OBJ_FLAG_SCROLLABLE);
        lv_obj_set_pos(qr_code(qr_pages[i], data[i]), 0, 0);
    }
    // The marks surround the window rather than a page, so they stay put during a slide.
    corner_marks(box, clip);

    lv_obj_t *caption = lv_obj_create(box);
    lv_obj_remove_style_all(caption);
    lv_obj_set_size(caption, 253, 64);
    lv_obj_set_pos(caption, 647, 432);
    lv_obj_set_style_bg_color(caption, lv_color_hex(UI_COLOR_BG_TOP), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(caption, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_radius(caption, 13, LV_PART_MAIN);
    qr_label = lv_label_create(caption);
    lv_obj_set_style_text_font(qr_label, ui_font(Roboto_Medium_28), LV_PART_MAIN);
    lv_obj_set_style_text_color(qr_label, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_text_align(qr_label, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_label_set_text(qr_label, lv_i18n_get_text(qr_labels[0]));
    lv_obj_center(qr_label);

    // The caption spans 647 to 900, so each 64 px arrow stands 14 px from it: the left one ends at
    // 633, the right one starts at 914.
    arrow(box, 569, -1);
    arrow(box, 914, +1);
    current_index = 0;
    qr_carousel_animating = false;
    return slot;
}

void qr_carousel_switch(int step) {
    // Clicks during a slide are dropped, not queued; a second slide would move the pages while the
    // first still runs.
    if (qr_carousel_animating || !qr_container || !qr_label) return;
    int shown = current_index;
    // The added 2 keeps the index in range for a step back, as % keeps the sign in C++: from 0
    // with -1 it gives (-1 + 2) % 2 = 1.
    current_index = ((current_index + step) % 2 + 2) % 2;
    // The pages are laid out afresh before each slide. For +1 the new page waits at 254 and the
    // container runs from 0 to -254, which brings it into the window.
    lv_obj_set_x(qr_container, 0);
    lv_obj_set_x(qr_pages[shown], 0);
    lv_obj_set_x(qr_pages[current_index], step > 0 ? kPage : -kPage);
    lv_label_set_text(qr_label, lv_i18n_get_text(qr_labels[current_index]));
    qr_carousel_animating = true;
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, qr_container);
    lv_anim_set_exec_cb(&a, slide_exec);
    lv_anim_set_values(&a, 0, step > 0 ? -kPage : kPage);
    lv_anim_set_time(&a, kSlideMs);
    lv_anim_set_ready_cb(&a, slide_ready);
    lv_anim_start(&a);
}

// Changes when a slide starts, so during the slide it already names the incoming page; 0 once the
// carousel is deleted.
int qr_carousel_index() {
    return current_index;
}
bool qr_carousel_is_animating() {
    return qr_carousel_animating;
}
