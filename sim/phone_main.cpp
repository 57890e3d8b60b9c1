// glint-phone: the phone app for the simulated printer. Reads DIR/cloud.env (written by
// glint-cloud), sends one request to the printer over the broker and prints what the printer
// publishes for a while.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "cloudsim/phone_app.h"

namespace {
void usage() {
    fprintf(stderr,
            "usage: glint-phone DIR COMMAND [ARG] [--wait SECONDS]\n"
            "  bind USER        the cloud tells the printer USER bound it\n"
            "  unbind           the cloud tells the printer it is unbound\n"
            "  print FILE       remote print of FILE (a name in the printer's storage)\n"
            "  pause | resume | stop | image | state\n"
            "  control TARGET ACTION [VALUE]   e.g. control chamber_light enable\n"
            "  files [PATH]     first page of the file list (\"usb/\" for the stick)\n"
            "  reset-lcd | reset-film\n"
            "  live [UDID [REGION]]   the cloud asks for the live video; stop-live ends it\n"
            "  listen           only print what the printer publishes\n"
            "DIR is glint-cloud's folder; the default wait is 5 seconds.\n");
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

std::string quoted(const std::string &s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string printer(const std::string &body) {
    return "{\"kind\":\"printer\",\"data\":{" + body + "}}";
}
}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        usage();
        return 2;
    }
    std::string dir = argv[1], cmd = argv[2];
    std::vector<std::string> args;
    int wait_s = 5;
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
    auto arg = [&](size_t i, const char *fallback) {
        return i < args.size() ? args[i] : std::string(fallback);
    };
    static int sequence = int(time(nullptr) % 100000);
    std::string payload;
    if (cmd == "bind") {
        payload = "{\"kind\":\"bind\",\"data\":{\"msg\":\"success\",\"sn\":" + quoted(sn) +
                  ",\"user\":" + quoted(arg(0, "sim-user")) + "}}";
    } else if (cmd == "unbind") {
        payload = "{\"kind\":\"unbind\",\"data\":{\"code\":200}}";
    } else if (cmd == "print") {
        payload = "{\"kind\":\"remotePrint\",\"data\":{\"sequence\":" + std::to_string(sequence) +
                  ",\"type\":\"local\",\"fileName\":" + quoted(arg(0, "")) + ",\"params\":{}}}";
    } else if (cmd == "pause" || cmd == "resume" || cmd == "stop" || cmd == "image" ||
               cmd == "state") {
        payload = printer("\"ac\":" + quoted(cmd));
    } else if (cmd == "reset-lcd" || cmd == "reset-film") {
        payload = printer(std::string("\"ac\":\"") +
                          (cmd == "reset-lcd" ? "resetLCD" : "resetReleaseFilm") + "\"");
    } else if (cmd == "live") {
        payload = printer("\"ac\":\"live\",\"udid\":" + quoted(arg(0, "SIMLIVEUDID0001")) +
                          ",\"region\":" + quoted(arg(1, "us")));
    } else if (cmd == "stop-live") {
        payload = printer("\"ac\":\"stopLive\"");
    } else if (cmd == "control" && args.size() >= 2) {
        std::string parms = args.size() > 2 ? ",\"parms\":[" + quoted(args[2]) + "]" : "";
        if (args.size() > 2 && args[2].find_first_not_of("-0123456789") == std::string::npos)
            parms = ",\"parms\":[" + args[2] + ",0]";
        payload = printer(
            "\"ac\":\"control\",\"control\":{\"sequence\":" + std::to_string(sequence) +
            ",\"target\":" + quoted(args[0]) + ",\"action\":" + quoted(args[1]) + parms + "}");
    } else if (cmd == "files") {
        payload = "{\"kind\":\"fileList\",\"data\":{\"page\":0,\"itemsPerPage\":20,\"path\":" +
                  quoted(arg(0, "")) + ",\"upload_thumbnails_policy\":{\"postURL\":" +
                  quoted(env["GLINT_CLOUD_THUMB_URL"]) +
                  ",\"formData\":{\"key\":\"thumbs/\",\"policy\":\"sim\"}}}}";
    } else if (cmd != "listen") {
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
        if (!payload.empty() && phone.send(payload) != 0) {
            fprintf(stderr, "glint-phone: the broker refused the request\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(wait_s));
    } catch (const std::exception &e) {
        fprintf(stderr, "glint-phone: %s\n", e.what());
        return 1;
    }
    return 0;
}
