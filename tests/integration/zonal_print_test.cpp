// A zonal exposure test print end to end: chosen on the real screen, handed to the printing
// screen, printed by the engine in this process through the board and FPGA simulators. The
// board gets the chosen preset's parameters and the last zone's time, the FPGA the zone times
// from the first normal layer on, no history row is made and the flag is down afterwards.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/wiring.h"
#include "calibration/zonal_exposure.h"
#include "calibration/zonal_values.h"
#include "machine/print/print_status.h"
#include "machine/print/print_zonal.h"
#include "printing/ui_printing.h"
#include "support/engine_in_process.h"
#include "support/test_screens.h"
#include "ui/screen_registry.h"

namespace {
float be_float(const uint8_t *p) {
    uint32_t b = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    float f;
    memcpy(&f, &b, 4);
    return f;
}
uint32_t be_u32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

class ZonalPrintEndToEnd : public InProcessPrint {
  protected:
    static void click(lv_obj_t *o) {
        ASSERT_TRUE(o && lv_obj_is_valid(o));
        lv_event_send(o, LV_EVENT_PRESSED, nullptr);
        lv_event_send(o, LV_EVENT_CLICKED, nullptr);
    }
    // The keypad for what `button` opens, `text` typed and entered.
    static void key_in(lv_obj_t *button, const char *text) {
        click(button);
        lv_textarea_set_text(zonal_exposure.kb_ta, text);
        ASSERT_FALSE(lv_obj_has_state(zonal_exposure.kb_enter, LV_STATE_DISABLED)) << text;
        lv_event_send(zonal_exposure.kb_enter, LV_EVENT_PRESSED, nullptr);
    }
};

TEST_F(ZonalPrintEndToEnd, CustomResinTwoZonesPrintsWithThePresetAndTheZoneTimes) {
    desc_.layers = 6;
    desc_.params.bottom_layers = 2;
    start_sims();
    start_engine();
    write_file("/mnt/firstprint/tremmix_0.05_zone2.vxm");
    pthread_mutex_lock(&mutex);
    app_wire_events();
    register_test_screens();
    ui_screen_register(SCREEN_ZONAL_EXPOSURE, zonal_exposure_create, &zonal_exposure.screen);
    ui_screen_register(SCREEN_PRINTING, setup_scr_screen_Printing, &g_ui_printing.screen_Printing);
    pthread_mutex_unlock(&mutex);
    record_engine();
    Config.first_use = 0;

    pthread_mutex_lock(&mutex);
    ui_zonal_exposure_t &z = zonal_exposure;
    ui_LoadScreen(SCREEN_ZONAL_EXPOSURE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    click(z.number_next);  // 2 zones
    click(z.resin_btn[ZONAL_RESIN_CUSTOM]);
    click(z.resin_customer_settings_btn);
    // A short, quick preset: one transition layer, so layers 3 on are normal ones.
    key_in(z.custom_row[0], "1");    // bottom exposure
    key_in(z.custom_row[1], "1");    // transition layers
    key_in(z.custom_row[2], "0.2");  // rest after retract
    key_in(z.custom_row[3], "2");    // lift distance
    key_in(z.custom_row[4], "600");  // lift speed
    key_in(z.custom_row[5], "900");  // retract speed
    click(z.main_page_imgbtn_back);  // back to the resin page
    click(z.resin_next);
    key_in(z.btn_base_exposure, "0.5");
    key_in(z.btn_zone_increment, "0.25");
    click(z.data_next);
    click(z.file_next);
    click(z.detail_print_btn);
    pthread_mutex_unlock(&mutex);
    EXPECT_EQ(g_zonal_exposure_test.load(), 1);
    ASSERT_TRUE(pump_until([] { return ui_printing_exists(); }, 60000)) << log();

    // Before the first normal layer no zone time has gone to the FPGA.
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 1; }, 60000)) << log();
    EXPECT_EQ(fpga_->zone_time_ms(0, 0), -1);

    ASSERT_TRUE(wait_status(COMPLETE, 120000)) << log();
    EXPECT_EQ(fpga_->zone_time_ms(0, 0), 500);
    EXPECT_EQ(fpga_->zone_time_ms(0, 1), 250);

    bool para_seen = false;
    for (const SimFrame &f : boards_->received()) {
        if (f.channel() != 0 || f.group() != 0x72 || f.sub() != 0x02 || f.len() < 104) continue;
        const uint8_t *p = f.payload();
        para_seen = true;
        EXPECT_EQ(be_u32(p + 8), 1u);               // transition layers
        EXPECT_FLOAT_EQ(be_float(p + 16), 0.75f);   // exposure: the last zone
        EXPECT_FLOAT_EQ(be_float(p + 20), 1.0f);    // bottom exposure
        EXPECT_FLOAT_EQ(be_float(p + 36), 0.2f);    // rest after retract
        EXPECT_FLOAT_EQ(be_float(p + 40), 2.0f);    // bottom lift distance
        EXPECT_FLOAT_EQ(be_float(p + 48), 8.0f);    // lift distance, the preset's default
        EXPECT_FLOAT_EQ(be_float(p + 72), 600.0f);  // bottom lift speed
        EXPECT_FLOAT_EQ(be_float(p + 88), 900.0f);  // bottom retract speed
    }
    EXPECT_TRUE(para_seen) << log();
    EXPECT_EQ(engine_record().rows, 0);
    EXPECT_TRUE(finalized().empty());
    EXPECT_TRUE(pump_until([] { return g_zonal_exposure_test.load() == 0; }, 60000));
}
}  // namespace
