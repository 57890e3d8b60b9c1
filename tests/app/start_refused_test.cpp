// Every way a print starts, against every holder of the printer: the start is refused with its
// source's answer (the LAN's Ack 1, the cloud's 409, a box naming the holder on the screen, a
// logged refusal of the cloud's resume), the holder keeps the printer and its screen, and
// nothing of the refused start reaches the engine, the boards or the print's file and source.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

#include "app/cmdline.h"      // g_test_print_file
#include "app/main_timers.h"  // test_print_kickoff_cb
#include "base/dev_path.h"
#include "base/log.h"
#include "calibration/overpressure_notice.h"
#include "cloud/cloud_remote_print.h"
#include "core/config.h"
#include "files/file_list.h"
#include "files/print_handoff.h"
#include "machine/board/board_replies.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_job.h"
#include "machine/print/print_status.h"
#include "network/sdcp/sdcp_handlers.h"
#include "printing/first_print_wizard.h"
#include "printing/machine_boxes.h"
#include "printing/print_resume_offer.h"
#include "printing/sent_frames.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

namespace {
// What a refused start answers with.
enum class Answer { Ack1, Code409, Box, Logged };

struct Source {
    const char *name;
    Answer answer;
    // Asks for a print of /mnt/path/part.vxm; returns the LAN's Ack or the cloud's code (0 for
    // the screen's sources).
    std::function<int(lv_obj_t *scr)> start;
};

int lan_start() {
    auto answer = sdcp_handle_request(
        R"({"Id":"x","Data":{"Cmd":128,"RequestID":"rq","MainboardID":"","TimeStamp":1,)"
        R"("From":0,"Data":{"Filename":"/local/part.vxm"}}})",
        nullptr);
    if (!answer) return -1;
    cJSON *r = cJSON_Parse(answer->c_str());
    const cJSON *ack =
        cJSON_GetObjectItem(cJSON_GetObjectItem(cJSON_GetObjectItem(r, "Data"), "Data"), "Ack");
    int code = cJSON_IsNumber(ack) ? ack->valueint : -1;
    cJSON_Delete(r);
    return code;
}

int cloud_start() {
    ota_remote_print_params_t p{};
    snprintf(p.type, sizeof p.type, "local");
    snprintf(p.fileName, sizeof p.fileName, "part.vxm");
    p.sequence = 3;
    return cloud_remote_print_handle(nullptr, &p);
}

// A button on `scr` bound to `cb` with `data`, clicked.
void click_new(lv_obj_t *scr, lv_event_cb_t cb, void *data = nullptr) {
    lv_obj_t *b = lv_btn_create(scr);
    lv_obj_add_event_cb(b, cb, LV_EVENT_ALL, data);
    lv_event_send(b, LV_EVENT_CLICKED, nullptr);
}

usb_fileList g_row;

const Source kSources[] = {
    {"Lan", Answer::Ack1, [](lv_obj_t *) { return lan_start(); }},
    {"Cloud", Answer::Code409, [](lv_obj_t *) { return cloud_start(); }},
    {"FileScreen", Answer::Box,
     [](lv_obj_t *scr) {
         g_row = usb_fileList{};
         snprintf(g_row.filePath, sizeof g_row.filePath, "/mnt/path/part.vxm");
         snprintf(g_row.fileName, sizeof g_row.fileName, "part.vxm");
         click_new(scr, usb_event_print, &g_row);
         return 0;
     }},
    {"CommandLine", Answer::Box,
     [](lv_obj_t *) {
         snprintf(g_test_print_file, sizeof g_test_print_file, "part.vxm");
         g_temperature_reply_cnt = 1;
         test_print_kickoff_cb(lv_timer_create([](lv_timer_t *) {}, 100000, nullptr));
         return 0;
     }},
    {"FirstUseGuide", Answer::Box,
     [](lv_obj_t *scr) {
         click_new(scr, btn_print_start_Tremmix_event_handler);
         return 0;
     }},
    {"CloudResume", Answer::Logged,
     [](lv_obj_t *) {
         resume_print_need = 1;
         previous_print_resume_start_remote();
         return 0;
     }},
};

struct Case {
    const Source *source;
    hw_holder_t holder;
};

std::string case_name(const ::testing::TestParamInfo<Case> &info) {
    std::string holder = hw_holder_name(info.param.holder);
    std::string out = std::string(info.param.source->name) + "While";
    bool up = true;
    for (char c : holder) {
        if (!isalnum(static_cast<unsigned char>(c))) {
            up = true;
            continue;
        }
        out += up ? char(toupper(static_cast<unsigned char>(c))) : c;
        up = false;
    }
    return out;
}

std::vector<Case> all_cases() {
    std::vector<Case> out;
    for (const Source &s : kSources)
        for (int h = HW_PRINT; h < HW_HOLDER_COUNT; ++h) {
            // The offer's own resume is the one start it hands the printer to.
            if (std::string(s.name) == "CloudResume" && h == HW_RESUME_OFFER) continue;
            out.push_back({&s, hw_holder_t(h)});
        }
    return out;
}

// A set-up printer with a print file, the print's record holding another print's file and
// source, and a screen a refused start must leave in place.
class StartFixture : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        log_reset();
        Config.first_use = 0;
        lv_thread_register_main();
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        root_.write("/mnt/path/part.vxm", "x");
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        snprintf(printFilePath, sizeof printFilePath, "/mnt/path/theirs.vxm");
        g_print_type = 2;
        resume_print_need = 0;
        // The holder's own screen, which a refused start must leave in place.
        holder_screen_ = lv_obj_create(nullptr);
        lv_scr_load(holder_screen_);
    }
    void TearDown() override {
        resume_print_need = 0;
        g_temperature_reply_cnt = 0;
        g_test_print_file[0] = '\0';
        UiFixture::TearDown();
    }
    static std::string app_log() {
        std::ifstream in(dev_path("/tmp/logs/app.log"), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // What a refused start leaves: the print's record, screen, engine and boards untouched.
    void expect_nothing_started() {
        EXPECT_EQ(lv_scr_act(), holder_screen_) << "the screen shown was replaced";
        EXPECT_STREQ(printFilePath, "/mnt/path/theirs.vxm");
        EXPECT_EQ(g_print_type, 2);
        EXPECT_EQ(app_log().find("Print_start_event"), std::string::npos);
        EXPECT_TRUE(SentFrames::of(0, 0x72, 0x00).empty()) << "the print's handshake was sent";
        EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), IDLE);
    }
    SentFrames sent_;
    lv_obj_t *holder_screen_ = nullptr;
};

class StartRefused : public StartFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(StartRefused, TheHolderKeepsThePrinterAndNothingOfTheStartRuns) {
    const Source &src = *GetParam().source;
    const hw_holder_t holder = GetParam().holder;
    ASSERT_TRUE(hw_owner_take(holder, 0));
    SentFrames::clear();
    int answer = src.start(holder_screen_);
    run_ms(50);  // anything the start queued for the UI thread has run

    switch (src.answer) {
        case Answer::Ack1:
            EXPECT_EQ(answer, 1);
            break;
        case Answer::Code409:
            EXPECT_EQ(answer, 409);
            break;
        case Answer::Box:
            EXPECT_GE(message_box_find_by_info(hw_busy_text(holder).c_str()), 0)
                << "no box naming " << hw_holder_name(holder);
            break;
        case Answer::Logged:
            EXPECT_NE(app_log().find(std::string("refused: ") + hw_holder_name(holder)),
                      std::string::npos)
                << app_log();
            break;
    }
    EXPECT_TRUE(hw_owner_holds(holder));
    expect_nothing_started();
}

INSTANTIATE_TEST_SUITE_P(EverySourceAgainstEveryHolder, StartRefused,
                         ::testing::ValuesIn(all_cases()), case_name);

struct GuideCase {
    const char *name;
    const Source *source;
    int first_use;  // the guide's step on screen
};

class StartDuringTheGuide : public StartFixture, public ::testing::WithParamInterface<GuideCase> {};

// While the first-use guide is on screen the printer is being set up: the LAN and the cloud are
// answered busy as for any other refusal, nothing takes the printer and nothing of the start
// runs; the refusal names the reason in the log.
TEST_P(StartDuringTheGuide, IsRefusedBusyWhileThePrinterIsBeingSetUp) {
    const GuideCase &c = GetParam();
    Config.first_use = c.first_use;
    SentFrames::clear();
    int answer = c.source->start(holder_screen_);
    run_ms(50);
    EXPECT_EQ(answer, c.source->answer == Answer::Ack1 ? 1 : 409);
    EXPECT_EQ(hw_owner_holder(), HW_NONE);
    EXPECT_NE(app_log().find(std::string("[ print ] start from ") +
                             (c.source->answer == Answer::Ack1 ? "the LAN" : "the cloud") +
                             " refused: the printer is being set up"),
              std::string::npos)
        << app_log();
    expect_nothing_started();
}

INSTANTIATE_TEST_SUITE_P(Table, StartDuringTheGuide,
                         ::testing::Values(GuideCase{"LanAtTheLanguageStep", &kSources[0], 1},
                                           GuideCase{"LanAtTheLcdTestStep", &kSources[0], 2},
                                           GuideCase{"LanAtTheLevellingStep", &kSources[0], 3},
                                           GuideCase{"LanAtTheTestPrintStep", &kSources[0], 4},
                                           GuideCase{"CloudAtTheLanguageStep", &kSources[1], 1},
                                           GuideCase{"CloudAtTheLcdTestStep", &kSources[1], 2},
                                           GuideCase{"CloudAtTheLevellingStep", &kSources[1], 3},
                                           GuideCase{"CloudAtTheTestPrintStep", &kSources[1], 4}),
                         CaseName());

// ---- a box that asks the user to act on the printer ----

struct FaultBox {
    const char *name;
    void (*open)();
    const char *title, *info;  // phrase ids
};
const FaultBox kFaultBoxes[] = {
    {"MotorError", motor_error_box, "motor_error", "motor_error_info"},
    {"Overpressure", overpressure_error_msgbox, "overpressure", "overpressure_info"},
    {"PressureSensorError", [] { pressure_sensor_error_box(0); }, "pressure_sensor_error",
     "pressure_sensor_error_info"},
    {"MainboardError", mcu_error_box, "mcu_error", "mcu_error_info"},
    {"HeaterError", heater_error_box, "Heating_Error", "heater_error"},
};

struct FaultCase {
    const FaultBox *box;
    const Source *source;
};
void PrintTo(const FaultCase &c, std::ostream *os) {
    *os << c.box->name << " / " << c.source->name;
}

std::vector<FaultCase> fault_cases() {
    std::vector<FaultCase> out;
    for (const FaultBox &b : kFaultBoxes)
        for (const Source &s : kSources) out.push_back({&b, &s});
    return out;
}

class StartHeldByAFaultBox : public StartFixture, public ::testing::WithParamInterface<FaultCase> {
  protected:
    // A box other than the fault's own whose text names the fault's box.
    static bool a_box_names(const std::string &title, int fault_slot) {
        for (int i = 0; i < UI_MSGBOX_SLOTS; ++i) {
            const ui_msgbox_t &m = guider_ui.msgbox[i];
            if (i == fault_slot || !m.box_shade || !m.info) continue;
            if (std::string(lv_label_get_text(m.info)).find(title) != std::string::npos)
                return true;
        }
        return false;
    }
};

// Until the box is answered no start is taken, whatever its source: each is answered as for any
// other refusal, naming the box, and nothing of it runs. Answered, the printer takes a print.
TEST_P(StartHeldByAFaultBox, UntilItIsAnswered) {
    const FaultCase &c = GetParam();
    c.box->open();
    const int slot = message_box_find_by_info(lv_i18n_get_text(c.box->info));
    ASSERT_GE(slot, 0);
    const std::string title = lv_i18n_get_text(c.box->title);
    SentFrames::clear();
    int answer = c.source->start(holder_screen_);
    run_ms(50);
    switch (c.source->answer) {
        case Answer::Ack1:
            EXPECT_EQ(answer, 1);
            break;
        case Answer::Code409:
            EXPECT_EQ(answer, 409);
            break;
        case Answer::Box:
            EXPECT_TRUE(a_box_names(title, slot)) << "no box naming \"" << title << "\"";
            break;
        case Answer::Logged:
            EXPECT_NE(app_log().find("refused: the \"" + title + "\" box"), std::string::npos)
                << app_log();
            break;
    }
    EXPECT_EQ(hw_owner_holder(), HW_NONE);
    expect_nothing_started();
    EXPECT_EQ(message_box_find_by_info(lv_i18n_get_text(c.box->info)), slot)
        << "the fault's box went unanswered";

    lv_event_send(guider_ui.msgbox[slot].btn_left, LV_EVENT_CLICKED, nullptr);
    EXPECT_TRUE(print_start_accept("the test")) << "answered, the box still holds the starts";
}

INSTANTIATE_TEST_SUITE_P(EveryFaultBoxAgainstEverySource, StartHeldByAFaultBox,
                         ::testing::ValuesIn(fault_cases()),
                         [](const ::testing::TestParamInfo<FaultCase> &i) {
                             return std::string(i.param.box->name) + "Then" + i.param.source->name;
                         });
}  // namespace
