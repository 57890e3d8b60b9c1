// Stand-in: removed at merge
// The factory items' functions the panel calls, reduced to the row, the focus start, the result
// and the advance, so the panel runs before the items are on this branch.
#include "base/log.h"
#include "settings/factory_test.h"
#include "ui/obj_util.h"

namespace {
// Builds the factory test's rows and moves the focus along them as results arrive. A row carries
// its test type as event user data, and its label and picture are kept in `guider_ui.factorytest`
// under that type. A result is first marked in `check_status`, then the focus goes to the next row
// of `factory_test_group`; with the manual flag set the focus stays, and a short click picks the
// row.
void mark_byte(test_type_t type, bool ok) {
    connection_check_t &c = check_status;
    status_byte_t *b = nullptr;
    switch (type) {
        case TEST_TYPE_VERSION:
            b = &c.version_status;
            break;
        case TEST_TYPE_FAN:
            b = &c.fan_status;
            break;
        case TEST_TYPE_BEEPER:
            b = &c.beeper_status;
            break;
        default:
            break;
    }
    if (!b) return;
    if (ok)
        status_set_ok(*b);
    else
        status_set_ng(*b);
}
}  // namespace

void test_obj_create(lv_obj_t *parent, int type, const char *text, lv_style_t *style) {
    // The type indexes `test_obj` below, so a value outside 0 to TEST_TYPE_END - 1 makes no row.
    if (type < 0 || type >= TEST_TYPE_END) return;
    lv_obj_t *l = lv_label_create(parent);
    lv_label_set_text(l, text);
    lv_obj_add_style(l, style, 0);
    // A press must not move the focus by itself: the handler does that, and only in manual mode.
    lv_obj_clear_flag(l, LV_OBJ_FLAG_CLICK_FOCUSABLE);
    lv_obj_clear_flag(l, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(l, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(l, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
    if (factory_test_group) lv_group_add_obj(factory_test_group, l);
    // The number itself travels in the pointer, so there is nothing to allocate or free; the
    // handler casts it back.
    lv_obj_add_event_cb(l, label_event_handler, LV_EVENT_ALL,
                        reinterpret_cast<void *>(intptr_t(type)));
    lv_obj_t *img = lv_img_create(l);
    lv_obj_align(img, LV_ALIGN_TOP_RIGHT, 0, -2);
    guider_ui.factorytest.test_obj[type] = {img, l};
}

void label_event_handler(lv_event_t *e) {
    int type = int(intptr_t(lv_event_get_user_data(e)));
    lv_obj_t *row = lv_event_get_target(e);
    switch (lv_event_get_code(e)) {
        case LV_EVENT_FOCUSED:
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ %s-%d ] type: %d\n", __func__, __LINE__, type);
            if (type == TEST_TYPE_BEEPER) factory_test_flag.fetch_or(FACTORY_LAST_ITEM);
            break;
        case LV_EVENT_SHORT_CLICKED:
            if ((factory_test_flag.load() & FACTORY_MANUAL) && factory_test_group)
                lv_group_focus_obj(row);
            break;
        default:
            break;
    }
}

void test_result_update(test_type_t type, bool ok) {
    // A type without a byte in `mark_byte` marks nothing, yet the focus still advances.
    mark_byte(type, ok);
    factory_test_advance("test_result_update");
}

void factory_test_advance(const char *place) {
    if ((factory_test_flag.load() & FACTORY_MANUAL) || !factory_test_group) return;
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ factory ] advance from %s\n", place);
    lv_group_focus_next(factory_test_group);
}

void factory_version_info_update() {
    lv_obj_t *l = guider_ui.factorytest.label_version_info;
    if (ui_obj::valid(l))
        lv_label_set_text_fmt(l,
                              "本机:lvgl[%s] mcu[%s] fpga [%s] 加热器 [%s]\n配置:lvgl[%s] mcu[%s] "
                              "fpga [%s] 加热器 [%s]",
                              "", "", "", "", check_status.lvgl_version, check_status.mcu_version,
                              check_status.fpga_version, check_status.heater_version);
}

void factory_items_close() {}
