// A resume while a pause is on its way (PAUSEING), from every source the printer takes one from
// (the printing screen's button, the LAN's RESUME, the cloud's resume): accepted, and carried
// out once the print loop has landed the pause; a pause from any source after it drops it, so
// the print ends as the last command asked.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <string>

#include "cloud/cloud_app.h"
#include "cloud/cloud_callback.h"
#include "cloud/cloud_link.h"
#include "cloud/ota/ota_messages.h"
#include "machine/board/board_replies.h"  // box, resume_print_need
#include "machine/print/print_job.h"      // ZVQDLPPrint_PrintLoop
#include "machine/print/print_layer_step.h"
#include "machine/print/print_status.h"
#include "network/sdcp/sdcp_handlers.h"
#include "printing/print_controls.h"
#include "printing/sent_frames.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"

namespace {
// The LAN's answer to a print control command (its Ack).
int lan(int cmd) {
    auto answer = sdcp_handle_request(R"({"Id":"x","Data":{"Cmd":)" + std::to_string(cmd) +
                                          R"(,"RequestID":"rq","MainboardID":"","TimeStamp":1,)"
                                          R"("From":0,"Data":{}}})",
                                      nullptr);
    if (!answer) return -1;
    cJSON *r = cJSON_Parse(answer->c_str());
    const cJSON *ack =
        cJSON_GetObjectItem(cJSON_GetObjectItem(cJSON_GetObjectItem(r, "Data"), "Data"), "Ack");
    int code = cJSON_IsNumber(ack) ? ack->valueint : -1;
    cJSON_Delete(r);
    return code;
}

// A button bound to `cb`, clicked; `checked` as the pause button stands while paused.
void click_new(lv_event_cb_t cb, bool checked) {
    lv_obj_t *btn = lv_btn_create(lv_scr_act());
    if (checked) lv_obj_add_state(btn, LV_STATE_CHECKED);
    lv_obj_add_event_cb(btn, cb, LV_EVENT_ALL, nullptr);
    lv_event_send(btn, LV_EVENT_CLICKED, nullptr);
}

enum class Source { Touch, Lan, Cloud };

void resume_from(Source s) {
    switch (s) {
        case Source::Touch:  // the pause button, which resumes while paused
            click_new(screen_Printing_imgbtn_3_event_handler, true);
            break;
        case Source::Lan:
            EXPECT_EQ(lan(131), 0) << "RESUME refused";
            break;
        case Source::Cloud:
            ota_callback(nullptr, 0, EVENT_PRINT_RESUME, 0);
            break;
    }
}

void pause_from(Source s) {
    switch (s) {
        case Source::Touch:  // the pause question's Confirm
            click_new(Printing_pause_confirm_event_handler, false);
            break;
        case Source::Lan:
            EXPECT_EQ(lan(129), 0) << "PAUSE refused";
            break;
        case Source::Cloud:
            ota_callback(nullptr, 0, EVENT_PRINT_PAUSE, 0);
            break;
    }
}

struct Case {
    const char *name;
    Source resume;
    bool pause_after;  // a pause follows the resume before the pause has landed
    Source pause;
};

class ResumeWhilePausing : public UiFixture, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        lv_thread_register_main();
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        // A print whose pause the board is carrying out.
        G_EnumZVQDLPPrintPrintStatus = PAUSEING;
        mqtt_report_print_status(PAUSEING);
        drel_ota_set_flag(MQTT_FLAG_PRINTING, 0);
        resume_print_need = 0;
        box.pause_flag = PAUSE_FLAG_ING;
        SentFrames::clear();
    }
    void TearDown() override {
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        box.pause_flag = PAUSE_FLAG_NONE;
        // A pause's acknowledge thread sees the print gone and ends.
        EXPECT_TRUE(wait_until([] { return !pause_ack_thread_running(); }, 60000));
        drel_ota_set_flag(0, MQTT_FLAG_PRINTING);
        drel_ota_set_print_state(STATE_IDLE);
        UiFixture::TearDown();
    }
    // The board's pause command with mode 0: go on.
    static size_t resumes_sent() {
        size_t n = 0;
        for (const auto &f : SentFrames::of(CH_MCU, 0x72, 0x08))
            n += FrameView::at(f.data(), 0).u8(0) == 0;
        return n;
    }
    SentFrames sent_;
};

TEST_P(ResumeWhilePausing, TheLastCommandStandsOnceThePauseHasLanded) {
    const Case &c = GetParam();
    resume_from(c.resume);
    if (c.pause_after) pause_from(c.pause);
    // Nothing is sent before the board has carried out the pause.
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), PAUSEING);
    EXPECT_EQ(resumes_sent(), 0u);

    // The board reports the pause done; the print loop lands it.
    box.pause_flag = PAUSE_FLAG_PASUED;
    ZVQDLPPrint_PrintLoop();
    run_ms(20);
    if (c.pause_after) {
        EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), PAUSED);
        EXPECT_EQ(resumes_sent(), 0u);
        EXPECT_EQ(box.pause_flag.load(), PAUSE_FLAG_PASUED);
        return;
    }
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), RESUMING);
    EXPECT_EQ(resumes_sent(), 1u);
    EXPECT_EQ(box.pause_flag.load(), PAUSE_FLAG_NONE);
    // Carried out once: the loop's next passes send nothing more.
    ZVQDLPPrint_PrintLoop();
    EXPECT_EQ(resumes_sent(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    EverySource, ResumeWhilePausing,
    ::testing::Values(Case{"ResumeByTouch", Source::Touch, false, Source::Touch},
                      Case{"ResumeByLan", Source::Lan, false, Source::Lan},
                      Case{"ResumeByCloud", Source::Cloud, false, Source::Cloud},
                      Case{"ResumeThenPauseByTouch", Source::Lan, true, Source::Touch},
                      Case{"ResumeThenPauseByLan", Source::Cloud, true, Source::Lan},
                      Case{"ResumeThenPauseByCloud", Source::Touch, true, Source::Cloud}),
    CaseName());

// A resume kept while one print paused is not carried over to a later print's pause.
TEST_F(ResumeWhilePausing, AKeptResumeEndsWithItsPrint) {
    resume_from(Source::Lan);
    // The print is stopped before its pause lands; the next print pauses.
    zvq_dlp_print_force_status(STOP_HAND);
    G_EnumZVQDLPPrintPrintStatus = PRINTING;
    box.pause_flag = PAUSE_FLAG_NONE;
    ui_printing_pause_start();
    ASSERT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), PAUSEING);
    box.pause_flag = PAUSE_FLAG_PASUED;
    ZVQDLPPrint_PrintLoop();
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), PAUSED);
    EXPECT_EQ(resumes_sent(), 0u);
}
}  // namespace
