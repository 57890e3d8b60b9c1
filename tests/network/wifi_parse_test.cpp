// The readers of outside text: iwlist scans, the daemon's escape notation and STATUS reply,
// the kernel's route table and resolv.conf.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/wifi_sim.h"
#include "network/wifi.h"
#include "network/wifi_manager.h"
#include "support/case_name.h"

namespace {

// Gives text in outside formats to the parsing functions and compares what they extract; no daemon
// or command takes part. Scans are rendered by the simulator from a list of networks, so a name is
// escaped on the way in and has to come back as its original bytes. The other inputs are literals,
// most of them in tables with one odd case per row. The simulator is never started here, which is
// why a path that does not exist will do.
std::string scan_of(const std::vector<WifiSimNetwork> &nets) {
    WifiSim sim("/nonexistent", "wlan0");
    sim.set_networks(nets);
    return sim.iwlist_text();
}

TEST(ScanParse, KeepsTheStrongestCellOfANameInFirstMetOrder) {
    Wifi_Name_Set t{};
    // The second "home" is stronger (-45 against -80), so it replaces the values of the first but
    // keeps its slot 0, ahead of "cafe". The table stores the level without its sign, hence 45,
    // and the frequency also comes from the stronger cell.
    int n = iwlist_scan_parse(scan_of({{"home", "secret-pass", false, -80, false},
                                       {"cafe", "", false, -60, false},
                                       {"home", "secret-pass", true, -45, false}}),
                              &t);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(t.wifi_info[0].name, "home");
    EXPECT_EQ(t.wifi_info[0].fields, 45);
    EXPECT_EQ(t.wifi_info[0].frequency, 5000);
    EXPECT_STREQ(t.wifi_info[0].flags, "WPA2 PSK");
    EXPECT_STREQ(t.wifi_info[1].name, "cafe");
    EXPECT_EQ(t.wifi_info[1].frequency, 2400);
    EXPECT_STREQ(t.wifi_info[1].flags, "Open");
}

TEST(ScanParse, SkipsHiddenNetworksAndStopsAtFifty) {
    std::vector<WifiSimNetwork> nets;
    // The hidden network comes first and is the strongest, so if it took a slot, "net-0" would not
    // be at index 0.
    nets.push_back({"ghost", "hidden-pass", false, -30, true});
    // Sixty visible names overfill the table. The return value is the number kept, 50, and the
    // last one in is "net-49".
    for (int i = 0; i < 60; ++i)
        nets.push_back({"net-" + std::to_string(i), "", false, -50, false});
    Wifi_Name_Set t{};
    ASSERT_EQ(iwlist_scan_parse(scan_of(nets), &t), WIFI_TABLE_MAX);
    EXPECT_STREQ(t.wifi_info[0].name, "net-0");
    EXPECT_STREQ(t.wifi_info[49].name, "net-49");
}

struct NameCase {
    const char *name;
    std::string bytes;
    std::string expect;
};

class ScanNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ScanNames, DecodesTheNameToItsBytes) {
    Wifi_Name_Set t{};
    ASSERT_EQ(iwlist_scan_parse(scan_of({{GetParam().bytes, "", false, -40, false}}), &t), 1);
    EXPECT_EQ(std::string(t.wifi_info[0].name), GetParam().expect);
    // The length counts bytes after decoding and cutting: 6 for the two three-byte characters, 63
    // for the name of seventy.
    EXPECT_EQ(t.wifi_info[0].namelength, int(GetParam().expect.size()));
}

// Names that could upset the parser. "a\\x41" is five characters in memory and must not turn into
// "aA", and a name that reads like a cell header must not start a second cell, which the count of
// 1 checks.
INSTANTIATE_TEST_SUITE_P(
    Table, ScanNames,
    ::testing::Values(NameCase{"Plain", "printer", "printer"},
                      NameCase{"SeventyBytesCutTo63", std::string(70, 'x'), std::string(63, 'x')},
                      NameCase{"NonAscii", "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},
                      NameCase{"QuotesInside", "say \"hi\"", "say \"hi\""},
                      NameCase{"BackslashEscaped", "a\\x41", "a\\x41"},
                      NameCase{"ControlByte", "a\nb", "a\nb"},
                      NameCase{"WordCellInName", "Cell 01 - Address", "Cell 01 - Address"}),
    CaseName());

// The level keeps its sign here, unlike in the scan table. "caf" is a mere prefix of the stored
// name, so it must not match.
TEST(ScanParse, LevelLookupUsesTheDecodedName) {
    std::string scan = scan_of({{"caf\xc3\xa9", "", false, -61, false}});
    int level = 0;
    EXPECT_EQ(iwlist_signal_level(scan, "caf\xc3\xa9", &level), 0);
    EXPECT_EQ(level, -61);
    EXPECT_EQ(iwlist_signal_level(scan, "caf", &level), -1);
}

struct DecodeCase {
    const char *name;
    const char *in;
    size_t size;
    std::string expect;
};

class PrintfDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PrintfDecode, DecodesTheDaemonNotation) {
    const DecodeCase &c = GetParam();
    char out[64];
    // No zero byte is left in the buffer, so a missing terminator would show as trailing Z
    // characters in the comparison.
    memset(out, 'Z', sizeof out);
    utils_printf_decode(out, c.size, c.in);
    EXPECT_EQ(std::string(out), c.expect);
}

// Size counts the terminator, so 4 leaves room for "abc". Hex takes one or two digits: \x4g gives
// byte 4 and then "g", while \xg loses just the \x. Octal stops after three digits: \101 is 65,
// "A", and \061 is 49, "1", which leaves the 9 as plain text. A lone backslash at the end is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintfDecode,
    ::testing::Values(DecodeCase{"Plain", "abc", 64, "abc"},
                      DecodeCase{"QuoteAndBackslash", "a\\\"b\\\\c", 64, "a\"b\\c"},
                      DecodeCase{"ControlEscapes", "\\n\\r\\t\\e", 64, "\n\r\t\033"},
                      DecodeCase{"TwoHexDigits", "\\x41\\x6a", 64, "Aj"},
                      DecodeCase{"OneHexDigit", "\\x4g", 64, "\x04g"},
                      DecodeCase{"HexWithoutDigits", "\\xg", 64, "g"},
                      DecodeCase{"Octal", "\\101\\0619", 64, "A19"},
                      DecodeCase{"TrailingBackslash", "ab\\", 64, "ab"},
                      DecodeCase{"CutToTheBuffer", "abcdef", 4, "abc"},
                      DecodeCase{"Utf8Bytes", "\\xe6\\x97\\xa5", 64, "\xe6\x97\xa5"}),
    CaseName());

TEST(HexDigits, ValuesAndRefusals) {
    EXPECT_EQ(utils_hex2num('7'), 7);
    EXPECT_EQ(utils_hex2num('F'), 15);
    EXPECT_EQ(utils_hex2num('g'), -1);
    EXPECT_EQ(utils_hex2byte("a5"), 0xa5);
    // One digit is not enough: the second character read is the terminator, which is no hex digit.
    EXPECT_EQ(utils_hex2byte("a"), -1);
    EXPECT_EQ(utils_hex2byte("x5"), -1);
}

// The bssid line comes first and contains "ssid=", so keys have to match from the start of a line.
// Line ends may be \r\n or \n. The name stays in the daemon's notation, with its backslash;
// decoding it is a separate step.
TEST(StatusReply, ReadsTheNameAndStateLinesOnly) {
    WifiStatus st = wifi_status_parse(
        "bssid=02:00:00:00:00:01\r\nfreq=2437\r\nssid=a\\\"b\r\nid=0\r\nwpa_state=COMPLETED\r\n");
    EXPECT_TRUE(st.has_ssid);
    EXPECT_EQ(st.ssid, "a\\\"b");
    EXPECT_TRUE(st.has_state);
    EXPECT_EQ(st.state, "COMPLETED");

    WifiStatus none = wifi_status_parse("wpa_state=SCANNING\naddress=02:00:00:00:00:01\n");
    EXPECT_FALSE(none.has_ssid);
    EXPECT_EQ(none.state, "SCANNING");
    EXPECT_FALSE(wifi_status_parse("").has_state);
}

struct RouteCase {
    const char *name;
    const char *table;
    const char *ifname;
    std::string expect;
};

// Column titles as the kernel prints them, put before each table so that every case also checks
// that they are not taken for a route.
const char *kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

class RouteTable : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTable, FindsTheDefaultRouteOfTheInterface) {
    std::string text = std::string(kRouteHeader) + GetParam().table;
    EXPECT_EQ(route_default_gateway(text, GetParam().ifname), GetParam().expect);
}

// Addresses are hex with the bytes reversed: 0101A8C0 read from the end is C0.A8.01.01, or
// 192.168.1.1. A default route needs both destination and mask zero, so mask 000000FF is refused.
// A non-matching row is passed over and the search goes on, a blank before the gateway is
// accepted, and "eth01" must not pass for "eth0".
INSTANTIATE_TEST_SUITE_P(
    Table, RouteTable,
    ::testing::Values(
        RouteCase{"DefaultRoute", "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
                  "eth0", "192.168.1.1"},
        RouteCase{"OtherInterfaceOnly",
                  "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", "eth0", ""},
        RouteCase{"NetworkRouteIsNoDefault",
                  "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                  "eth0\t00000000\t FE01A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
                  "eth0", "192.168.1.254"},
        RouteCase{"ZeroDestinationWithMaskIsNoDefault",
                  "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n", "eth0", ""},
        RouteCase{"GarbageFields", "eth0\tzz\t0101A8C0\t0003\t0\t0\t0\t00000000\n", "eth0", ""},
        RouteCase{"InterfaceNamePrefix",
                  "eth01\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", "eth0", ""}),
    CaseName());

TEST(ResolvConf, NameServersInOrderSeparatedBySpaces) {
    // Extra blanks around an address are dropped, and a nameserver line without an address adds
    // nothing, not even a separator.
    EXPECT_EQ(resolv_nameservers("# comment\nnameserver 1.1.1.1\nsearch lan\n"
                                 "nameserver   8.8.8.8  \nnameserver\n"),
              "1.1.1.1 8.8.8.8");
    EXPECT_EQ(resolv_nameservers("domain lan\n"), "");
    std::string many;
    // Joined in full this would be 200 x 15 characters plus 199 spaces, 3199 in all, so the limit
    // of 1023 has to cut it.
    for (int i = 0; i < 200; ++i) many += "nameserver 100.100.100.100\n";
    EXPECT_LE(resolv_nameservers(many).size(), 1023u);
}

}  // namespace
