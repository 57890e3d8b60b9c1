// The firmware download end to end inside the process: the local HTTPS cloud serves the
// package, the download thread fetches and checks it, and a headless UI shows the overlay and
// the boxes. The test thread is the UI thread and runs the toolkit under `mutex`, as the main
// loop does. A good package reaches the hand-over unpacked; every refused one and a wrong hash
// end with the overlay hidden, the error box and nothing installed; a cancel ends quietly.
#include "cloud/firmware_download.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "base/dev_path.h"
#include "base/log.h"
#include "cloud/cloud_app.h"
#include "cloud/firmware_package.h"
#include "cloud/firmware_package_builder.h"
#include "cloud/ota/ota.h"
#include "cloudsim/cloud_server.h"
#include "cloudsim/test_pki.h"
#include "files/update_manager.h"
#include "machine/board/board_update.h"
#include "pictures.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kInfoPath = "/mainboardVersionUpdate/getInfo.do7";

// Each snprintf writes two digits and a NUL that the next pair overwrites, so the buffer needs two
// chars per byte plus one. The 16 bytes of an MD5 give 32 characters.
std::string md5_hex(const std::string &data) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), d, &len, EVP_md5(), nullptr);
    char hex[2 * EVP_MAX_MD_SIZE + 1];
    for (unsigned i = 0; i < len; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

int quiet_event(ota_ctx_t *, uintptr_t, EVENT_CODE_T, intptr_t) {
    return OTA_ACK_DONE;
}

// What the hand-over saw.
std::atomic<int> g_handovers{0};
std::atomic<int> g_handover_type{-1};
std::atomic<bool> g_handover_locked{false};
std::atomic<uint32_t> g_handover_components{0};

// Takes the place of firmware_update behind drel_ota_hand_over and installs nothing. It checks the
// lock and the unpacked files before it returns, so both are seen as they stand during the
// hand-over call.
void record_hand_over(int type) {
    ++g_handovers;
    g_handover_type = type;
    // Another thread finds `mutex` taken while the update manager is called.
    std::thread probe([] {
        // A separate thread asks because a trylock by the holder itself would succeed on a
        // recursive mutex. EBUSY tells that some thread holds the lock, not which one.
        int rc = pthread_mutex_trylock(&mutex);
        // If the probe did get the lock it must give it back, or the next toolkit call would block
        // for good.
        if (rc == 0) pthread_mutex_unlock(&mutex);
        g_handover_locked = rc == EBUSY;
    });
    probe.join();
    int skipped = 0;
    g_handover_components = update_pick_components(UPDATE_TYPE_OTA, &skipped);
}

long long g_avail = -1;  // below zero: the real free space
// Reports g_avail in blocks of 4096 bytes, rounded down: 4 MiB becomes 1024 blocks. g_avail is a
// plain variable, so a test sets it before it starts the download thread.
int seam_statvfs(const char *path, struct statvfs *out) {
    if (g_avail < 0) return ::statvfs(path, out);
    memset(out, 0, sizeof *out);
    out->f_frsize = 4096;
    out->f_bavail = static_cast<fsblkcnt_t>(g_avail / 4096);
    return 0;
}

class Download : public UiFixture {
  protected:
    // Declared before the server, so the keys are destroyed after it.
    std::unique_ptr<test_pki_t> pki;
    std::unique_ptr<cloud_server> cloud;
    ota_ctx_t *ctx = nullptr;
    std::string base;

    // The environment is set before ota_init, so the context cannot start with another host or
    // key. The seams are installed before a test can start a download; without them a good package
    // would go to the real firmware_update.
    void SetUp() override {
        UiFixture::SetUp();
        lv_thread_register_main();
        lv_i18n_init(lv_i18n_language_pack);
        g_log_level = LOG_LEVEL_DEBUG;
        pki = std::make_unique<test_pki_t>(make_test_pki(root_.path()));
        cloud = std::make_unique<cloud_server>(pki->server_cert, pki->server_key, pki->reg_pub);
        setenv("PRINTER_CLOUD_HOST", cloud->host().c_str(), 1);
        setenv("PRINTER_CLOUD_CA_FILE", pki->ca_file.c_str(), 1);
        setenv("PRINTER_CLOUD_KEY_FILE", pki->reg_key.c_str(), 1);
        // A token inherited from the shell would make the result depend on the machine the test
        // runs on.
        unsetenv("PRINTER_CLOUD_TOKEN");
        ctx = ota_init("0000a1b2c3d4e5f6", "Vexmora Brenta Zast Q9X Vorn", "V1.2.3", nullptr,
                       quiet_event);
        ASSERT_NE(ctx, nullptr);
        vxm_ota = ctx;
        root_.mkdir(UPDATE_OTA_BASE);
        base = dev_path(UPDATE_OTA_BASE);
        ota_opt_set(ctx, "download_dir", base.c_str());
        // These globals outlive the fixture, so counts of the test before would show up in this
        // one.
        g_handovers = 0;
        g_handover_type = -1;
        g_handover_locked = false;
        g_handover_components = 0;
        g_avail = -1;
        firmware_statvfs = seam_statvfs;
        drel_ota_hand_over = record_hand_over;
        locked([] { drel_ota_init_update_screen(lv_scr_act()); });
    }
    // The order matters: the thread ends first, since it uses the context and the toolkit, then
    // the overlay goes, then the context, then the server.
    void TearDown() override {
        // A test that failed half-way still lets the thread end before the toolkit goes.
        if (drel_ota_download_running()) {
            ota_opt_set_int(ctx, "download_stop", 1);
            EXPECT_TRUE(pump_until([] { return !drel_ota_download_running(); }));
        }
        locked([] { drel_ota_deinit_screen(); });
        // Cleared before ota_exit, so the global does not point at a context that is gone.
        vxm_ota = nullptr;
        ota_exit(ctx);
        cloud->stop();
        drel_ota_hand_over = firmware_update;
        firmware_statvfs = ::statvfs;
        g_log_level = LOG_LEVEL_INFO;
        UiFixture::TearDown();
    }

    // An ASSERT_* inside `fn` returns from `fn` only, so the unlock still runs, but the test
    // itself goes on after the call.
    template <class Fn>
    static void locked(Fn &&fn) {
        pthread_mutex_lock(&mutex);
        fn();
        pthread_mutex_unlock(&mutex);
    }
    // Runs the toolkit in 10 ms ticks until `pred` holds. The wall-clock limit only bounds the
    // real transfer the test waits for.
    template <class Pred>
    static bool pump_until(Pred pred, std::chrono::seconds limit = std::chrono::seconds(60)) {
        // The limit is looked at after `pred`, so even a tiny limit gives one toolkit turn and one
        // check.
        auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // A turn adds 10 ms of toolkit time but sleeps only 2 ms, so toolkit timers can run
            // ahead of the wall clock while the transfer keeps real time.
            locked([] {
                lv_tick_inc(10);
                lv_timer_handler();
            });
            // `pred` runs with the mutex free, which lets it call helpers that lock for
            // themselves, such as error_box_shown().
            if (pred()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Lets the thread end and the toolkit run what it queued.
    void finish() {
        ASSERT_TRUE(pump_until([] { return !drel_ota_download_running(); }));
        // The thread may queue work after the last timer run and end before `pred` is checked, so
        // one more stretch of toolkit time is needed.
        locked([] { run_ms(50); });
    }

    // Serves `bytes` under /pkg/, announces them in the version reply and runs the check, so the
    // context knows the offer before a test starts the download. An empty `hash` means the right
    // MD5 of `bytes`.
    void offer(const std::string &name, const std::string &bytes, cloud_package_t pkg = {},
               const std::string &hash = "") {
        // `pkg` only says how the package is served; its data is replaced here, which is why
        // callers leave that field as {}.
        pkg.data = bytes;
        cloud->set_package("/pkg/" + name, pkg);
        cloud->set_reply(kInfoPath, 200,
                         "{\"code\":200,\"data\":{\"packageUrl\":\"https://" + cloud->host() +
                             "/pkg/" + name + "\",\"packageHash\":\"" +
                             (hash.empty() ? md5_hex(bytes) : hash) +
                             "\",\"updateStrategy\":1,\"version\":\"V2.0.0\",\"update\":true}}");
        ASSERT_EQ(ota_update_check(ctx), 0);
    }

    // The pointer is null once the overlay is torn down, so that is tested first; the validity
    // check keeps the flag from being read off a deleted object.
    static bool shade_shown() {
        bool on = false;
        locked([&] {
            on = screen_System_Update_shade && lv_obj_is_valid(screen_System_Update_shade) &&
                 !lv_obj_has_flag(screen_System_Update_shade, LV_OBJ_FLAG_HIDDEN);
        });
        return on;
    }
    // A slot counts only while its shade is a live object, so a pointer left in a closed slot is
    // not taken for an open box.
    static int open_boxes() {
        int n = 0;
        locked([&] {
            for (const ui_msgbox_t &m : guider_ui.msgbox)
                if (m.box_shade && lv_obj_is_valid(m.box_shade)) ++n;
        });
        return n;
    }
    static bool error_box_shown() {
        int slot = -1;
        locked([&] { slot = message_box_find_by_info(lv_i18n_get_text("sentence_123")); });
        return slot >= 0;
    }
    // Lists one level only: an unpacked package shows as its product folder, whatever is in it.
    std::set<std::string> entries() const {
        std::set<std::string> out;
        for (const auto &e : fs::directory_iterator(base)) out.insert(e.path().filename());
        return out;
    }
};

TEST_F(Download, OverlayIsBuiltHiddenWithItsWidgetsAndRetranslates) {
    locked([] {
        ASSERT_TRUE(lv_obj_is_valid(screen_System_Update_shade));
        EXPECT_EQ(lv_obj_get_parent(screen_System_Update_shade), lv_layer_top());
        EXPECT_TRUE(lv_obj_has_flag(screen_System_Update_shade, LV_OBJ_FLAG_HIDDEN));
        EXPECT_STREQ(lv_label_get_text(ota_title), lv_i18n_get_text("download_update"));
        EXPECT_STREQ(lv_label_get_text(button_label), lv_i18n_get_text("Cancel"));
        EXPECT_EQ(lv_img_get_src(rolling_img), &_wifi_loader_alpha_66x66);
        EXPECT_EQ(lv_bar_get_value(screen_System_Update_progress_bar), 0);
        lv_i18n_set_locale(lv_i18n_language_pack[I18N_EN_IS]->locale_name);
        drel_obj_update();
        EXPECT_STREQ(lv_label_get_text(ota_title), lv_i18n_get_text("download_update"));
        // The literal proves that the language changed: a lookup on both sides would agree even if
        // the locale had stayed the same.
        EXPECT_STREQ(lv_label_get_text(button_label), "취소");
        // The locale is global, so it is set back to English for the tests that follow.
        lv_i18n_set_locale(lv_i18n_language_pack[I18N_EN_GB]->locale_name);
        // TearDown calls this again, so it has to cope with an overlay that is already gone.
        drel_ota_deinit_screen();
        EXPECT_EQ(screen_System_Update_shade, nullptr);
        drel_obj_update();  // nothing to translate, nothing touched
        drel_ota_hide_system_update_shade();
    });
}

TEST_F(Download, GoodPackageIsVerifiedUnpackedAndHandedOverUnderTheUiLock) {
    offer("fw.tar.gz", good_package(200 * 1024));
    drel_ota_show_download(1);
    finish();
    EXPECT_EQ(g_handovers.load(), 1);
    EXPECT_EQ(g_handover_type.load(), UPDATE_TYPE_OTA);
    EXPECT_TRUE(g_handover_locked.load());
    // The components were picked from the disk during the hand-over, so this also shows that
    // marlin.bin was unpacked by then.
    EXPECT_EQ(g_handover_components.load(), uint32_t(UPDATE_REQ_MCU));
    // Both bits must be set; the mask leaves other flags out of the comparison.
    EXPECT_EQ(drel_ota_download_flags() & (DL_FLAG_DONE | DL_FLAG_VERIFIED),
              uint32_t(DL_FLAG_DONE | DL_FLAG_VERIFIED));
    EXPECT_EQ(entries(), std::set<std::string>{kProduct});
    EXPECT_FALSE(shade_shown());
    EXPECT_EQ(open_boxes(), 0);
}

struct FailRow {
    const char *name;
    // A function rather than the bytes, so a package is built when its test runs and not when the
    // table is registered.
    std::string (*bytes)();
    const char *file;
    bool wrong_hash;
    long long avail;  // the statvfs seam; below zero the real one
};
class DownloadRefused : public Download, public ::testing::WithParamInterface<FailRow> {};

TEST_P(DownloadRefused, HidesTheOverlayShowsTheBoxInstallsNothing) {
    const FailRow &r = GetParam();
    // The ShortSpace row gives 4 MiB, which is below the 8 MiB margin alone, so it is refused
    // whatever the size of the package.
    g_avail = r.avail;
    // Rows without wrong_hash announce the right MD5, so the hash cannot be what refuses them. The
    // 32 zeros have the length of an MD5 but do not match the package.
    offer(r.file, r.bytes(), {}, r.wrong_hash ? std::string(32, '0') : "");
    drel_ota_show(1);
    finish();
    // The box may open later than the 50 ms that finish() runs, so it gets its own wait.
    EXPECT_TRUE(pump_until([] { return error_box_shown(); }, std::chrono::seconds(5)));
    EXPECT_EQ(open_boxes(), 1);
    EXPECT_FALSE(shade_shown());
    EXPECT_EQ(g_handovers.load(), 0);
    EXPECT_EQ(drel_ota_download_flags() & DL_FLAG_DONE, 0u);
    EXPECT_EQ(entries(), std::set<std::string>{});
}

// The good firmware comes first, so a check made only while unpacking would already have written a
// file when it meets `m`.
std::string bad_member(pkg_member_t m) {
    return make_package(
        {{std::string(kProduct) + "/marlin.bin", pkg_member_t::file, noise(4096)}, m});
}

INSTANTIATE_TEST_SUITE_P(
    Packages, DownloadRefused,
    ::testing::Values(
        FailRow{"WrongHash", [] { return good_package(); }, "fw.tar.gz", true, -1},
        FailRow{"Traversal",
                [] {
                    return bad_member({"../x", pkg_member_t::file, noise(9)});
                },
                "fw.tar.gz", false, -1},
        FailRow{"Absolute",
                [] {
                    return bad_member({"/etc/x", pkg_member_t::file, noise(9)});
                },
                "fw.tar.gz", false, -1},
        FailRow{"Symlink",
                [] {
                    return bad_member({"etc", pkg_member_t::symlink, "", "/etc"});
                },
                "fw.tar.gz", false, -1},
        FailRow{"HardLink",
                [] {
                    return bad_member({"pw", pkg_member_t::hardlink, "", "/etc/passwd"});
                },
                "fw.tar.gz", false, -1},
        FailRow{"ZipName", [] { return good_package(); }, "fw.zip", false, -1},
        FailRow{"FiveHundredBytes", [] { return noise(500); }, "fw.tar.gz", false, -1},
        FailRow{"ShortSpace", [] { return good_package(); }, "fw.tar.gz", false, 4LL << 20}),
    CaseName{});

TEST_F(Download, CancelAtAThirdHidesTheOverlayQuietlyAndLeavesNoFile) {
    // 400 KiB at 100 KiB/s: the bar moves for about four seconds.
    offer("fw.tar.gz", good_package(400 * 1024), {{}, package_mode::throttle, 100 * 1024});
    drel_ota_show(1);
    // At 30 percent about 1.2 of the four seconds have passed, which leaves time to look at the
    // overlay and press the button.
    ASSERT_TRUE(pump_until([this] { return ota_opt_get(ctx, "progress") >= 30; }));
    EXPECT_TRUE(shade_shown());
    int bar = 0;
    // The progress option and the bar are separate values, and the bar may follow later, so it is
    // waited for on its own.
    ASSERT_TRUE(pump_until([&] {
        locked([&] { bar = lv_bar_get_value(screen_System_Update_progress_bar); });
        return bar > 0;
    }));
    // The transfer is still under way here, so the click interrupts it and does not just follow
    // its end.
    EXPECT_LT(drel_ota_download_progress(), 100);
    locked([] { lv_event_send(button_cancel, LV_EVENT_CLICKED, nullptr); });
    finish();
    EXPECT_FALSE(shade_shown());
    EXPECT_EQ(open_boxes(), 0);
    EXPECT_EQ(g_handovers.load(), 0);
    EXPECT_TRUE(drel_ota_download_flags() & DL_FLAG_CANCEL);
    EXPECT_EQ(entries(), std::set<std::string>{});
}

TEST_F(Download, StartingTwiceStartsOneThread) {
    // 300 KiB at 100 KiB/s takes about three seconds, so the second start falls well inside the
    // first download.
    offer("fw.tar.gz", good_package(300 * 1024), {{}, package_mode::throttle, 100 * 1024});
    drel_ota_show(1);
    drel_ota_show_download(1);
    ASSERT_TRUE(pump_until([this] { return ota_opt_get(ctx, "progress") >= 10; }));
    drel_ota_show(0);  // asks and returns: the thread ends on its own
    finish();
    // A second thread would have fetched the package again and left a second request.
    EXPECT_EQ(cloud->requests("/pkg/fw.tar.gz").size(), 1u);
    EXPECT_EQ(open_boxes(), 0);
    EXPECT_FALSE(shade_shown());
    EXPECT_EQ(entries(), std::set<std::string>{});
}

TEST_F(Download, CancelWithoutADownloadStillTakesTheOverlayDown) {
    locked([] {
        lv_obj_clear_flag(screen_System_Update_shade, LV_OBJ_FLAG_HIDDEN);
        // No thread runs whose end could hide the overlay, so the click handler has to do it.
        lv_event_send(button_cancel, LV_EVENT_CLICKED, nullptr);
    });
    EXPECT_FALSE(shade_shown());
}

TEST_F(Download, NoCloudContextStartsNothing) {
    // Only the global is cleared; `ctx` still holds the context, and TearDown frees it through
    // that.
    vxm_ota = nullptr;
    drel_ota_show(1);
    EXPECT_FALSE(drel_ota_download_running());
    EXPECT_TRUE(cloud->requests().empty() || cloud->requests("/pkg/fw.tar.gz").empty());
}

}  // namespace
