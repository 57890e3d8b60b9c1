// The local HTTPS cloud behind the cloud module, for the cloud screens' tests: a test PKI in a
// folder, the server, the library context with the printer's registration installed as
// `vxm_ota`, and presigned upload targets that record what they got.
#pragma once
#include <cstdlib>
#include <memory>
#include <string>

#include "cloud/cloud_app.h"
#include "cloud/ota/ota.h"
#include "cloudsim/cloud_server.h"
#include "cloudsim/test_pki.h"

constexpr const char *kLocalCloudSn = "0000a1b2c3d4e5f6";
constexpr const char *kVideoUrlPath = "/prod-api/printer/public/request_upload_video";
constexpr const char *kLogUrlPath = "/prod-api/printer/public/request_upload_log";

class LocalCloud {
  public:
    // `dir` must exist.
    explicit LocalCloud(const std::string &dir) : pki_(make_test_pki(dir)) {
        server = std::make_unique<cloud_server>(pki_.server_cert, pki_.server_key, pki_.reg_pub);
        setenv("PRINTER_CLOUD_HOST", server->host().c_str(), 1);
        setenv("PRINTER_CLOUD_CA_FILE", pki_.ca_file.c_str(), 1);
        setenv("PRINTER_CLOUD_KEY_FILE", pki_.reg_key.c_str(), 1);
        unsetenv("PRINTER_CLOUD_TOKEN");
        ctx = ota_init(kLocalCloudSn, "Vexmora Brenta Zast Q9X Vorn", "V1.2.3", nullptr,
                       [](ota_ctx_t *, uintptr_t, EVENT_CODE_T, intptr_t) { return 200; });
        ota_opt_set(ctx, "mqtt_username", "dev");
        ota_opt_set(ctx, "mqtt_password", "s3cr3t-pw");
        vxm_ota = ctx;
    }
    ~LocalCloud() {
        vxm_ota = nullptr;
        server->stop();
        ota_exit(ctx);
    }
    LocalCloud(const LocalCloud &) = delete;
    LocalCloud &operator=(const LocalCloud &) = delete;

    // `api_path` hands out a presigned URL to `put_path`, which answers 200.
    void presign(const char *api_path, const std::string &put_path, int url_delay_ms = 0) {
        server->set_reply(api_path, 200,
                          "{\"code\":200,\"data\":{\"url\":\"https://" + server->host() + put_path +
                              "?X-Amz-Signature=presig\"}}",
                          "application/json", url_delay_ms);
        server->set_reply(put_path, 200, "", "text/plain");
    }

    std::unique_ptr<cloud_server> server;
    ota_ctx_t *ctx = nullptr;

  private:
    test_pki_t pki_;
};
