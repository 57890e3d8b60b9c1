// glint-phone: the phone app for the simulated printer. Reads DIR/cloud.env (written by
// glint-cloud), sends one request to the printer over the broker and prints what the printer
// publishes for a while, then what came of the request: the picture glint-cloud kept, the
// broker's acknowledgement of a bind, the printer's state in words.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "cloudsim/cloud_records.h"
#include "cloudsim/phone_app.h"
#include "cloudsim/phone_cli.h"

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

void usage() {
    fprintf(stderr,
            "usage: glint-phone DIR COMMAND [ARG] [--wait SECONDS]\n"
            "  bind USER        the cloud tells the printer USER bound it\n"
            "  unbind           the cloud tells the printer it is unbound\n"
            "  print FILE       remote print of FILE (a name in the printer's storage)\n"
            "  pause | resume | stop\n"
            "  image            the printer takes a picture; prints where glint-cloud kept it\n"
            "  state            the printer's state, and its last print when it is idle\n"
            "  control TARGET ACTION [VALUE]   e.g. control chamber_light enable\n"
            "  files [PATH]     first page of the file list (\"usb/\" for the stick)\n"
            "  reset-lcd | reset-film\n"
            "  live [UDID [REGION]]   the cloud asks for the live video; stop-live ends it\n"
            "  listen           only print what the printer publishes\n"
            "DIR is glint-cloud's folder. The wait is 5 seconds (30 for image); image and state\n"
            "end as soon as their answer came.\n");
}

std::map<std::string, std::string> read_env(const std::string &path) {
    std::map<std::string, std::string> env;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
}

// The printer posts the picture to glint-cloud, which keeps it in DIR/photos: the first one
// that was not there before the request.
int wait_for_picture(const std::string &dir, const std::vector<std::string> &before, int wait_s) {
    const std::set<std::string> old(before.begin(), before.end());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(wait_s);
    do {
        for (const std::string &path : cloud_photos(dir)) {
            if (old.count(path)) continue;
            std::error_code ec;
            fs::path shown = fs::weakly_canonical(path, ec);
            printf("glint-phone: picture saved to %s\n", ec ? path.c_str() : shown.c_str());
            return 0;
        }
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < until);
    printf(
        "glint-phone: no picture within %d s (glint-cloud's log shows what the printer "
        "posted)\n",
        wait_s);
    return 1;
}

// The printer answers a state request with its state report; after a print it is idle and
// names no file, so the last report about a print, which glint-cloud kept, is shown too.
int wait_for_state(phone_app &phone, const std::string &dir, int wait_s) {
    std::string answer, words;
    phone.wait_for(
        [&](const std::vector<std::string> &got) {
            for (const std::string &m : got)
                if (!(words = phone_print_info_words(m)).empty()) {
                    answer = m;
                    return true;
                }
            return false;
        },
        std::chrono::seconds(wait_s));
    if (words.empty()) {
        printf("glint-phone: no state report within %d s\n", wait_s);
        return 1;
    }
    printf("glint-phone: the printer is %s\n", words.c_str());
    const std::string last = cloud_last_print_report(dir);
    if (!cloud_is_print_report(answer) && !last.empty())
        printf("glint-phone: its last print, as it reported it: %s\n",
               phone_print_info_words(last).c_str());
    return 0;
}
}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        usage();
        return 2;
    }
    std::string dir = argv[1], cmd = argv[2];
    std::vector<std::string> args;
    int wait_s = cmd == "image" ? 30 : 5;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--wait" && i + 1 < argc)
            wait_s = atoi(argv[++i]);
        else
            args.push_back(a);
    }
    auto env = read_env(dir + "/cloud.env");
    if (env.count("GLINT_CLOUD_BROKER_PORT") == 0) {
        fprintf(stderr, "glint-phone: no %s/cloud.env (is glint-cloud running?)\n", dir.c_str());
        return 1;
    }
    const std::string sn = env["GLINT_CLOUD_SN"];
    const int sequence = int(time(nullptr) % 100000);
    std::optional<std::string> payload =
        phone_request(cmd, args, sn, env["GLINT_CLOUD_THUMB_URL"], sequence);
    if (!payload) {
        usage();
        return 2;
    }
    try {
        phone_app phone(atoi(env["GLINT_CLOUD_BROKER_PORT"].c_str()), env["PRINTER_CLOUD_CA_FILE"],
                        "app", "apppass", sn);
        phone.on_message([](const std::string &text) {
            printf("%s\n", text.c_str());
            fflush(stdout);
        });
        const std::vector<std::string> photos = cloud_photos(dir);
        if (cmd == "bind") {
            // The printer takes a bind without a word back (it shows it on its screen): what
            // the app can tell is that the broker took the bind for the printer.
            if (phone.send_acknowledged(*payload, 10s) != 0) {
                fprintf(stderr, "glint-phone: the broker did not take the bind\n");
                return 1;
            }
            printf(
                "glint-phone: bind of %s sent to printer %s and taken by the broker (the "
                "printer shows it on its screen and publishes no answer)\n",
                args.empty() ? "sim-user" : args[0].c_str(), sn.c_str());
            fflush(stdout);
        } else if (!payload->empty() && phone.send(*payload) != 0) {
            fprintf(stderr, "glint-phone: the broker refused the request\n");
            return 1;
        }
        if (cmd == "image") return wait_for_picture(dir, photos, wait_s);
        if (cmd == "state") return wait_for_state(phone, dir, wait_s);
        std::this_thread::sleep_for(std::chrono::seconds(wait_s));
    } catch (const std::exception &e) {
        fprintf(stderr, "glint-phone: %s\n", e.what());
        return 1;
    }
    return 0;
}
