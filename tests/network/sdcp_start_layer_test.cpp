// The LAN START's StartLayer against the layer count in the named file's header: a layer the
// file has is handed over with the start, one it has not is refused in the answer and nothing
// is handed over. Through the dispatcher as the server thread calls it, the start's hand-over
// run by stepping the UI.

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "base/dev_path.h"
#include "base/log.h"
#include "core/config.h"
#include "lib/vxm_writer.h"
#include "machine/board/board_replies.h"  // resume_print_layer, resume_print_need
#include "machine/print/hardware_owner.h"
#include "machine/print/print_job.h"
#include "machine/print/print_status.h"
#include "network/sdcp/sdcp_handlers.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"

namespace {
struct JsonFree {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonFree>;

constexpr int kLayers = 6;

enum class FileKind {
    SixLayers,
    NoHeader,  // ends before the layer count
    NoLayers,  // its header says 0
};

struct StartLayerRow {
    const char *name;
    FileKind file;
    const char *start_layer;  // the JSON value, null: none given
    int ack;
    int handed_layer;  // the resume layer the accepted start hands over
};

void PrintTo(const StartLayerRow &r, std::ostream *os) {
    *os << r.name;
}

class SdcpStartLayer : public UiFixture, public ::testing::WithParamInterface<StartLayerRow> {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        Config.first_use = 0;  // a printer past its first-use guide
        log_reset();
        lv_thread_register_main();
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        printFilePath[0] = '\0';
        resume_print_layer = 0;
        resume_print_need = 0;
        resume_print_from_file = 0;
    }
    void TearDown() override {
        resume_print_layer = 0;
        resume_print_need = 0;
        resume_print_from_file = 0;
        printFilePath[0] = '\0';
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        UiFixture::TearDown();
    }
    void write_file(FileKind kind) {
        root_.mkdir("/mnt/path");
        if (kind == FileKind::NoHeader) {
            root_.write("/mnt/path/part.vxm", std::string(1000, 'x'));
            return;
        }
        VxmDescription d;
        d.layers = kLayers;
        d.lines = 4;
        if (kind == FileKind::NoLayers) d.broken = VxmBreak::ZeroLayers;
        ASSERT_EQ(vxm_write(root_.at("/mnt/path/part.vxm"), d), "");
    }
    static int start(const char *start_layer) {
        std::string args = R"({"Filename":"/local/part.vxm")";
        if (start_layer) args += std::string(R"(,"StartLayer":)") + start_layer;
        args += "}";
        std::string req = R"({"Id":"x","Data":{"Cmd":128,"RequestID":"rq","MainboardID":"",)"
                          R"("TimeStamp":1,"From":0,"Data":)" +
                          args + "}}";
        auto answer = sdcp_handle_request(req, nullptr);
        if (!answer) return -1;
        Json r(cJSON_Parse(answer->c_str()));
        const cJSON *ack = cJSON_GetObjectItem(
            cJSON_GetObjectItem(cJSON_GetObjectItem(r.get(), "Data"), "Data"), "Ack");
        return cJSON_IsNumber(ack) ? ack->valueint : -1;
    }
    static bool logged(const std::string &text) {
        std::ifstream in(dev_path("/tmp/logs/app.log"), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str().find(text) != std::string::npos;
    }
};

TEST_P(SdcpStartLayer, IsHandedOverOnlyWhenTheFileHasThatLayer) {
    const StartLayerRow &row = GetParam();
    write_file(row.file);
    EXPECT_EQ(start(row.start_layer), row.ack);
    run_ms(20);
    EXPECT_FALSE(sdcp_start_pending());
    if (row.ack == 0) {
        EXPECT_TRUE(logged("START_PRINT async: path=/mnt/path/part.vxm type=0"));
        EXPECT_TRUE(hw_owner_holds(HW_PRINT));
        EXPECT_EQ(resume_print_layer.load(), row.handed_layer);
        EXPECT_EQ(resume_print_need.load(), row.handed_layer > 0 ? 1 : 0);
        return;
    }
    // Refused: nothing handed over, the printer free for the next start.
    EXPECT_TRUE(logged("START rejected, StartLayer"));
    EXPECT_FALSE(logged("START_PRINT async"));
    EXPECT_FALSE(hw_owner_holds(HW_PRINT));
    EXPECT_EQ(resume_print_need.load(), 0);
    EXPECT_EQ(printFilePath[0], '\0');
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), IDLE);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SdcpStartLayer,
    ::testing::Values(
        StartLayerRow{"NoStartLayer", FileKind::SixLayers, nullptr, 0, 0},
        StartLayerRow{"FirstLayer", FileKind::SixLayers, "0", 0, 0},
        StartLayerRow{"BelowZero", FileKind::SixLayers, "-5", 0, 0},
        StartLayerRow{"FarBelowZero", FileKind::SixLayers, "-1e12", 0, 0},
        StartLayerRow{"AString", FileKind::SixLayers, R"("9")", 0, 0},
        StartLayerRow{"MiddleLayer", FileKind::SixLayers, "3", 0, 3},
        StartLayerRow{"LastLayer", FileKind::SixLayers, "5", 0, 5},
        StartLayerRow{"FractionOfTheLastLayer", FileKind::SixLayers, "5.9", 0, 5},
        StartLayerRow{"OnePastTheLastLayer", FileKind::SixLayers, "6", 1, 0},
        StartLayerRow{"FarPastTheLastLayer", FileKind::SixLayers, "1000", 1, 0},
        StartLayerRow{"BeyondAnyLayerCount", FileKind::SixLayers, "1e12", 1, 0},
        StartLayerRow{"LaterLayerOfAFileWithoutLayers", FileKind::NoLayers, "1", 1, 0},
        StartLayerRow{"LaterLayerOfAFileWithoutHeader", FileKind::NoHeader, "2", 1, 0},
        // Without a later layer the header is not read: the start itself judges the file.
        StartLayerRow{"FirstLayerOfAFileWithoutHeader", FileKind::NoHeader, "0", 0, 0}),
    CaseName{});
}  // namespace
