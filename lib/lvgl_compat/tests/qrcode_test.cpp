// QR code widget: the drawn modules, read back from the pixels, equal libqrencode's matrix for
// the text; the code is centred with whole-pixel modules; too long data is refused.
#include <gtest/gtest.h>
#include <qrencode.h>

#include <string>

#include "test_disp.h"

namespace {
class QrCode : public ::testing::Test {
  protected:
    lvtest::TestDisplay disp;
    void SetUp() override {
        lv_init();
        disp.init(400, 320);
    }
    void TearDown() override { lv_deinit(); }
};

TEST_F(QrCode, DrawnModulesDecodeBackToTheEncodersMatrix) {
    const std::string text = "glintpanel:bind?sn=GP-0042&token=8f3a";
    const lv_coord_t size = 250, border = 20;
    lv_obj_t *qr =
        lv_qrcode_create(lv_scr_act(), size, lv_color_hex(0x000000), lv_color_hex(0xFFFFFF));
    lv_obj_set_style_border_color(qr, lv_color_hex(0xFFFFFF), 0);
    lv_obj_set_style_border_width(qr, border, 0);
    lv_obj_set_pos(qr, 30, 10);
    ASSERT_EQ(LV_RES_OK, lv_qrcode_update(qr, text.data(), (uint32_t)text.size()));
    lv_refr_now(nullptr);
    EXPECT_EQ(size + 2 * border, lv_obj_get_width(qr));

    QRcode *ref = QRcode_encodeData(
        (int)text.size(), reinterpret_cast<const unsigned char *>(text.data()), 0, QR_ECLEVEL_M);
    ASSERT_NE(nullptr, ref);
    int scale = size / ref->width;
    int margin = (size - ref->width * scale) / 2;
    int x0 = 30 + border + margin, y0 = 10 + border + margin;
    int mismatches = 0;
    for (int my = 0; my < ref->width; my++) {
        for (int mx = 0; mx < ref->width; mx++) {
            lv_color_t c = disp.pixel(x0 + mx * scale + scale / 2, y0 + my * scale + scale / 2);
            bool dark = c.ch.red < 128;
            if (dark != (bool)(ref->data[my * ref->width + mx] & 1)) mismatches++;
        }
    }
    EXPECT_EQ(0, mismatches);
    // The margin around the modules and the border are light.
    EXPECT_GT(disp.pixel(30 + 5, 10 + 5).ch.red, 200);
    EXPECT_GT(disp.pixel(x0 - 1, y0 - 1).ch.red, 200);
    QRcode_free(ref);
}

TEST_F(QrCode, DataThatDoesNotFitIsRefusedAndLeavesAnEmptyCode) {
    lv_obj_t *qr =
        lv_qrcode_create(lv_scr_act(), 30, lv_color_hex(0x000000), lv_color_hex(0xFFFFFF));
    std::string longer(200, 'x');  // far more modules than 30 px
    EXPECT_EQ(LV_RES_INV, lv_qrcode_update(qr, longer.data(), (uint32_t)longer.size()));
    EXPECT_EQ(nullptr, reinterpret_cast<lv_qrcode_t *>(qr)->modules);
    EXPECT_EQ(LV_RES_INV, lv_qrcode_update(qr, "", 0));
}
}  // namespace
