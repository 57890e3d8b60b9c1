// The context: creation and release, the option table (names, kinds, cut lengths), the flag
// word and the stop commands of the running transfers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/dev_path.h"
#include "cloud/ota/ota.h"
#include "cloud/ota/ota_internal.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {
// Drives a context through its named options and its transfer helpers, and checks what sticks.
// Each fixture test gets a fresh context from ota_init, which raises the callback before it
// returns; values then go in through the setters and come back through the getters, or are read
// from the context's own fields and flag word. The tests share the counter g_param_get, so it is
// zeroed before ota_init. Transfers live on the test's stack and the context reaches them between
// ota_xfer_begin and ota_xfer_end, so each one is ended before the context is released.
int g_param_get = 0;
// Counts the event only when it arrives with a zero user value and a non-null context, so a count
// of 1 vouches for both. The option set here must survive the rest of ota_init; the defaults test
// finds it in device_model afterwards.
int count_param_get(ota_ctx_t *ctx, uintptr_t user, EVENT_CODE_T e, intptr_t) {
    if (e == EVENT_PARAM_GET && user == 0 && ctx) {
        ++g_param_get;
        // The application sets its options inside this call.
        ota_opt_set(ctx, "device_model", "11");
    }
    return OTA_ACK_DONE;
}

class OtaCtx : public ::testing::Test {
  protected:
    // Built before SetUp and destroyed after TearDown, so the context spends its whole life under
    // the temporary root.
    TempRoot root;
    ota_ctx_t *ctx = nullptr;
    void SetUp() override {
        g_param_get = 0;
        ctx = ota_init("0000a1b2c3d4e5f6", "Q9X", "V1.0", nullptr, count_param_get);
        ASSERT_NE(ctx, nullptr);
    }
    // GoogleTest runs this even when the assertion in SetUp fails; ctx is then null, which
    // ota_exit accepts.
    void TearDown() override { ota_exit(ctx); }
    std::string text(const char *name) {
        // Larger than the 3000 characters the option test writes, so a shorter result was cut by
        // the option's own field and not by this buffer.
        char buf[4096];
        EXPECT_EQ(ota_opt_get_text(ctx, name, buf, sizeof buf), 0) << name;
        return buf;
    }
};

struct TextOption {
    const char *name;    // the row's name
    const char *option;  // the option's name
    size_t keeps;        // characters kept of a long text
    // False for options that are not read back by name here; for those the test checks just the
    // return codes of the setter.
    bool readable;
};

class OtaTextOption : public OtaCtx, public ::testing::WithParamInterface<TextOption> {};
}  // namespace

TEST_F(OtaCtx, InitRaisesParamGetOnceAndSetsTheDefaults) {
    EXPECT_EQ(g_param_get, 1);
    EXPECT_EQ(text("device_sn"), "0000a1b2c3d4e5f6");
    EXPECT_EQ(text("machineType"), "Q9X");
    EXPECT_EQ(text("version"), "V1.0");
    EXPECT_EQ(text("download_dir"), dev_path("/tmp"));
    EXPECT_EQ(ctx->qos, 1);
    // Read from the field because device_model is one of the options marked unreadable in the
    // table below.
    EXPECT_EQ(std::string(ctx->device_model), "11");
    EXPECT_EQ(text("get_url_head"),
              ota_setting_api_host() + "/mainboardVersionUpdate/getInfo.do7?");
    EXPECT_STREQ(ota_lib_version(), "1.1.9+1");
}

TEST(OtaInit, EachMissingTextRefusesTheContextWithoutAnEvent) {
    TempRoot root;
    g_param_get = 0;
    // One argument is null in each call, so each log line checked below can be matched to the
    // argument that was missing.
    EXPECT_EQ(ota_init("sn", "type", nullptr, nullptr, count_param_get), nullptr);
    EXPECT_EQ(ota_init("sn", nullptr, "v", nullptr, count_param_get), nullptr);
    EXPECT_EQ(ota_init(nullptr, "type", "v", nullptr, count_param_get), nullptr);
    EXPECT_EQ(g_param_get, 0);
    std::string log = root.read("/tmp/logs/app.log");
    EXPECT_NE(log.find("[ ota_init-ERR ] version needed, quit."), std::string::npos);
    EXPECT_NE(log.find("[ ota_init-ERR ] machineType needed, quit."), std::string::npos);
    EXPECT_NE(log.find("[ ota_init-ERR ] machineId needed, quit."), std::string::npos);
    ota_exit(nullptr);  // accepted
}

TEST_P(OtaTextOption, IsCutToItsFieldSizeMinusOne) {
    std::string long_text(3000, 'x');
    // A long text is cut, not refused: hardware_version returns 0 here and keeps 31 of the 3000
    // characters. The shorter text set next must replace it whole, with none of the old characters
    // left behind it.
    ASSERT_EQ(ota_opt_set(ctx, GetParam().option, long_text.c_str()), 0);
    if (GetParam().readable) {
        EXPECT_EQ(text(GetParam().option).size(), GetParam().keeps);
    }
    ASSERT_EQ(ota_opt_set(ctx, GetParam().option, "short"), 0);
    if (GetParam().readable) {
        EXPECT_EQ(text(GetParam().option), "short");
    }
    ASSERT_EQ(ota_opt_set(ctx, GetParam().option, nullptr), 0);  // leaves the field
    if (GetParam().readable) {
        EXPECT_EQ(text(GetParam().option), "short");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, OtaTextOption,
    ::testing::Values(TextOption{"FirmwareType", "firmwareType", 127, true},
                      TextOption{"Lan", "lan", 127, true},
                      TextOption{"MachineType", "machineType", 127, true},
                      TextOption{"Version", "version", 127, true},
                      TextOption{"NestedPath", "nestedPath", 127, true},
                      TextOption{"DownloadDir", "download_dir", 127, true},
                      TextOption{"GetUrlHead", "get_url_head", 255, true},
                      TextOption{"HardwareVersion", "hardware_version", 31, true},
                      TextOption{"DeviceSn", "device_sn", 31, true},
                      TextOption{"DeviceModel", "device_model", 31, false},
                      TextOption{"DeviceSupplierCode", "device_supplier_code", 15, false},
                      TextOption{"DispAreaWh", "disp_area_wh", 15, false},
                      TextOption{"LocalIp", "local_ip", 15, false},
                      TextOption{"PrinterName", "printer_name", 63, false},
                      TextOption{"MqttUsername", "mqtt_username", 63, true},
                      TextOption{"MqttPassword", "mqtt_password", 63, true},
                      TextOption{"MqttIp", "mqtt_ip", 255, true},
                      TextOption{"StreamUdid", "stream_udid", 255, true},
                      TextOption{"MqttPort", "mqtt_port", 16, true}),
    CaseName());

TEST_F(OtaCtx, IntegersAndSwitchesKeepTheirKind) {
    EXPECT_EQ(ota_opt_set_int(ctx, "lcd_used_time", 123), 0);
    EXPECT_EQ(ota_opt_get(ctx, "lcd_used_time"), 123);
    EXPECT_EQ(ota_opt_set_int(ctx, "status_light", 2), 0);
    EXPECT_EQ(ota_opt_get(ctx, "status_light"), 2);
    EXPECT_EQ(ota_opt_set_int(ctx, "heater", 45), 0);
    EXPECT_EQ(ota_opt_get(ctx, "heater"), 1);  // a switch stores 1
    EXPECT_EQ(ota_opt_set_int(ctx, "heater", 0), 0);
    EXPECT_EQ(ota_opt_get(ctx, "heater"), 0);
    // A name of the other kind or an unknown name is refused.
    EXPECT_EQ(ota_opt_set(ctx, "lcd_used_time", "5"), -1);
    EXPECT_EQ(ota_opt_set_int(ctx, "device_sn", 5), -1);
    EXPECT_EQ(ota_opt_set_int(ctx, "no_such_option", 1), -1);
    EXPECT_EQ(ota_opt_set(nullptr, "lan", "x"), -1);
}

TEST_F(OtaCtx, ReadsOfUnknownNamesAndWithoutContext) {
    // An unknown name reads as 0, the same as a known option whose value is 0, such as
    // mqtt_isconnect below. A null context is told apart by -1.
    EXPECT_EQ(ota_opt_get(ctx, "no_such_option"), 0);
    EXPECT_EQ(ota_opt_get(nullptr, "progress"), -1);
    EXPECT_EQ(ota_opt_get(ctx, "mqtt_isconnect"), 0);
    char buf[8];
    EXPECT_EQ(ota_opt_get_text(ctx, "lcd_used_time", buf, sizeof buf), -1);
    EXPECT_EQ(ota_opt_get_text(nullptr, "lan", buf, sizeof buf), -1);
    // The text read copies, cut to the caller's buffer.
    ASSERT_EQ(ota_opt_get_text(ctx, "device_sn", buf, sizeof buf), 0);
    // Seven characters and the terminator fill the 8-byte buffer; the cut still counts as success.
    EXPECT_STREQ(buf, "0000a1b");
    // The plain read hands out the field itself.
    EXPECT_STREQ(reinterpret_cast<const char *>(ota_opt_get(ctx, "version")), "V1.0");
}

TEST_F(OtaCtx, StopCommandsReachOnlyARunningTransfer) {
    // With no transfer running the command is accepted with 0 but sets no flag, so it cannot stop
    // a transfer that begins later.
    EXPECT_EQ(ota_opt_set_int(ctx, "download_stop", 1), 0);
    EXPECT_EQ(ota_opt_set_int(ctx, "upload_stop", 1), 0);
    EXPECT_EQ(ctx->flags.load() & (FLAGS_DOWNLOAD_STOP | FLAGS_UPLOAD_STOP), 0u);

    ota_transfer_t down, up;
    ota_xfer_begin(ctx, &down, ota_xfer_kind::download);
    ota_xfer_begin(ctx, &up, ota_xfer_kind::upload);
    EXPECT_EQ(ctx->flags.load() & (FLAGS_DOWNLOADING | FLAGS_UPLOADING),
              FLAGS_DOWNLOADING | FLAGS_UPLOADING);
    // The name of the command picks the kind: the upload's own stop mark and the context's flag
    // are set, while the download running beside it goes on.
    ota_opt_set_int(ctx, "upload_stop", 1);
    EXPECT_TRUE(up.stop.load());
    EXPECT_FALSE(down.stop.load());
    EXPECT_EQ(ctx->flags.load() & FLAGS_UPLOAD_STOP, FLAGS_UPLOAD_STOP);
    // Ending the upload clears its stop flag together with its running flag; otherwise the next
    // upload would begin with a stop pending.
    ota_xfer_end(ctx, &up, ota_xfer_kind::upload);
    EXPECT_EQ(ctx->flags.load() & (FLAGS_UPLOADING | FLAGS_UPLOAD_STOP), 0u);

    // A stop of an ended transfer does not wait for the next one.
    ota_transfer_t next;
    ota_xfer_begin(ctx, &next, ota_xfer_kind::upload);
    EXPECT_FALSE(next.stop.load());
    ota_xfer_end(ctx, &next, ota_xfer_kind::upload);
    ota_xfer_end(ctx, &down, ota_xfer_kind::download);
}

TEST_F(OtaCtx, ProgressFollowsTheRunningTransfer) {
    ota_transfer_t down;
    ota_xfer_begin(ctx, &down, ota_xfer_kind::download);
    ota_xfer_progress(ctx, &down, 37);
    EXPECT_EQ(ota_opt_get(ctx, "progress"), 37);
    ota_xfer_end(ctx, &down, ota_xfer_kind::download);
    EXPECT_EQ(ota_opt_get(ctx, "progress"), 37);  // the last value stays readable
}

TEST_F(OtaCtx, FlagsUpdateSetsThenClears) {
    // The third argument holds the bits to set, the fourth those to clear, and bits in neither are
    // kept. The first call leaves DEVINFO_QUERY and SERVING; the second adds BINDINFO_QUERY and
    // drops DEVINFO_QUERY, while SERVING stays. The exact comparison also shows that a new context
    // has no other flag set.
    flags_update(&ctx->lock, ctx, FLAGS_MQTT_DEVINFO_QUERY | FLAGS_MQTT_SERVING, 0);
    flags_update(&ctx->lock, ctx, FLAGS_MQTT_BINDINFO_QUERY, FLAGS_MQTT_DEVINFO_QUERY);
    EXPECT_EQ(ctx->flags.load(), FLAGS_MQTT_SERVING | FLAGS_MQTT_BINDINFO_QUERY);
    flags_update(&ctx->lock, ctx, FLAGS_STOP, FLAGS_STOP);  // set, then clear
    EXPECT_EQ(ctx->flags.load() & FLAGS_STOP, 0u);
}
