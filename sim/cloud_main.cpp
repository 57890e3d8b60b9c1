// glint-cloud: the maker's cloud on loopback for the simulated printer. Makes a test PKI, starts
// mosquitto with the printer's, the phone app's and its own users, its own broker client (which
// confirms an unbind made on the printer and keeps the printer's last report about a print) and
// the HTTPS cloud (registration, bind check, update check, upload targets), writes
// DIR/cloud.env for the printer and the phone, logs every request it gets, keeps each photo the
// printer posts in DIR/photos and serves until SIGINT or SIGTERM. With
// GLINT_CLOUD_OFFER_UPDATE set it offers a firmware package (served slowly).
#include <signal.h>
#include <sys/stat.h>

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "cloudsim/cloud_agent.h"
#include "cloudsim/cloud_records.h"
#include "cloudsim/cloud_server.h"
#include "cloudsim/mosquitto_broker.h"
#include "cloudsim/test_pki.h"

namespace {
void usage() {
    fprintf(stderr,
            "usage: glint-cloud --dir DIR [--sn SERIAL]\n"
            "  DIR     folder for the certificates, the broker and DIR/cloud.env\n"
            "  SERIAL  the printer's serial (default 0000 + PRINTER_WLAN_MAC, or "
            "0000a1b2c3d4e5f6)\n");
}

std::string default_sn() {
    const char *mac = getenv("PRINTER_WLAN_MAC");
    return std::string("0000") + (mac && strlen(mac) == 12 ? mac : "a1b2c3d4e5f6");
}
}  // namespace

int main(int argc, char **argv) {
    std::string dir, sn = default_sn();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (a == "--sn" && i + 1 < argc) {
            sn = argv[++i];
        } else {
            usage();
            return 2;
        }
    }
    if (dir.empty()) {
        usage();
        return 2;
    }
    mkdir(dir.c_str(), 0700);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before any thread starts
    try {
        test_pki_t pki = make_test_pki(dir);
        const std::string server_topic = "/vexora/dev/server/" + sn;
        const std::string client_topic = "/vexora/dev/client/" + sn;
        mosquitto_broker broker(dir, pki.ca_file, pki.server_cert, pki.server_key,
                                {{"dev", "devpass", {server_topic}, {client_topic}},
                                 {"app", "apppass", {client_topic}, {server_topic}},
                                 {"cloud", "cloudpass", {client_topic}, {server_topic}}});
        // What the maker's cloud answers by itself, such as the unbind made on the printer.
        cloud_agent agent(broker.port(), pki.ca_file, "cloud", "cloudpass", sn, dir);
        cloud_server cloud(pki.server_cert, pki.server_key, pki.reg_pub);
        cloud.set_reply("/prod-api/printer/public/device_register", 200,
                        "{\"code\":200,\"msg\":\"ok\",\"data\":{\"mqttIp\":\"127.0.0.1\","
                        "\"mqttPort\":\"" +
                            std::to_string(broker.port()) +
                            "\",\"clientId\":\"sim-printer\",\"userName\":\"dev\","
                            "\"password\":\"devpass\"}}");
        cloud.set_reply("/prod-api/printer/public/checkBind", 200, "{\"code\":200}");
        if (getenv("GLINT_CLOUD_OFFER_UPDATE")) {
            // A firmware package served slowly (about 20 s), so its download can be watched.
            cloud_package_t pkg;
            pkg.data.resize(4u << 20);
            for (size_t i = 0; i < pkg.data.size(); ++i)
                pkg.data[i] = char((i * 2654435761u) >> 13);
            pkg.mode = package_mode::throttle;
            pkg.rate = 200 * 1024;
            unsigned char d[EVP_MAX_MD_SIZE];
            unsigned len = 0;
            EVP_Digest(pkg.data.data(), pkg.data.size(), d, &len, EVP_md5(), nullptr);
            char md5[2 * EVP_MAX_MD_SIZE + 1] = "";
            for (unsigned i = 0; i < len; ++i) snprintf(md5 + 2 * i, 3, "%02x", d[i]);
            cloud.set_package("/sim-firmware/Vexmora_update.tar.gz", pkg);
            cloud.set_reply("/mainboardVersionUpdate/getInfo.do7", 200,
                            "{\"code\":200,\"data\":{\"update\":true,\"version\":\"V9.9.9\","
                            "\"updateStrategy\":0,\"packageUrl\":\"https://" +
                                cloud.host() +
                                "/sim-firmware/Vexmora_update.tar.gz\","
                                "\"packageHash\":\"" +
                                md5 + "\"}}");
        } else {
            cloud.set_reply("/mainboardVersionUpdate/getInfo.do7", 200,
                            "{\"code\":200,\"data\":{\"update\":false}}");
        }
        cloud.set_reply("/prod-api/printer/public/device_image", 200, "{\"code\":200}");
        const std::string put = "https://" + cloud.host() + "/sim-upload/";
        cloud.set_reply("/prod-api/printer/public/request_upload_video", 200,
                        "{\"code\":200,\"data\":{\"url\":\"" + put + "video\"}}");
        cloud.set_reply("/prod-api/printer/public/request_upload_log", 200,
                        "{\"code\":200,\"data\":{\"url\":\"" + put + "log\"}}");
        cloud.set_reply("/sim-upload/video", 200, "");
        cloud.set_reply("/sim-upload/log", 200, "");
        cloud.set_reply("/sim-upload/thumbnail", 204, "");

        // Written aside and renamed: who waits for the file reads it whole.
        const std::string env = dir + "/cloud.env", env_tmp = env + ".tmp";
        std::ofstream out(env_tmp, std::ios::trunc);
        out << "PRINTER_CLOUD_HOST=" << cloud.host() << "\n"
            << "PRINTER_CLOUD_CA_FILE=" << pki.ca_file << "\n"
            << "PRINTER_CLOUD_KEY_FILE=" << pki.reg_key << "\n"
            << "GLINT_CLOUD_BROKER_PORT=" << broker.port() << "\n"
            << "GLINT_CLOUD_SN=" << sn << "\n"
            << "GLINT_CLOUD_THUMB_URL=" << put << "thumbnail\n";
        out.close();
        if (!out || chmod(env_tmp.c_str(), 0600) != 0 ||
            std::rename(env_tmp.c_str(), env.c_str()) != 0)
            throw std::runtime_error("cannot write " + env);
        printf("glint-cloud: cloud https://%s, broker port %d, printer %s (%s)\n",
               cloud.host().c_str(), broker.port(), sn.c_str(), env.c_str());
        fflush(stdout);
        // Every request is logged as it arrives: the tests read what the printer sent.
        size_t shown = 0;
        timespec tick{0, 200 * 1000 * 1000};
        while (sigtimedwait(&stop, nullptr, &tick) < 0) {
            auto reqs = cloud.requests();
            for (; shown < reqs.size(); ++shown) {
                const cloud_request_t &r = reqs[shown];
                // The print a video belongs to; nothing else of a body (it holds credentials).
                std::string id;
                size_t at = r.body.find("\"printId\":\"");
                if (at != std::string::npos) {
                    at += 11;
                    id = " printId=" + r.body.substr(at, r.body.find('"', at) - at);
                }
                printf("glint-cloud: %s %s (%zu bytes)%s\n", r.method.c_str(), r.path.c_str(),
                       r.body.size(), id.c_str());
                if (r.path == "/prod-api/printer/public/device_image") {
                    std::string photo = cloud_keep_photo(dir, r);
                    if (photo.empty())
                        printf("glint-cloud: a photo post without a picture\n");
                    else
                        printf("glint-cloud: photo kept in %s\n", photo.c_str());
                }
            }
            fflush(stdout);
        }
        cloud.stop();
    } catch (const std::exception &e) {
        fprintf(stderr, "glint-cloud: %s\n", e.what());
        return 1;
    }
    return 0;
}
