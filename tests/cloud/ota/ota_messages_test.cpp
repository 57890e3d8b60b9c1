// The message set: every builder byte for byte against its golden text, the wire names of the
// print states, and the inbound dispatcher's table (events raised, answers queued).
#include "cloud/ota/ota_messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cloud/ota/ota.h"
#include "cloud/ota/ota_internal.h"
#include "cloud_fixture.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {
// The builders take the time as an argument, so a fixed value makes the "ts" text in the golden
// strings repeatable.
constexpr long kTs = 1767225600;

// Takes ownership of a malloc'ed builder or ring text and frees it once copied. A null becomes
// "(null)", so a builder that fails shows up as a text mismatch instead of building a std::string
// from a null pointer.
std::string take(char *text) {
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

// Gives each test its own context, filled with known values and with no broker or cloud behind it.
// The builders are called directly, and whatever the dispatcher wants to send stays in the
// context's ack ring until queued() drains it.
class Messages : public ::testing::Test {
  protected:
    TempRoot root;
    event_log events;
    ota_ctx_t *ctx = nullptr;
    void SetUp() override {
        // Set before ota_init because record_event is handed over there and the setup already
        // raises an event.
        g_events = &events;
        ctx = ota_init(kSn, "Q9X", "V1.2.3", nullptr, record_event);
        ASSERT_NE(ctx, nullptr);
        // These values come back in the golden texts under other names: local_ip as "wifi",
        // disp_area_wh as "screenSize", film_used_time as "releaseFilmUsedTime". Changing one here
        // means changing the expected strings below.
        ota_opt_set(ctx, "device_model", "11");
        ota_opt_set(ctx, "hardware_version", "H2");
        ota_opt_set(ctx, "local_ip", "192.168.1.20");
        ota_opt_set(ctx, "disp_area_wh", "15104x6230");
        ota_opt_set(ctx, "printer_name", "Q9X-lab");
        ota_opt_set(ctx, "stream_udid", "UDID1");
        ota_opt_set_int(ctx, "lcd_used_time", 12);
        ota_opt_set_int(ctx, "lcd_life_time", 2160);
        ota_opt_set_int(ctx, "film_used_time", 345);
        ota_opt_set_int(ctx, "film_life_time", 50000);
        // The next two fields are written straight into the context, not through an option setter,
        // so the test holds the context's mutex itself until SetUp returns.
        std::lock_guard<std::mutex> lk(ctx->lock);
        ota_copy_text(ctx->device_supplier_code, sizeof ctx->device_supplier_code, "KWB299");
        ota_copy_text(ctx->client_id, sizeof ctx->client_id, "cid7");
        // The tests compare the whole event list, so what the setup raised has to go first.
        events.clear();  // EVENT_PARAM_GET
    }
    void TearDown() override {
        ota_exit(ctx);
        g_events = nullptr;
    }
    // Empties the ring, oldest message first, and passes ownership of each text to take(). A
    // second call returns just what was queued since the first, so callers keep the result in a
    // variable.
    std::vector<std::string> queued() {
        std::vector<std::string> out;
        while (char *m = paq_dequeue(&ctx->ack_ring)) out.push_back(take(m));
        return out;
    }
};
}  // namespace

TEST_F(Messages, DevInfoIsFormattedWithDataFirst) {
    // The comparison covers member order, tabs and types: the hour counters are JSON numbers,
    // while "ts" is a text. "softVersion" is the version given to ota_init, "uId" is client_id and
    // "supplierCode" is device_supplier_code.
    EXPECT_EQ(take(ota_build_devinfo(ctx, kTs)),
              "{\n"
              "\t\"data\":\t{\n"
              "\t\t\"model\":\t\"11\",\n"
              "\t\t\"hardVersion\":\t\"H2\",\n"
              "\t\t\"softVersion\":\t\"V1.2.3\",\n"
              "\t\t\"wifi\":\t\"192.168.1.20\",\n"
              "\t\t\"screenSize\":\t\"15104x6230\",\n"
              "\t\t\"lcdUsedTime\":\t12,\n"
              "\t\t\"lcdLifeTime\":\t2160,\n"
              "\t\t\"releaseFilmUsedTime\":\t345,\n"
              "\t\t\"releaseFilmLifeTime\":\t50000\n"
              "\t},\n"
              "\t\"kind\":\t\"devInfo\",\n"
              "\t\"sn\":\t\"0000a1b2c3d4e5f6\",\n"
              "\t\"uId\":\t\"cid7\",\n"
              "\t\"ts\":\t\"1767225600\",\n"
              "\t\"supplierCode\":\t\"KWB299\"\n"
              "}");
}

TEST_F(Messages, BindInfoQueryHasNoUserId) {
    // client_id is set to "cid7" in this context too, so the absence of "uId" comes from the
    // builder and not from an empty value. The supplier code appears twice, inside "data" and
    // beside it.
    EXPECT_EQ(take(ota_build_bindinfo(ctx, kTs)),
              "{\n"
              "\t\"data\":\t{\n"
              "\t\t\"supplierCode\":\t\"KWB299\"\n"
              "\t},\n"
              "\t\"kind\":\t\"bindInfo\",\n"
              "\t\"sn\":\t\"0000a1b2c3d4e5f6\",\n"
              "\t\"ts\":\t\"1767225600\",\n"
              "\t\"supplierCode\":\t\"KWB299\"\n"
              "}");
}

TEST_F(Messages, PrintInfoIsCompactWithTheStatusBlock) {
    // Integer options turn into JSON booleans here: 1 for chamber_light becomes "enable":true.
    // status_light holds a style as well, so 2 gives both "enable":true and "style":"rgb". The
    // platform position and the two warnings are left unset and are still written, as 0 and false.
    ota_opt_set_int(ctx, "chamber_light", 1);
    ota_opt_set_int(ctx, "status_light", 2);
    ota_opt_set_int(ctx, "heater", 1);
    ota_opt_set_int(ctx, "heater_temperature", 30);
    ota_opt_set_int(ctx, "residue_detection", 1);
    // Positional values, in this order: state, file, current and total layer number, current and
    // total time, start time, print id. The start time stays a number in the message, but the
    // print id is sent as a text.
    ota_print_info_t info{STATE_PRINT, "cube.vxm", 10, 200, 60, 3600, 1767225000, 1234567890};
    EXPECT_EQ(take(ota_build_printerinfo(ctx, &info, kTs)),
              "{\"kind\":\"printer\",\"supplierCode\":\"KWB299\",\"data\":{\"ac\":\"printInfo\","
              "\"state\":\"print\",\"exception\":\"0\",\"printData\":{\"file\":\"cube.vxm\","
              "\"name\":\"Q9X-lab\",\"progData\":{\"currentNum\":10,\"totalNum\":200,"
              "\"currentTime\":60,\"totalTime\":3600,\"startTime\":1767225000,"
              "\"printId\":\"1234567890\"}},\"mslaStatus\":{\"chamber_light\":{\"enable\":true},"
              "\"status_light\":{\"enable\":true,\"style\":\"rgb\"},\"heater\":{\"enable\":true,"
              "\"temperature\":30},\"platform\":{\"position\":0},\"residue_detection\":{\"enable\":"
              "true},\"print_risk_warning\":{\"enable\":false},\"temperature_warning\":{\"enable\":"
              "false}}},\"sn\":\"0000a1b2c3d4e5f6\",\"ts\":\"1767225600\",\"uId\":\"cid7\"}");
}

TEST_F(Messages, PrintInfoOfNoPrintAndTheStatusLightStyles) {
    // With no print, the null file name must come out as an empty text, and a print id of 0 as ""
    // and not as "0".
    ota_print_info_t idle{STATE_IDLE, nullptr, 0, 0, 0, 0, 0, 0};
    std::string off = take(ota_build_printerinfo(ctx, &idle, kTs));
    EXPECT_NE(off.find("\"state\":\"idle\""), std::string::npos);
    EXPECT_NE(off.find("\"file\":\"\""), std::string::npos);
    EXPECT_NE(off.find("\"printId\":\"\""), std::string::npos);
    // The closing brace straight after false is part of the check: a light that is off carries no
    // "style" member.
    EXPECT_NE(off.find("\"status_light\":{\"enable\":false}"), std::string::npos);
    // Together with the rgb case above, this covers the three values of the option: 0 is off, 1 is
    // white, 2 is rgb.
    ota_opt_set_int(ctx, "status_light", 1);
    EXPECT_NE(take(ota_build_printerinfo(ctx, &idle, kTs))
                  .find("\"status_light\":{\"enable\":true,\"style\":\"white\"}"),
              std::string::npos);
    // A state beyond the table must wrap round and not index past its end: STATE_MAX + 2 is
    // reported with the name of state 2, "pause".
    ota_print_info_t wrapped{STATE_MAX + 2, nullptr, 0, 0, 0, 0, 0, 0};
    EXPECT_NE(take(ota_build_printerinfo(ctx, &wrapped, kTs)).find("\"state\":\"pause\""),
              std::string::npos);
}

TEST_F(Messages, PrinterErrorAndTheAnswers) {
    const char *errs[] = {"highFailureDetect"};
    // The print id 3000000000 lies above 2147483647, the largest signed 32-bit value. Formatted as
    // signed 32 bits it would read -1294967296, so this pins the unsigned formatting.
    EXPECT_EQ(take(ota_build_printer_error(ctx, errs, 1, 3000000000u, kTs)),
              "{\"kind\":\"printer_error\",\"sn\":\"0000a1b2c3d4e5f6\",\"uId\":\"cid7\",\"ts\":"
              "\"1767225600\",\"supplierCode\":\"KWB299\",\"data\":{\"errors\":"
              "[\"highFailureDetect\"],\"printId\":\"3000000000\"}}");
    // The two answers order their "data" differently: here code, msg, sequence, and in the
    // remotePrint answer below msg, code, sequence. A shared helper for both would have to keep
    // that difference.
    EXPECT_EQ(take(ota_build_control_ack(ctx, 7, 200, "success", kTs)),
              "{\"kind\":\"control_ack\",\"data\":{\"code\":200,\"msg\":\"success\","
              "\"sequence\":7},\"sn\":\"0000a1b2c3d4e5f6\",\"uId\":\"cid7\",\"ts\":"
              "\"1767225600\",\"supplierCode\":\"KWB299\"}");
    // A sequence of -1 is written out like other numbers. It is the value the dispatcher answers
    // with when a request brought no sequence of its own.
    EXPECT_EQ(take(ota_build_remote_print_ack(ctx, -1, 409, "printer busy", kTs)),
              "{\"kind\":\"remotePrint\",\"data\":{\"msg\":\"printer busy\",\"code\":409,"
              "\"sequence\":-1},\"sn\":\"0000a1b2c3d4e5f6\",\"uId\":\"cid7\",\"ts\":"
              "\"1767225600\",\"supplierCode\":\"KWB299\"}");
}

TEST_F(Messages, FileListLeavesOutUnknownWeights) {
    // Zeroing both entries matters for the second one, whose printing time, layer count and
    // thumbnail URL are not set below but are still expected as 0, 0 and "".
    ota_file_info_t e[2] = {};
    snprintf(e[0].name, sizeof e[0].name, "a.vxm");
    e[0].estimated_printing_time = 600;
    // -1 means the weight is not known, and the builder then leaves the member out. Zero is a real
    // value and is written, as the second entry's layer_count shows. The first entry has one known
    // and one unknown weight, so each member is seen to be decided separately.
    e[0].filament_weight_total = -1;
    e[0].resin_weight_total = 12;
    e[0].layer_count = 100;
    snprintf(e[0].thumbnail_url, sizeof e[0].thumbnail_url, "https://s3/x.png");
    snprintf(e[1].name, sizeof e[1].name, "b.vxm");
    e[1].filament_weight_total = -1;
    e[1].resin_weight_total = -1;
    // The page, the items per page and the path go back beside the list, so the golden text holds
    // both the entries and the paging values.
    EXPECT_EQ(take(ota_build_file_list(ctx, 1, 10, "/local", 2, e, 2, kTs)),
              "{\"kind\":\"fileList\",\"data\":{\"list\":[{\"name\":\"a.vxm\","
              "\"estimated_printing_time\":600,\"resin_weight_total\":12,\"layer_count\":100,"
              "\"thumbnail_url\":\"https://s3/x.png\"},{\"name\":\"b.vxm\","
              "\"estimated_printing_time\":0,\"layer_count\":0,\"thumbnail_url\":\"\"}],"
              "\"page\":1,\"itemsPerPage\":10,\"totalItems\":2,\"path\":\"/local\"},"
              "\"sn\":\"0000a1b2c3d4e5f6\",\"uId\":\"cid7\",\"ts\":\"1767225600\","
              "\"supplierCode\":\"KWB299\"}");
}

TEST_F(Messages, LiveInfoSpellsUidLowerCaseAndUnbindIsFormatted) {
    // Two details differ from the other messages and are easy to "tidy" by mistake: the key is
    // "uid", not "uId", and "code" is the text "200", where control_ack sends the number 200. The
    // "udid" is the stream_udid option.
    EXPECT_EQ(take(ota_build_live_info(ctx, "4321", kTs)),
              "{\n"
              "\t\"kind\":\t\"liveInfo\",\n"
              "\t\"data\":\t{\n"
              "\t\t\"msg\":\t\"success\",\n"
              "\t\t\"code\":\t\"200\",\n"
              "\t\t\"pinCode\":\t\"4321\",\n"
              "\t\t\"udid\":\t\"UDID1\"\n"
              "\t},\n"
              "\t\"sn\":\t\"0000a1b2c3d4e5f6\",\n"
              "\t\"uid\":\t\"cid7\",\n"
              "\t\"ts\":\t\"1767225600\",\n"
              "\t\"supplierCode\":\t\"KWB299\"\n"
              "}");
    // Like the bind query, this message has no user id. Its "supplierCode" stands before "data",
    // not at the end, so the two builders are not interchangeable.
    EXPECT_EQ(take(ota_build_unbind(ctx, kTs)),
              "{\n"
              "\t\"kind\":\t\"unbind\",\n"
              "\t\"supplierCode\":\t\"KWB299\",\n"
              "\t\"data\":\t{\n"
              "\t\t\"supplierCode\":\t\"KWB299\"\n"
              "\t},\n"
              "\t\"sn\":\t\"0000a1b2c3d4e5f6\",\n"
              "\t\"ts\":\t\"1767225600\"\n"
              "}");
}

TEST_F(Messages, BindQrCodeIsCutToTheBuffer) {
    // Large enough for the whole text, which gives the uncut reference for the small buffer below.
    char buf[256];
    ASSERT_EQ(mqtt_get_bind_qrcode(ctx, buf, sizeof buf), 0);
    EXPECT_STREQ(buf,
                 "{\n\t\"kind\":\t\"bind\",\n\t\"data\":\t{\n\t\t\"sn\":\t\"0000a1b2c3d4e5f6\",\n"
                 "\t\t\"supplierCode\":\t\"KWB299\"\n\t}\n}");
    // Eight bytes leave room for seven characters and the terminator: brace, newline, tab, quote,
    // k, i, n. The call still returns 0, so the return value does not tell a cut text from a whole
    // one and the caller must bring enough room.
    char small[8];
    ASSERT_EQ(mqtt_get_bind_qrcode(ctx, small, sizeof small), 0);
    EXPECT_STREQ(small, "{\n\t\"kin");
    // A missing buffer is an error even though the size given with it is not zero.
    EXPECT_EQ(mqtt_get_bind_qrcode(ctx, nullptr, 8), -1);
}

TEST(StateNames, WireNamesAndTheirWrap) {
    // The wire text does not follow the spelling of the enumerator, and the names do not share one
    // style of capitals, so they cannot be derived from the identifiers.
    EXPECT_STREQ(state_str[STATE_PAUSEING], "pausing");
    EXPECT_STREQ(state_str[STATE_PRINT_INTERRUPTED_DETECT], "PrintInterruptedDetect");
    // The wire name wraps for a number past the table: 19 comes back to "idle", and 25, six
    // further on, gives "error".
    EXPECT_STREQ(ota_state_wire_name(19), "idle");
    EXPECT_STREQ(ota_state_wire_name(25), "error");
    // The log name does not wrap. The same 19 that goes out as "idle" is logged as "?", so a stray
    // state stays visible in the log.
    EXPECT_STREQ(ota_state_log_name(19), "?");
}

// ---- inbound ----

namespace {
// One row of the dispatcher's table: a payload and everything it should cause. The name becomes
// part of the test's name, so it must be unique in the suite and hold just letters, digits or
// underscores.
struct Inbound {
    const char *name;
    const char *payload;
    std::vector<EVENT_CODE_T> events;
    // Compared when the row expects an event; in rows without events the 0 is a filler.
    intptr_t word;       // the last event's word
    const char *answer;  // a queued answer's "data", "" for none
};

class Dispatch : public Messages, public ::testing::WithParamInterface<Inbound> {};

// Cuts the "data" object out of an answer, braces included. The marker is 7 characters long, so
// the object starts at p + 7, and with its closing brace at q the length is q - p - 6. For
// "data":{"a":1} at p = 0 the brace is at 13, giving 7 characters. It stops at the first closing
// brace, so it works for flat objects, as the two kinds of answer here are. A message without
// "data" is returned whole, which makes the failed comparison readable.
std::string data_of(const std::string &msg) {
    size_t p = msg.find("\"data\":");
    return p == std::string::npos ? msg : msg.substr(p + 7, msg.find('}', p) - p - 6);
}
}  // namespace

TEST_P(Dispatch, RaisesItsEventsAndQueuesItsAnswer) {
    const Inbound &in = GetParam();
    // The events are read right after this call with no waiting, so the dispatcher has to run the
    // callback before it returns.
    ota_dispatch(ctx, in.payload);
    // The full list is compared, so an extra event, a missing one or a changed order fails the
    // row.
    EXPECT_EQ(events.copy(), in.events);
    if (!in.events.empty()) {
        // The words are read straight from the log's member, so the test takes the log's mutex
        // itself.
        std::lock_guard<std::mutex> lk(events.m);
        EXPECT_EQ(events.words.back(), in.word);
    }
    auto answers = queued();
    if (in.answer[0]) {
        // A fatal check, because the next line indexes the first answer.
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(data_of(answers[0]), in.answer);
    } else {
        // The streamed answers[0] is evaluated when the check fails, and then the list is not
        // empty.
        EXPECT_TRUE(answers.empty()) << answers[0];
    }
}

// Wraps a control object in its printer message by joining adjacent string literals, so the body
// must itself be a literal. The commas of the JSON lie inside the quotes and do not split the
// macro argument.
#define CTL(body) "{\"kind\":\"printer\",\"data\":{\"ac\":\"control\",\"control\":" body "}}"
// Unknown kinds, unknown "ac" values and texts that are not JSON objects are dropped without an
// answer, while a malformed control is answered with 400, because the app waits on its sequence;
// without one the answer carries -1. A bind for another serial raises nothing. For bindInfo the
// word is 1 when a user is bound and 0 for uid "0" or none. The heater takes its temperature as
// [45] or as a bare 40. A move packs both parameters into one word: [5,300] gives 5 * 1000 + 300 =
// 5300.
INSTANTIATE_TEST_SUITE_P(
    Table, Dispatch,
    ::testing::Values(
        Inbound{"BindForThisSerial",
                "{\"kind\":\"bind\",\"data\":{\"msg\":\"success\",\"sn\":\"0000a1b2c3d4e5f6\","
                "\"user\":\"ann\"}}",
                {EVENT_BIND_SUCCESS},
                0,
                ""},
        Inbound{"BindForAnotherSerial",
                "{\"kind\":\"bind\",\"data\":{\"msg\":\"success\",\"sn\":\"0000ffffffffffff\","
                "\"user\":\"eve\"}}",
                {},
                0,
                ""},
        Inbound{"BindAlready",
                "{\"kind\":\"bind\",\"data\":{\"msg\":\"alreadyBind\"}}",
                {EVENT_BIND_ALREADY},
                0,
                ""},
        Inbound{
            "Unbind200", "{\"kind\":\"unbind\",\"data\":{\"code\":200}}", {EVENT_UNBIND}, 0, ""},
        Inbound{"UnbindOtherCode", "{\"kind\":\"unbind\",\"data\":{\"code\":500}}", {}, 0, ""},
        Inbound{"BindInfoBound",
                "{\"kind\":\"bindInfo\",\"data\":{\"uid\":\"42\",\"sn\":\"0000a1b2c3d4e5f6\","
                "\"user\":\"ann\"}}",
                {EVENT_BINDINFO_GET},
                1,
                ""},
        Inbound{"BindInfoUidZero",
                "{\"kind\":\"bindInfo\",\"data\":{\"uid\":\"0\",\"user\":\"x\"}}",
                {EVENT_BINDINFO_GET},
                0,
                ""},
        Inbound{"BindInfoWithoutUid",
                "{\"kind\":\"bindInfo\",\"data\":{}}",
                {EVENT_BINDINFO_GET},
                0,
                ""},
        Inbound{"BindInfoWithoutData", "{\"kind\":\"bindInfo\"}", {}, 0, ""},
        Inbound{"PrinterStop",
                "{\"kind\":\"printer\",\"data\":{\"ac\":\"stop\"}}",
                {EVENT_PRINT_STOP},
                0,
                ""},
        Inbound{"PrinterPhotoWithUrl",
                "{\"kind\":\"printer\",\"data\":{\"ac\":\"photo\",\"url\":\"https://x/y\"}}",
                {EVENT_TAKE_PHOTO_V2},
                0,
                ""},
        Inbound{"PrinterPhotoWithoutUrl",
                "{\"kind\":\"printer\",\"data\":{\"ac\":\"photo\"}}",
                {},
                0,
                ""},
        Inbound{"PrinterAcNotText", "{\"kind\":\"printer\",\"data\":{\"ac\":5}}", {}, 0, ""},
        Inbound{
            "PrinterUnknownAc", "{\"kind\":\"printer\",\"data\":{\"ac\":\"dance\"}}", {}, 0, ""},
        Inbound{"HeaterTemperature",
                CTL("{\"target\":\"heater\",\"action\":\"temperature\",\"parms\":[45],"
                    "\"sequence\":3}"),
                {EVENT_CONTROL_HEATER_TEMPERATURE},
                45,
                "{\"code\":200,\"msg\":\"success\",\"sequence\":3}"},
        Inbound{"HeaterTemperatureAsNumber",
                CTL("{\"target\":\"heater\",\"action\":\"temperature\",\"parms\":40}"),
                {EVENT_CONTROL_HEATER_TEMPERATURE},
                40,
                "{\"code\":200,\"msg\":\"success\",\"sequence\":-1}"},
        Inbound{"StatusLightBlue",
                CTL("{\"target\":\"status_light\",\"action\":\"enable\",\"parms\":[\"blue\"],"
                    "\"sequence\":4}"),
                {},
                0,
                "{\"code\":400,\"msg\":\"unsupported target/action\",\"sequence\":4}"},
        Inbound{"StatusLightRgb",
                CTL("{\"target\":\"status_light\",\"action\":\"enable\",\"parms\":[\"rgb\"]}"),
                {EVENT_CONTROL_STATUS_LIGHT_RGB},
                0,
                "{\"code\":200,\"msg\":\"success\",\"sequence\":-1}"},
        Inbound{"MoveWithOneParameter",
                CTL("{\"target\":\"platform\",\"action\":\"move\",\"parms\":[5],\"sequence\":9}"),
                {},
                0,
                "{\"code\":400,\"msg\":\"unsupported target/action\",\"sequence\":9}"},
        Inbound{"MoveWithTwoParameters",
                CTL("{\"target\":\"platform\",\"action\":\"move\",\"parms\":[5,300]}"),
                {EVENT_CONTROL_STATUS_PLATFORM_MOVE},
                5300,
                "{\"code\":200,\"msg\":\"success\",\"sequence\":-1}"},
        Inbound{"ControlWithoutAction",
                CTL("{\"target\":\"heater\",\"sequence\":2}"),
                {},
                0,
                "{\"code\":400,\"msg\":\"invalid parameter\",\"sequence\":2}"},
        Inbound{"ControlNotAnObject",
                "{\"kind\":\"printer\",\"data\":{\"ac\":\"control\",\"control\":7}}",
                {},
                0,
                "{\"code\":400,\"msg\":\"invalid parameter\",\"sequence\":-1}"},
        Inbound{"RemotePrintWithoutFile",
                "{\"kind\":\"remotePrint\",\"data\":{\"sequence\":5,\"fileName\":\"\"}}",
                {},
                0,
                "{\"msg\":\"missing fileName\",\"code\":400,\"sequence\":5}"},
        Inbound{"RemotePrint",
                "{\"kind\":\"remotePrint\",\"data\":{\"fileName\":\"a.vxm\",\"type\":\"local\"}}",
                {EVENT_REMOTE_PRINT},
                0,
                ""},
        Inbound{"FileListWithoutItemsPerPage",
                "{\"kind\":\"fileList\",\"data\":{\"page\":2}}",
                {EVENT_FILE_LIST_QUERY},
                0,
                ""},
        Inbound{
            "Thumbnail", "{\"kind\":\"thumbnail\",\"data\":{}}", {EVENT_THUMBNAIL_UPLOAD}, 0, ""},
        Inbound{"UnknownKind", "{\"kind\":\"weather\",\"data\":{}}", {}, 0, ""},
        Inbound{"KindNotText", "{\"kind\":1}", {}, 0, ""},
        Inbound{"NotJson", "not json at all", {}, 0, ""},
        Inbound{"JsonArray", "[1,2,3]", {}, 0, ""}),
    CaseName());

TEST_F(Messages, BindCopiesTheUserOnlyForThisSerial) {
    // The rejected messages come before the accepted one, because a user name once stored stays in
    // the context and would hide a wrong copy.
    ota_dispatch(ctx,
                 "{\"kind\":\"bind\",\"data\":{\"msg\":\"success\",\"sn\":\"0000ffffffffffff\","
                 "\"user\":\"eve\"}}");
    char user[64];
    ota_opt_get_text(ctx, "mqtt_user", user, sizeof user);
    EXPECT_STREQ(user, "");
    // Here the serial is the right one, but uid "0" says that nobody is bound, so the name that
    // comes along must not be stored.
    ota_dispatch(ctx,
                 "{\"kind\":\"bindInfo\",\"data\":{\"uid\":\"0\",\"user\":\"mallory\","
                 "\"sn\":\"0000a1b2c3d4e5f6\"}}");
    ota_opt_get_text(ctx, "mqtt_user", user, sizeof user);
    EXPECT_STREQ(user, "");
    // Serial and message both fit now, which shows that the empty results above come from the
    // checks and not from a user field that is never written.
    ota_dispatch(ctx,
                 "{\"kind\":\"bind\",\"data\":{\"msg\":\"success\",\"sn\":\"0000a1b2c3d4e5f6\","
                 "\"user\":\"ann\"}}");
    ota_opt_get_text(ctx, "mqtt_user", user, sizeof user);
    EXPECT_STREQ(user, "ann");
}

TEST_F(Messages, RequestsThatSetFlagsAndCounters) {
    // A state request just leaves a flag for a later report. It raises no event, as the list at
    // the end of this test confirms.
    ota_dispatch(ctx, "{\"kind\":\"printer\",\"data\":{\"ac\":\"state\"}}");
    EXPECT_TRUE(ctx->flags.load() & FLAGS_MQTT_PRINTERINFO_QUERY);
    ota_dispatch(ctx, "{\"kind\":\"printer\",\"data\":{\"ac\":\"resetLCD\"}}");
    // SetUp put 12 here, so 0 proves the reset. The flag checked next asks for a new devInfo, the
    // message that carries this counter.
    EXPECT_EQ(ota_opt_get(ctx, "lcd_used_time"), 0);
    EXPECT_TRUE(ctx->flags.load() & FLAGS_MQTT_DEVINFO_QUERY);
    ota_dispatch(ctx,
                 "{\"kind\":\"printer\",\"data\":{\"ac\":\"live\",\"udid\":\"U9\","
                 "\"region\":\"eu\"}}");
    char buf[64];
    ota_opt_get_text(ctx, "stream_region", buf, sizeof buf);
    EXPECT_STREQ(buf, "eu");
    // Three requests, two events: the reset and the live start, in the order they were sent.
    EXPECT_EQ(events.copy(), (std::vector<EVENT_CODE_T>{EVENT_RESET_LCD, EVENT_LIVE_START}));
}

namespace {
// Copies of the last records handed to the callback, kept so that a test can read them after
// ota_dispatch has returned. They outlive a single test, so a test that expects empty fields
// resets them first.
ota_remote_print_params_t g_print;
ota_file_list_query_t g_query;
// The data word is a pointer to a record for these two events, but can be a plain number for
// others, such as 45 for a heater temperature. The event must therefore be tested before the cast.
// The struct is copied whole, so nothing of an earlier request remains in it.
int keep_records(ota_ctx_t *, uintptr_t, EVENT_CODE_T e, intptr_t data) {
    if (e == EVENT_REMOTE_PRINT) g_print = *reinterpret_cast<ota_remote_print_params_t *>(data);
    if (e == EVENT_FILE_LIST_QUERY) g_query = *reinterpret_cast<ota_file_list_query_t *>(data);
    return OTA_ACK_DONE;
}
}  // namespace

// A control the handler refused is answered with the handler's reason: the codes the app knows
// (400, 409), the text saying why.
struct RefusalRow {
    const char *name;
    int result;          // what the handler returned
    const char *answer;  // the answer's "data"
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing row would be printed as raw bytes.
void PrintTo(const RefusalRow &r, std::ostream *os) {
    *os << r.name;
}

namespace {
// Set by the test before it dispatches, since a callback of this signature has no other way to
// learn the row's result.
int g_result = OTA_ACK_DONE;
// Records the event as usual, then drops the recorder's own return value in favour of the one the
// row asks for.
int answer_with_result(ota_ctx_t *c, uintptr_t user, EVENT_CODE_T e, intptr_t data) {
    record_event(c, user, e, data);
    return g_result;
}
}  // namespace

class ControlAnswers : public Messages, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(ControlAnswers, SayWhatTheHandlerDid) {
    const RefusalRow &r = GetParam();
    // Replaces the callback given to ota_init. Nothing restores it, because the context ends with
    // the test.
    ctx->callback = answer_with_result;
    g_result = r.result;
    // One control with parameters and one without go through the same handler result, so the
    // mapping is seen not to depend on the target or on the parameters.
    ota_dispatch(ctx, CTL("{\"target\":\"platform\",\"action\":\"move\",\"parms\":[400,300],"
                          "\"sequence\":6}"));
    ota_dispatch(ctx, CTL("{\"target\":\"heater\",\"action\":\"enable\",\"sequence\":7}"));
    auto answers = queued();
    ASSERT_EQ(answers.size(), 2u);
    const std::string answer = r.answer;
    // The rows hold the answer without its end. The sequence and closing brace are added here
    // because they differ between the two requests: the first must be answered as 6 and the second
    // as 7, in that order.
    EXPECT_EQ(data_of(answers[0]), answer + ",\"sequence\":6}");
    EXPECT_EQ(data_of(answers[1]), answer + ",\"sequence\":7}");
}

// A busy printer is the one refusal with code 409. The others share 400, so the text is what tells
// them apart and has to stay distinct.
INSTANTIATE_TEST_SUITE_P(
    Results, ControlAnswers,
    ::testing::Values(RefusalRow{"Done", OTA_ACK_DONE, "{\"code\":200,\"msg\":\"success\""},
                      RefusalRow{"Busy", OTA_ACK_BUSY, "{\"code\":409,\"msg\":\"printer busy\""},
                      RefusalRow{"Unsupported", OTA_ACK_UNSUPPORTED,
                                 "{\"code\":400,\"msg\":\"unsupported target/action\""},
                      RefusalRow{"BeyondTheTravel", OTA_ACK_BEYOND_TRAVEL,
                                 "{\"code\":400,\"msg\":\"move beyond the platform travel\""},
                      RefusalRow{"BoardCommandNotSent", OTA_ACK_NOT_SENT,
                                 "{\"code\":400,\"msg\":\"board command not sent\""},
                      RefusalRow{"HeaterBoardSilent", OTA_ACK_NO_HEATER,
                                 "{\"code\":400,\"msg\":\"heater board not answering\""}),
    CaseName());

// A U+0000 inside a name of the JSON (escaped or a raw byte) must not cut the name short: the
// record carries the whole name, with the mark the checks of names refuse.
struct NulCase {
    const char *name;
    // A std::string and not a C string, because one payload holds a real zero byte and would end
    // there.
    std::string payload;
    // Both records are checked in each case, so the one the payload does not touch is expected to
    // be empty.
    std::string file_name, path;
};

void PrintTo(const NulCase &c, std::ostream *os) {
    *os << c.name;
}

class MessagesNul : public Messages, public ::testing::WithParamInterface<NulCase> {};

TEST_P(MessagesNul, TheRecordKeepsTheWholeNameWithItsMark) {
    const NulCase &c = GetParam();
    ctx->callback = keep_records;
    // Both records are cleared because an earlier case leaves its values in them. A request that
    // raised no event could otherwise pass on old data.
    g_print = ota_remote_print_params_t{};
    g_query = ota_file_list_query_t{};
    // The std::string is passed as it is; c_str() would lose the length and with it everything
    // after the zero byte.
    ota_dispatch(ctx, c.payload);
    // Reading the field as a C string is what exposes a cut: a zero byte kept in the name would
    // end it at "part.vxm".
    EXPECT_EQ(std::string(g_print.fileName), c.file_name);
    EXPECT_EQ(std::string(g_query.path), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessagesNul,
    ::testing::Values(
        NulCase{
            "EscapedInAFileName",
            R"({"kind":"remotePrint","data":{"type":"local","fileName":"part.vxm\u0000../../etc/passwd"}})",
            "part.vxm\x1a../../etc/passwd", ""},
        NulCase{"RawByteInAFileName",
                std::string(R"({"kind":"remotePrint","data":{"type":"local","fileName":"a.vxm)") +
                    '\0' + R"(b"}})",
                "a.vxm\x1a"
                "b",
                ""},
        NulCase{"EscapedInAListPath",
                R"({"kind":"fileList","data":{"page":0,"path":"models\u0000x"}})", "",
                "models\x1ax"}),
    CaseName());

TEST_F(Messages, RequestRecordsCarryTheirMembers) {
    ctx->callback = keep_records;
    // The key is spelled "residuceDetection" in the message and fills residue_detection in the
    // record. Changing the spelling on one side alone would lose the option.
    ota_dispatch(ctx,
                 "{\"kind\":\"remotePrint\",\"data\":{\"sequence\":8,\"type\":\"local\","
                 "\"fileName\":\"cube.vxm\",\"params\":{\"timelapse\":true,\"residuceDetection\":"
                 "true,\"preheat\":1,\"resinStirring\":\"true\"}}}");
    EXPECT_STREQ(g_print.fileName, "cube.vxm");
    EXPECT_EQ(g_print.sequence, 8);
    EXPECT_EQ(g_print.timelapse, 1);
    EXPECT_EQ(g_print.residue_detection, 1);
    EXPECT_EQ(g_print.preheat, 0);         // only JSON true counts
    EXPECT_EQ(g_print.resin_stirring, 0);  // a text is not true
    // The form keys with hyphens, such as "x-amz-date", land in fields spelled with underscores.
    // The missing itemsPerPage has to read as 0, so the handler can see that the request gave
    // none.
    ota_dispatch(ctx,
                 "{\"kind\":\"fileList\",\"data\":{\"page\":1,\"path\":\"/local\","
                 "\"upload_thumbnails_policy\":{\"postURL\":\"https://s3.example/b\","
                 "\"formData\":{\"key\":\"k/1.png\",\"policy\":\"cG9s\",\"x-amz-signature\":"
                 "\"sig\",\"x-amz-date\":\"20260101T000000Z\"}}}}");
    EXPECT_EQ(g_query.page, 1);
    EXPECT_EQ(g_query.itemsPerPage, 0);
    EXPECT_STREQ(g_query.policy.postURL, "https://s3.example/b");
    EXPECT_STREQ(g_query.policy.x_amz_signature, "sig");
    EXPECT_STREQ(g_query.policy.x_amz_date, "20260101T000000Z");
    // "cG9s" is the policy text of the request above and serves as a marker: the log may tell of
    // the request but must not contain the upload policy.
    EXPECT_EQ(root.read("/tmp/logs/app.log").find("cG9s"), std::string::npos);
}

// A member that does not fit its field is never cut: the cut could name another file, folder,
// URL or object. A print name is answered as an unknown file, a listing's path is marked as a
// U+0000 is (the listing refuses it whole), a thumbnail policy is dropped.
struct LongCase {
    const char *name;
    std::string payload;
    std::vector<EVENT_CODE_T> events;
    const char *answer;  // the queued answer's "data", "" for none
    std::string path;    // the listing record's path
    // An empty text means that the policy was dropped, and the test then expects an empty key as
    // well.
    const char *post_url;
};

void PrintTo(const LongCase &c, std::ostream *os) {
    *os << c.name;
}

class MessagesLong : public Messages, public ::testing::WithParamInterface<LongCase> {};

namespace {
// Keeps the record for the field checks and logs the event for the list comparison. The dispatcher
// gets record_event's result.
int record_and_keep(ota_ctx_t *c, uintptr_t user, EVENT_CODE_T e, intptr_t data) {
    keep_records(c, user, e, data);
    return record_event(c, user, e, data);
}

// 10 characters of folder, 241 letters and 4 of extension make 255, the longest name the field
// takes with its terminator. The failing row appends "2.vxm" to it, so a plain cut would give
// exactly this name, which is another file.
const std::string kPrintName = "/mnt/path/" + std::string(241, 'a') + ".vxm";  // 255
// 1 + 254 + 1 = 256 characters, one too many. Cut to 255 it would be "m" and slashes, which is the
// folder "m" and not the one asked for.
const std::string kSlashes = "m" + std::string(254, '/') + "b";  // cut: "m" and its slashes
// 19 characters of prefix and 240 letters make 259; the rows add "/x" for 261.
const std::string kLongUrl = "https://s3.example/" + std::string(240, 'u');

// Builds a listing request around three texts. In the raw strings the quote just before the
// closing parenthesis belongs to the JSON. The texts are inserted without escaping, so they must
// not contain quotes or backslashes.
std::string list_with(const std::string &path, const std::string &url, const std::string &key) {
    return R"({"kind":"fileList","data":{"page":0,"path":")" + path +
           R"(","upload_thumbnails_policy":{"postURL":")" + url + R"(","formData":{"key":")" + key +
           R"(","policy":"cG9s"}}}})";
}
}  // namespace

TEST_P(MessagesLong, IsRefusedNeverCut) {
    const LongCase &c = GetParam();
    ctx->callback = record_and_keep;
    // The print rows expect an empty listing record, which holds only if nothing is left from an
    // earlier row.
    g_print = ota_remote_print_params_t{};
    g_query = ota_file_list_query_t{};
    ota_dispatch(ctx, c.payload);
    EXPECT_EQ(events.copy(), c.events);
    auto answers = queued();
    if (c.answer[0]) {
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(data_of(answers[0]), c.answer);
    } else {
        EXPECT_TRUE(answers.empty()) << answers[0];
    }
    EXPECT_EQ(std::string(g_query.path), c.path);
    EXPECT_STREQ(g_query.policy.postURL, c.post_url);
    // A policy is dropped as a whole. If the URL is too long the key must go too, and if the key
    // is too long the URL goes, although it would have fitted.
    if (c.post_url[0] == '\0') {
        EXPECT_STREQ(g_query.policy.key, "");
    }
}

// An overlong print name raises no event and is answered with 404. An overlong listing path still
// reaches the handler: 255 characters are kept and the last becomes the mark, so "m", 253 slashes
// and \x1a are expected, while the policy stays. An overlong policy empties just the policy and
// the listing goes on. For a thumbnail request it suppresses the event, unlike a request with no
// policy at all, which the table above shows raising it.
INSTANTIATE_TEST_SUITE_P(
    Messages, MessagesLong,
    ::testing::Values(
        LongCase{"PrintNameFillingItsField",
                 R"({"kind":"remotePrint","data":{"sequence":6,"type":"local","fileName":")" +
                     kPrintName + R"("}})",
                 {EVENT_REMOTE_PRINT},
                 "",
                 "",
                 ""},
        LongCase{"PrintNameOverItsField",
                 R"({"kind":"remotePrint","data":{"sequence":6,"type":"local","fileName":")" +
                     kPrintName + R"(2.vxm"}})",
                 {},
                 "{\"msg\":\"file not found\",\"code\":404,\"sequence\":6}",
                 "",
                 ""},
        LongCase{"ListPathOverItsField",
                 list_with(kSlashes, "https://s3.example/b", "k/"),
                 {EVENT_FILE_LIST_QUERY},
                 "",
                 "m" + std::string(253, '/') + "\x1a",
                 "https://s3.example/b"},
        LongCase{"ListPolicyUrlOverItsField",
                 list_with("models", kLongUrl + "/x", "k/"),
                 {EVENT_FILE_LIST_QUERY},
                 "",
                 "models",
                 ""},
        LongCase{"ListPolicyKeyOverItsField",
                 list_with("models", "https://s3.example/b", std::string(256, 'k')),
                 {EVENT_FILE_LIST_QUERY},
                 "",
                 "models",
                 ""},
        LongCase{"ThumbnailPolicyUrlOverItsField",
                 R"({"kind":"thumbnail","data":{"upload_thumbnails_policy":{"postURL":")" +
                     kLongUrl + R"(/x","formData":{"key":"k/"}}}})",
                 {},
                 "",
                 "",
                 ""}),
    CaseName());
