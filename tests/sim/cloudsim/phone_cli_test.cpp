// glint-phone's requests, one per command, and its words for the printer's state reports.
#include "cloudsim/phone_cli.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/case_name.h"

namespace {

// Checks two pure text conversions against tables: a command with its arguments into the JSON the
// phone sends, and a received state report into a line for a person. Both compare whole strings,
// so a changed key order, added space or different escaping in a request fails its row. Messages
// that are no state report are expected to give empty words instead of an error.
struct RequestRow {
    const char *name;
    std::string command;
    std::vector<std::string> args;
    // No value means the command is unknown or lacks an argument; an empty string means a valid
    // command that has nothing to send, as listen.
    std::optional<std::string> request;
};

void PrintTo(const RequestRow &r, std::ostream *os) {
    *os << r.name;
}

class PhoneRequest : public ::testing::TestWithParam<RequestRow> {};

TEST_P(PhoneRequest, IsTheAppsMessageForTheCommand) {
    const RequestRow &r = GetParam();
    // The fixed arguments reappear in the expected texts: 42 as the sequence of print and control,
    // the thumb address as postURL of files, SN1 in bind.
    EXPECT_EQ(phone_request(r.command, r.args, "SN1", "https://cloud/thumb", 42), r.request);
}

// Control arguments are typed by their look: "-12" becomes the number -12 with a 0 added behind
// it, giving [-12,0], while "rgb" stays a quoted string alone in its array. The print row has
// quotes in the file name, which must come out escaped for the JSON to stay valid.
const RequestRow kRequests[] = {
    {"BindNamesTheUser",
     "bind",
     {"ann"},
     R"({"kind":"bind","data":{"msg":"success","sn":"SN1","user":"ann"}})"},
    {"BindWithoutAUser",
     "bind",
     {},
     R"({"kind":"bind","data":{"msg":"success","sn":"SN1","user":"sim-user"}})"},
    {"Unbind", "unbind", {}, R"({"kind":"unbind","data":{"code":200}})"},
    {"Print",
     "print",
     {"part \"a\".vxm"},
     R"({"kind":"remotePrint","data":{"sequence":42,"type":"local","fileName":"part \"a\".vxm","params":{}}})"},
    {"Image", "image", {}, R"({"kind":"printer","data":{"ac":"image"}})"},
    {"State", "state", {}, R"({"kind":"printer","data":{"ac":"state"}})"},
    {"ResetLcd", "reset-lcd", {}, R"({"kind":"printer","data":{"ac":"resetLCD"}})"},
    {"Live",
     "live",
     {},
     R"({"kind":"printer","data":{"ac":"live","udid":"SIMLIVEUDID0001","region":"us"}})"},
    {"ControlWithANumber",
     "control",
     {"platform", "move", "-12"},
     R"({"kind":"printer","data":{"ac":"control","control":{"sequence":42,"target":"platform","action":"move","parms":[-12,0]}}})"},
    {"ControlWithAWord",
     "control",
     {"status_light", "set", "rgb"},
     R"({"kind":"printer","data":{"ac":"control","control":{"sequence":42,"target":"status_light","action":"set","parms":["rgb"]}}})"},
    {"Files",
     "files",
     {"usb/"},
     R"({"kind":"fileList","data":{"page":0,"itemsPerPage":20,"path":"usb/","upload_thumbnails_policy":{"postURL":"https://cloud/thumb","formData":{"key":"thumbs/","policy":"sim"}}}})"},
    {"ListenSendsNothing", "listen", {}, ""},
    {"ControlWithoutItsAction", "control", {"platform"}, std::nullopt},
    {"UnknownCommand", "dance", {}, std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Phone, PhoneRequest, ::testing::ValuesIn(kRequests), CaseName());

struct WordsRow {
    const char *name;
    std::string message;
    std::string words;
};

void PrintTo(const WordsRow &r, std::ostream *os) {
    *os << r.name;
}

class PhoneWords : public ::testing::TestWithParam<WordsRow> {};

TEST_P(PhoneWords, SayWhatAStateReportTells) {
    EXPECT_EQ(phone_print_info_words(GetParam().message), GetParam().words);
}

// An empty file name shortens the words to "idle, no file", without the layer and print id that
// the message still carries as zeros. The control and devInfo rows each get one of kind and ac
// right, so both have to match before anything is said.
const WordsRow kWords[] = {
    {"AFinishedPrint",
     R"({"kind":"printer","data":{"ac":"printInfo","state":"done","printData":{"file":"part.vxm","progData":{"currentNum":10,"totalNum":10,"printId":"7"}}}})",
     "done, file part.vxm, layer 10 of 10, print id 7"},
    {"IdleWithoutAFile",
     R"({"kind":"printer","data":{"ac":"printInfo","state":"idle","printData":{"file":"","progData":{"currentNum":0,"totalNum":0,"printId":"0"}}}})",
     "idle, no file"},
    {"NoStateReport", R"({"kind":"printer","data":{"ac":"control"}})", ""},
    {"AnotherKind", R"({"kind":"devInfo","data":{"ac":"printInfo"}})", ""},
    {"NotJson", "printInfo", ""},
};
INSTANTIATE_TEST_SUITE_P(Phone, PhoneWords, ::testing::ValuesIn(kWords), CaseName());

}  // namespace
